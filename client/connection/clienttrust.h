// The "trust" command, which the client runs itself: it manages the
// fingerprints of the TLS server keys the user has accepted.
#pragma once

class Client;
class ClientUser;
class Error;
class StrPtr;

// Runs "trust" with the arguments of the message the client has just moved
// into its received side; output goes to user, failures stay in e.
void ClientTrustCommand(Client* client, ClientUser* user, Error* e);

// True for colon-separated pairs of hexadecimal digits ("AB:0C:...").
bool IsFingerprintForm(const StrPtr& text);
