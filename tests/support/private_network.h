#pragma once

namespace vo::testing {

// Runs this program again inside a private network and mount namespace (when it can: as root),
// with only the loopback interface, up and multicast-capable, and an empty /run, so that no
// system bus or mDNS daemon is reachable: a helper started by a test can announce itself without
// anything leaving the machine. Returns when already inside, or when no namespace can be made.
void EnterPrivateNetwork(int argc, char** argv);

// True when this process runs in a namespace made by EnterPrivateNetwork.
bool InPrivateNetwork();

}  // namespace vo::testing
