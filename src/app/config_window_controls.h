#pragma once
// The configuration window as data: its frame and one row per control (id, kind, text, rectangle
// in dialog units, font role, when it shows). Front ends build their widgets from this table and
// name each widget after its id, so that every front end shows the same window; the window logic
// (config_window.h) decides from the same table what shows in which layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vo {

// Control ids: the window's own numbers, shared by every front end.
inline constexpr int kStaticControl = -1;
inline constexpr int kCloseButton = 1;
inline constexpr int kCancelCommand = 2;  // Escape: no control, a command only
inline constexpr int kEnabledCheckBox = 1001;
inline constexpr int kVersionLabel = 1002;
inline constexpr int kBuildLabel = 1003;
inline constexpr int kTrayCheckBox = 1004;
inline constexpr int kLogCheckBox = 1005;
inline constexpr int kShowLogButton = 1009;
inline constexpr int kPlayerListControl = 1011;
inline constexpr int kSetActiveButton = 1012;
inline constexpr int kModeSwitchButton = 1013;
inline constexpr int kConnectionStatusHeading = 1014;
inline constexpr int kPlayerConnectionHeading = 1015;
inline constexpr int kPhoneConnectionHeading = 1016;
inline constexpr int kPhoneStatusLabel = 1018;
inline constexpr int kSetupPairingButton = 1019;
inline constexpr int kPlayerStatusLabel = 1020;
inline constexpr int kPortEditLabel = 1026;
inline constexpr int kPortEdit = 1025;
inline constexpr int kPortDefaultLabel = 1027;
inline constexpr int kPlayerConnectedIcon = 1047;
inline constexpr int kPhoneConnectedIcon = 1048;
inline constexpr int kPlayerNotConnectedIcon = 1056;
inline constexpr int kPhoneNotConnectedIcon = 1057;
inline constexpr int kPairedDevicesHeading = 1059;
inline constexpr int kForgetDevicesButton = 1060;
inline constexpr int kCheckUpdatesButton = 1064;
inline constexpr int kCloseWarningLabel = 1065;

// Pictures, by the numbers the Windows build gives its icon resources.
inline constexpr int kEmblemPicture = 133;
inline constexpr int kNotConnectedPicture = 141;
inline constexpr int kConnectedPicture = 142;

inline constexpr char kConfigWindowTitle[] = "Vuvarer Ovozed Configuration";
inline constexpr char kSwitchToAdvancedText[] = "Switch to Advanced Mode";
inline constexpr char kSwitchToBasicText[] = "Switch to Basic Mode";

enum class ControlKind : std::uint8_t {
  kIcon,
  kButton,
  kDefaultButton,
  kLabel,
  kCheckBox,
  kNumberEdit,    // takes digits only
  kListView,      // report view, one column (the text is its header), single selection
  kBitmap,        // a picture drawn at its own size
  kReadOnlyText,  // multi-line text box the user can select from but not change
  kHeaderStrip,   // drawn by the window logic's header painting; clicks go to the logic
};

enum class FontRole : std::uint8_t { kNormal, kBold, kSmall, kLarge };

// When a control shows. The mode is the "Mode" setting: 0 basic, anything else advanced.
enum class ShownIn : std::uint8_t {
  kAlways,
  kBasic,
  kBasicByStatus,  // basic, and then only the icon of the connection's present state
  kAdvanced,
  kModeOne,          // mode 1 only: a stored mode 2 is advanced without these
  kWhileNotEnabled,  // while "Vuvarer Ovozed Enabled" is unchecked
  kNever,
};

// Bits of ControlSpec::style.
inline constexpr std::uint8_t kCentred = 1;
inline constexpr std::uint8_t kWarningColour = 2;  // pure red text on the window's background
inline constexpr std::uint8_t kStartsDisabled = 4;
inline constexpr std::uint8_t kPasscodeColour = 8;  // kPasscodeGreen text on a clear background

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb kPasscodeGreen{34, 177, 76};

struct DialogRect {
  int x;
  int y;
  int width;
  int height;
};

struct ControlSpec {
  int id;
  ControlKind kind;
  const char* text;  // empty where the window logic sets it
  DialogRect rect;   // dialog units: a quarter of the font's average width, an eighth of its height
  ShownIn shownIn;
  FontRole font = FontRole::kNormal;
  int picture = 0;  // icons only
  std::uint8_t style = 0;
};

struct WindowSpec {
  const char* title;
  int width;  // dialog units; the window has a fixed size
  int height;
  const char* fontName;
  int fontPoints;
};

inline constexpr WindowSpec kConfigWindow{kConfigWindowTitle, 305, 251, "MS Shell Dlg", 8};

