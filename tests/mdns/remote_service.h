#pragma once
// The helper's remote service as the tests know it: its name, type, port, the TXT entries in the
// order the helper sets them, and the record those entries make on the wire.
#include <cstdint>
#include <string_view>
#include <utility>

namespace vo::testing {

inline constexpr char kRemoteName[] = "Didura Dirudiz Evivaz Odivodo";
inline constexpr char kRemoteType[] = "_touch-remote._tcp.";
inline constexpr std::uint16_t kRemotePort = 8910;

inline constexpr std::pair<const char*, const char*> kRemoteTxtEntries[] = {
    {"DvNm", "VuvarerOvozed"}, {"RemV", "10000"}, {"DvTy", "iPod"},
    {"RemN", "Remote"},        {"txtvers", "1"},  {"Pair", "72188438742742C8"},
};

// clang-format off
inline constexpr std::string_view kRemoteTxtWire =
    "\x12" "DvNm=VuvarerOvozed" "\x0a" "RemV=10000" "\x09" "DvTy=iPod" "\x0b" "RemN=Remote"
    "\x09" "txtvers=1" "\x15" "Pair=72188438742742C8";
// clang-format on

// The same as avahi-browse --parsable prints them: the name with its blanks escaped, and the TXT
// entries last first.
inline constexpr char kRemoteNameAvahiBrowse[] = ";Didura\\032Dirudiz\\032Evivaz\\032Odivodo;";
inline constexpr char kRemoteTxtAvahiBrowse[] =
    ";\"Pair=72188438742742C8\" \"txtvers=1\" \"RemN=Remote\" \"DvTy=iPod\" \"RemV=10000\" "
    "\"DvNm=VuvarerOvozed\"";

}  // namespace vo::testing
