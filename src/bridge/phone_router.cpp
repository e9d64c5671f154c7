#include "bridge/phone_router.h"

#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "app/settings.h"
#include "app/status_display.h"
#include "bridge/dmap_xml.h"
#include "bridge/player_client.h"
#include "http/http_server.h"
#include "platform/socket.h"

namespace vo {

namespace {

constexpr char kNotConnectedText[] = "not connected to itunes";
constexpr char kDeniedText[] = "denied";
constexpr char kNoPairingIdText[] = "no pairing id";
constexpr char kHtmlPage[] =
    "<html><head><meta name=\"viewport\" content=\"width=320\" /></head><body><h1>This is the "
    "Rerudid.</h1></body></html>";
// The pair answers carry their own protocol version, not the helper's.
constexpr char kPairAnswerVersion[] = "1.0";

constexpr std::string_view kLoginLiteral = "login?hs_pairingId=";
constexpr std::string_view kPairLiteral = "pair?passcode=";
// The phone sends "/login?hs_pairingId=" and then its identifier: the identifier is read from
// this fixed position, wherever the literal was found.
constexpr std::size_t kLoginIdOffset = 20;
// "&hs_pairingId=" between the passcode's digits and the phone's identifier; skipped unread.
constexpr std::size_t kPairingIdSkip = 14;
// Real phones send identifiers of 16 hexadecimal digits; a longer one would only bloat the stored
// list, and cutting it would store an identifier that the phone never logs in with.
constexpr std::size_t kMaxPhoneIdLength = 259;

constexpr std::string_view kRawReplyMarker = "&decode=0";
// A forwarded answer goes to the phone in pieces of this size once it is larger; smaller ones are
// written whole by the server.
constexpr std::size_t kAnswerPieceBytes = 256 * 1024;

struct RouteContext {
  HelperState& state;
  HttpRequest& request;
  std::optional<std::size_t> activeIndex;
  std::optional<PlayerEntry> activePlayer;
};

bool AnswerText(HttpRequest& request, std::string text) {
  request.body = std::move(text);
  request.sendTextHeader = true;
  return true;
}

const char* Flag(bool set) {
  return set ? "1" : "0";
}

// The library name is the player's own text: "Tom & Jerry's <Music>" must not break the XML.
std::string TestAnswer(const RouteContext& context) {
  const std::string name =
      context.activePlayer ? EscapeXmlText(context.activePlayer->libraryName) : "";
  return std::string("<testResponse><paired>") + Flag(context.state.phoneConnected) +
         "</paired><vuvarerOvozedVersion>" + kHelperVersion +
         "</vuvarerOvozedVersion><connectedToItunes>" + Flag(context.state.playerConnected) +
         "</connectedToItunes><remoteName>" + name + "</remoteName></testResponse>";
}

std::string PairAnswer(const RouteContext& context, bool paired) {
  const bool connected = context.state.playerConnected && context.activePlayer.has_value();
  const std::string name = connected ? EscapeXmlText(context.activePlayer->libraryName) : "";
  return std::string("<pairResponse><paired>") + Flag(paired) + "</paired><vuvarerOvozedVersion>" +
         kPairAnswerVersion + "</vuvarerOvozedVersion><connectedToItunes>" + Flag(connected) +
         "</connectedToItunes><remoteName>" + name + "</remoteName></pairResponse>";
}

void NotePhoneContact(HelperState& state) {
  state.phoneContactedServer = true;
  state.phoneContactedHelper = true;
  RefreshWizard(state);
}

bool IsAcceptablePhoneId(std::string_view id) {
  return id.size() <= kMaxPhoneIdLength && IsValidPhoneId(id);
}

bool IsPairedPhone(HelperState& state, std::string_view id) {
  if (!IsAcceptablePhoneId(id)) return false;
  std::lock_guard lock(state.pairedPhonesMutex);
  return PhoneIdListContains(state.pairedPhoneIds, id);
}

bool ConnectionTest(RouteContext& context) {
  if (!context.activeIndex) return AnswerText(context.request, kNotConnectedText);
  return LoginToPlayer(context.state, *context.activeIndex, &context.request, false);
}

bool TestRoute(RouteContext& context) {
  return AnswerText(context.request, TestAnswer(context));
}

bool HtmlPage(RouteContext& context) {
  return AnswerText(context.request, kHtmlPage);
}

bool PhoneLogin(RouteContext& context) {
  HelperState& state = context.state;
  NotePhoneContact(state);
  const std::string& target = context.request.target;
  const std::string_view id = target.size() > kLoginIdOffset
                                  ? std::string_view(target).substr(kLoginIdOffset)
                                  : std::string_view();
  if (!IsPairedPhone(state, id)) return AnswerText(context.request, kDeniedText);

  if (state.playerConnected && context.activeIndex) {
    RefreshWizard(state);
    return LoginToPlayer(state, *context.activeIndex, &context.request, true);
  }
  // With no process name known there is nothing to check, and so nothing is started.
  if (!PlayerProcessName(state).empty() && !IsPlayerRunning(state)) {
    LaunchPlayer(state);
  }
  return AnswerText(context.request, kNotConnectedText);
}

bool PhonePairing(RouteContext& context) {
  HelperState& state = context.state;
  NotePhoneContact(state);
  const std::string_view target = context.request.target;
  const std::size_t digitsStart = target.find(kPairLiteral) + kPairLiteral.size();
  std::size_t digitsEnd = digitsStart;
  while (digitsEnd < target.size() && target[digitsEnd] >= '0' && target[digitsEnd] <= '9') {
    ++digitsEnd;
  }
  const std::string_view digits = target.substr(digitsStart, digitsEnd - digitsStart);
  if (state.passcode.Take(digits) != PasscodeCheck::kAccepted) {
    return AnswerText(context.request, PairAnswer(context, false));
  }

  const std::size_t idStart = digitsEnd + kPairingIdSkip;
  const std::string_view id = idStart < target.size() ? target.substr(idStart) : "";
  if (!IsAcceptablePhoneId(id)) {
    state.passcode.Return(digits);
    return AnswerText(context.request, kNoPairingIdText);
  }
  // A phone told that it is paired only logs in from then on, so it is told so only once it is
  // stored; the passcode stays for another try.
  if (!AddPairedPhone(state, id)) {
    state.passcode.Return(digits);
    state.log.Write(
        "A phone could not be paired: the settings file could not be written (is the disk full or "
        "the file read-only?); mend that, then pair the phone again with the same passcode");
    return AnswerText(context.request, PairAnswer(context, false));
  }
  state.phonePairedWithHelper = true;
  state.phoneConnected = true;
  ShowConnectionStatus(state);
  RefreshWizard(state);
  return AnswerText(context.request, PairAnswer(context, true));
}

bool NoAnswer(RouteContext&) {
  return false;
}

bool PlayerPairing(RouteContext& context) {
  HelperState& state = context.state;
  // The player that reached us on this address is the one that the user paired with.
  if (context.request.connection) {
    if (const auto local = context.request.connection->LocalAddress()) {
      state.foundPlayers.ActivateByAddress(*local);
    }
  }
  context.request.body = MakePlayerPairingAnswer();
  context.request.sendTextHeader = false;
  state.playerConnected = true;
  if (state.wizardWindow.load()) ShowWizardPlayerStatus(state);
  ShowConnectionStatus(state);
  return true;
}

// The answer to a forwarded request: kept whole while it is small, and written to the phone in
// pieces once it grows, so that memory stays bounded whatever the size of the player's reply.
class ForwardedAnswer {
 public:
  explicit ForwardedAnswer(HttpRequest& request) : request_(request) {}

