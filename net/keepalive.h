// The callback that a long wait polls to learn whether the caller still
// wants the operation to go on.
#pragma once

class KeepAlive {
public:
    virtual ~KeepAlive() = default;
    // Non-zero while the operation may go on.
    virtual int IsAlive() = 0;
    virtual void Reserved() {}
    // Milliseconds between two IsAlive polls.
    virtual int PollInterval() { return 500; }
};
