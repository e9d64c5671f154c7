#pragma once
// Windows Sockets must be started in a process before its first socket or name look-up.

namespace vo {

// Starts Windows Sockets 2.2 once for the process, on first use, and keeps it started until the
// process ends. False when the system has no usable version 2.2.
bool StartWinsock();

}  // namespace vo