  // The answer so far, appended to by the caller.
  std::string& Text() { return text_; }
  // Sends the text to the phone once it has grown to a piece; false when the phone could not take
  // it. Without a connection (a caller that wants the answer as a value) it stays whole.
  bool WriteIfLarge() {
    return !request_.connection || text_.size() < kAnswerPieceBytes || WritePiece();
  }
  bool Started() const { return started_; }

  // The whole answer given: the rest goes to the phone, or all of it to the server.
  bool Complete() {
    if (!started_ && (text_.size() < kAnswerPieceBytes || !request_.connection)) {
      request_.body = std::move(text_);
      return true;
    }
    if (!text_.empty() && !WritePiece()) return false;
    request_.answerWritten = true;
    return true;
  }

 private:
  bool WritePiece() {
    started_ = true;
    const bool written =
        request_.connection->Send(text_, std::chrono::steady_clock::now() + kAnswerWriteTimeout);
    text_.clear();
    return written;
  }

  HttpRequest& request_;
  std::string text_;
  bool started_ = false;  // a first piece went to the phone
};

// A forwarded request waits for the player for as long as the phone waits for its answer: a
// player answers a status long poll only when something changes.
HttpGetRequest MakeForwardedRequest(HelperState& state, const PlayerEntry& player,
                                    const HttpRequest& phoneRequest) {
  HttpGetRequest request = MakeDacpRequest(player, phoneRequest.target);
  request.transferTimeout = std::chrono::milliseconds::zero();
  Socket* phone = phoneRequest.connection;
  request.abandoned = [&state, phone] {
    return !state.running.load() || (phone && phone->PeerGone());
  };
  return request;
}

bool ForwardToPlayer(RouteContext& context) {
  if (!context.activePlayer || !context.state.platform.httpClient) return false;
  HelperState& state = context.state;
  HttpRequest& request = context.request;
  const bool raw = request.target.find(kRawReplyMarker) != std::string::npos;

  ForwardedAnswer answer(request);
  DmapXmlStream conversion;
  std::size_t received = 0;
  bool tooLarge = false;
  bool phoneFailed = false;
  const HttpGetResult result = state.platform.httpClient->Get(
      MakeForwardedRequest(state, *context.activePlayer, request), [&](std::string_view chunk) {
        if (chunk.size() > kMaxForwardedReplyBytes - received) {
          tooLarge = true;
          return false;
        }
        received += chunk.size();
        if (raw) {
          answer.Text().append(chunk);
        } else {
          conversion.Feed(chunk, answer.Text());
        }
        phoneFailed = !answer.WriteIfLarge();
        return !phoneFailed;
      });

  bool whole = result.transferred && !tooLarge && !phoneFailed;
  if (tooLarge) {
    state.log.Write("The player's reply to " + request.target + " is over " +
                    std::to_string(kMaxForwardedReplyBytes) + " bytes; it is not forwarded");
  } else if (!result.transferred && !result.abandoned) {
    state.log.Write(result.error);
  }
  if (whole && received > 0) {
    // The phone reads bare bodies here: no status line, as with the player's own bytes.
    request.sendTextHeader = false;
    if (!raw) conversion.Finish(answer.Text());
    whole = answer.Complete();
    if (whole) return true;
  }
  // Part of the answer may have gone out: a reset tells the phone that it is not whole.
  if (answer.Started() && request.connection) request.connection->Abort();
  return false;
}

struct Route {
  std::string_view contains;
  std::string_view alsoContains;  // empty: no second test
  bool (*handle)(RouteContext&);
};

// Order matters: the first route whose literals all occur anywhere in the target wins, and
// anything that none matches is a DACP request for the player.
constexpr Route kRoutes[] = {
    {"/testItunesConnectionInternally", "", ConnectionTest},
    {"/test", "", TestRoute},
    {"/t", "", HtmlPage},
    {kLoginLiteral, "", PhoneLogin},
    {kPairLiteral, "hs_pairingId", PhonePairing},
    {"favicon", "", NoAnswer},
    {"pairingcode", "", PlayerPairing},
};

bool Matches(const Route& route, std::string_view target) {
  return target.find(route.contains) != std::string_view::npos &&
         target.find(route.alsoContains) != std::string_view::npos;
}

void AppendNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

void AppendTagged(std::string& out, std::string_view tag, std::string_view value) {
  out += tag;
  AppendNumber(out, value.size(), 4);
  out += value;
}

}  // namespace

std::string MakePlayerPairingAnswer() {
  std::string guid;
  AppendNumber(guid, kPairingGuidValue, 8);
  std::string records;
  AppendTagged(records, "cmpg", guid);
  AppendTagged(records, "cmnm", "devicename");
  AppendTagged(records, "cmty", "ipod");
  std::string dmap;
  AppendTagged(dmap, "cmpa", records);
  // Players' HTTP clients reject an answer without a status line.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(dmap.size()) + "\r\n\r\n" + dmap;
}

bool HandlePhoneRequest(HelperState& state, HttpRequest& request) {
  RefreshPairedPhoneIds(state);
  RouteContext context{state, request, state.foundPlayers.FindActivePlayer(), std::nullopt};
  if (context.activeIndex) context.activePlayer = state.foundPlayers.At(*context.activeIndex);
  for (const Route& route : kRoutes) {
    if (Matches(route, request.target)) return route.handle(context);
  }
  return ForwardToPlayer(context);
}

}  // namespace vo
