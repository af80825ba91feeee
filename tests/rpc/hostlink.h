// Host-side links for tests that play a raw client: a loopback TCP
// connection and an rsh: child whose standard streams are a socket pair.
// Kept apart so that no test file mixes host socket headers with Winsock's.
// A Windows program under Wine gets no working stream to a Linux child, so
// there an rsh: child cannot be run (SpawnOverSocketPair gives -1).
#pragma once

#include <string>

namespace hostlink {

// A connected loopback socket to port, or -1.
int ConnectLoopback(int port);
// Runs command under /bin/sh with its standard input and output on one end
// of a socket pair; returns our end, or -1. *pid receives the child.
int SpawnOverSocketPair(const std::string& command, int* pid);
// The child's exit status, or -1 when it did not exit normally.
int WaitChild(int pid);
void Close(int fd);

}  // namespace hostlink
