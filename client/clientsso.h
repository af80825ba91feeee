// ClientSSO: the single sign-on handler a caller installs on its ClientUser;
// owned by the user that holds it.
#pragma once

class ClientSSO {
public:
    virtual ~ClientSSO() = default;
};