namespace config_window_table {
using K = ControlKind;
using F = FontRole;
using S = ShownIn;
// clang-format off
inline constexpr std::array kControls = std::to_array<ControlSpec>({
    {kStaticControl, K::kIcon, "", {224, 6, 20, 20}, S::kAlways, F::kNormal, kEmblemPicture},
    {kModeSwitchButton, K::kButton, kSwitchToAdvancedText, {7, 6, 100, 14}, S::kAlways},
    {kConnectionStatusHeading, K::kLabel, "Connection Status", {7, 28, 60, 8}, S::kBasic, F::kBold},
    {kPlayerConnectionHeading, K::kLabel, "iTunes Connection", {7, 44, 88, 8}, S::kBasic, F::kBold},
    {kPlayerNotConnectedIcon, K::kIcon, "", {7, 68, 20, 20}, S::kBasicByStatus, F::kNormal,
     kNotConnectedPicture},
    {kPlayerConnectedIcon, K::kIcon, "", {7, 68, 20, 20}, S::kBasicByStatus, F::kNormal,
     kConnectedPicture},
    {kPlayerStatusLabel, K::kLabel, "", {45, 78, 74, 8}, S::kBasic},
    {kPhoneConnectionHeading, K::kLabel, "Phone Connection", {7, 118, 71, 8}, S::kBasic, F::kBold},
    {kPhoneNotConnectedIcon, K::kIcon, "", {7, 142, 20, 20}, S::kBasicByStatus, F::kNormal,
     kNotConnectedPicture},
    {kPhoneConnectedIcon, K::kIcon, "", {7, 142, 20, 20}, S::kBasicByStatus, F::kNormal,
     kConnectedPicture},
    {kPhoneStatusLabel, K::kLabel, "", {45, 152, 74, 8}, S::kBasic},
    {kSetupPairingButton, K::kButton, "Setup Pairing", {7, 180, 291, 22}, S::kBasic},
    {kPairedDevicesHeading, K::kLabel, "Paired Device:", {7, 26, 47, 8}, S::kModeOne, F::kBold},
    {kForgetDevicesButton, K::kButton, "Forget All Paired Devices", {7, 38, 93, 14}, S::kModeOne},
    {kTrayCheckBox, K::kCheckBox, "Display Tray Icon", {9, 54, 71, 10}, S::kAdvanced},
    {kPortEditLabel, K::kLabel, "Port for communication:", {7, 71, 77, 8}, S::kAdvanced},
    {kPortEdit, K::kNumberEdit, "", {87, 69, 25, 14}, S::kAdvanced},
    {kPortDefaultLabel, K::kLabel, "(default is 8910)", {114, 71, 54, 8}, S::kAdvanced},
    {kPlayerListControl, K::kListView, "Paired iTunes-s", {9, 86, 156, 92}, S::kAdvanced},
    {kSetActiveButton, K::kButton, "Set Active", {9, 181, 50, 14}, S::kAdvanced, F::kNormal, 0,
     kStartsDisabled},
    {kLogCheckBox, K::kCheckBox, "Log", {9, 163, 27, 10}, S::kNever},
    {kShowLogButton, K::kButton, "Show Log", {79, 162, 50, 14}, S::kNever},
    {kEnabledCheckBox, K::kCheckBox, "Vuvarer Ovozed Enabled", {7, 217, 149, 10}, S::kAlways},
    {kCloseWarningLabel, K::kLabel, "NB - the remote will not work when you close this window",
     {7, 235, 184, 8}, S::kWhileNotEnabled, F::kNormal, 0, kWarningColour},
    {kVersionLabel, K::kLabel, "", {211, 65, 91, 12}, S::kAlways, F::kSmall, 0, kCentred},
    {kBuildLabel, K::kLabel, "", {211, 83, 91, 8}, S::kAlways, F::kSmall, 0, kCentred},
    {kCheckUpdatesButton, K::kButton, "Check for Updates", {220, 94, 73, 14}, S::kAlways},
    {kCloseButton, K::kDefaultButton, "Close", {249, 233, 50, 14}, S::kAlways},
});
// clang-format on
}  // namespace config_window_table

inline constexpr const auto& kConfigWindowControls = config_window_table::kControls;

// The row of a control id in a window's table; empty for an id the window does not have.
template <typename Spec, std::size_t count>
constexpr std::optional<Spec> FindControlIn(const std::array<Spec, count>& table, int id) {
  for (const Spec& control : table) {
    if (control.id == id) return control;
  }
  return std::nullopt;
}

constexpr std::optional<ControlSpec> FindConfigControl(int id) {
  return FindControlIn(kConfigWindowControls, id);
}

}  // namespace vo
