#pragma once
// HandlePhoneRequest: the helper's request handler. An ordered table of substring tests on the
// target decides what a request is; the helper answers tests, pairing and login itself and
// forwards everything else to the active player.
#include "app/helper_state.h"
#include "http/http_request.h"

namespace vo {

bool HandlePhoneRequest(HelperState& state, HttpRequest& request);

// The player's pairing answer: the 54 DMAP bytes, framed as a complete HTTP response.
std::string MakePlayerPairingAnswer();

}  // namespace vo
