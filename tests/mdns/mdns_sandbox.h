#pragma once
// The mDNS test programs run their tests inside the sandbox of support/private_network.h.
#include "support/private_network.h"

namespace vo::testing {

// Runs the program's tests inside the sandbox and ends the process with their exit code; returns
// kSkippedExitCode where the namespaces cannot be made (not root).
int RunTestsInMdnsSandbox(int argc, char** argv, Responder responder);

}  // namespace vo::testing
