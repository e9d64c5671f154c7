#pragma once
// The pairing window as data: its frame, its three pages and one row per control (id, kind, text,
// rectangle in dialog units, font role, on which pages it shows). Front ends build their widgets
// from this table and name each widget after its id; the window logic (pairing_window.h) shows
// and hides them from the same table.
#include <array>
#include <cstdint>
#include <optional>

#include "app/config_window_controls.h"
#include "app/status_display.h"

namespace vo {

// Control ids: the window's own numbers, shared by every front end. The first page's player
// status (kWizardStatusLabel and its two icons) is in status_display.h.
inline constexpr int kWizardCloseButton = 2;
inline constexpr int kWizardPreviousButton = 3;
inline constexpr int kWizardNextButton = 1020;
inline constexpr int kPlayerPageCaption = 1035;
inline constexpr int kPlayerIllustration = 1037;
inline constexpr int kPlayerStatusHeading = 1038;
inline constexpr int kPhonePageCaption = 1039;
inline constexpr int kPhoneStatusText = 1040;
inline constexpr int kStartPairingButton = 1041;
inline constexpr int kManualPageCaption = 1042;
inline constexpr int kInstructionText = 1044;
inline constexpr int kAddressesHeading = 1045;
inline constexpr int kAddressesText = 1046;
inline constexpr int kPasscodeLabel = 1048;
inline constexpr int kPasscodeText = 1049;
inline constexpr int kPhoneNotConnectedMark = 1036;
inline constexpr int kPhoneConnectedMark = 1058;
inline constexpr int kRelayRequestRow = 1055;
inline constexpr int kRelayRequestNotDoneMark = 1043;
inline constexpr int kRelayRequestDoneMark = 1050;
inline constexpr int kServerContactRow = 1056;
inline constexpr int kServerContactNotDoneMark = 1052;
inline constexpr int kServerContactDoneMark = 1051;
inline constexpr int kHelperContactRow = 1057;
inline constexpr int kHelperContactNotDoneMark = 1053;
inline constexpr int kHelperContactDoneMark = 1054;
inline constexpr int kPairedRow = 1063;
inline constexpr int kPairedNotDoneMark = 1062;
inline constexpr int kPairedDoneMark = 1061;
inline constexpr int kHeaderStrip = 10001;

inline constexpr int kIllustrationPicture = 138;

inline constexpr int kPlayerPage = 0;
inline constexpr int kPhonePage = 1;
inline constexpr int kManualPage = 2;
inline constexpr int kWizardPageCount = 3;

// Titles of the header strip's thirds, one per page.
inline constexpr std::array<const char*, kWizardPageCount> kWizardPageTitles = {
    "Connect With iTunes", "Auto Connect With Phone", "Manual Connection"};

// The instruction box's width per page, in dialog units (380 and 480 pixels at the template's
// font): the first page leaves room for the illustration beside it.
inline constexpr std::array<int, kWizardPageCount> kInstructionWidths = {253, 320, 320};

inline constexpr char kServerContactText[] = "Phone has contacted server";
inline constexpr char kStoppedCheckingText[] =
    "Stopped checking whether Phone has contacted server";

// Bits of PairingControlSpec::pages.
inline constexpr std::uint8_t kOnPlayerPage = 1;
inline constexpr std::uint8_t kOnPhonePage = 2;
inline constexpr std::uint8_t kOnManualPage = 4;
inline constexpr std::uint8_t kOnAllPages = kOnPlayerPage | kOnPhonePage | kOnManualPage;

constexpr std::uint8_t PageBit(int page) {
  return static_cast<std::uint8_t>(1u << page);
}

struct PairingControlSpec {
  int id;
  ControlKind kind;
  const char* text;  // empty where the window logic sets it
  DialogRect rect;   // dialog units
  std::uint8_t pages;
  // On its pages, the state decides whether it shows (the marks of a status, the progress rows).
  bool byStatus = false;
  FontRole font = FontRole::kNormal;
  int picture = 0;  // icons and bitmaps only
  std::uint8_t style = 0;
};

inline constexpr WindowSpec kPairingWindow{"Setup Pairing", 340, 244, "MS Shell Dlg", 8};

namespace pairing_window_table {
using K = ControlKind;
using F = FontRole;
constexpr std::uint8_t kAll = kOnAllPages;
constexpr std::uint8_t kPlayer = kOnPlayerPage;
constexpr std::uint8_t kPhone = kOnPhonePage;
constexpr std::uint8_t kManual = kOnManualPage;
constexpr std::uint8_t kPhoneOrManual = kOnPhonePage | kOnManualPage;
constexpr int kNotDone = kNotConnectedPicture;
constexpr int kDone = kConnectedPicture;
// clang-format off
inline constexpr std::array kControls = std::to_array<PairingControlSpec>({
    {kHeaderStrip, K::kHeaderStrip, "", {0, 0, 340, 25}, kAll},
    {kPlayerPageCaption, K::kLabel, "iTunes Connection", {7, 32, 150, 10}, kPlayer, false, F::kBold},
    {kPhonePageCaption, K::kLabel, "Phone Connection", {7, 32, 150, 10}, kPhone, false, F::kBold},
    {kManualPageCaption, K::kLabel, "Manual Connection", {7, 32, 150, 10}, kManual, false, F::kBold},
    {kInstructionText, K::kReadOnlyText, "", {7, 46, 320, 88}, kAll},
    {kPlayerIllustration, K::kBitmap, "", {266, 46, 67, 88}, kPlayer, false, F::kNormal,
     kIllustrationPicture},
    {kPlayerStatusHeading, K::kLabel, "Status", {7, 142, 60, 10}, kPlayer, false, F::kBold},
    {kWizardNotConnectedIcon, K::kIcon, "", {7, 154, 20, 20}, kPlayer, true, F::kNormal, kNotDone},
    {kWizardConnectedIcon, K::kIcon, "", {7, 154, 20, 20}, kPlayer, true, F::kNormal, kDone},
    {kWizardStatusLabel, K::kLabel, "", {32, 160, 150, 8}, kPlayer},
    // The passcode is drawn at 18 points, more than twice the window's font: its rows are high
    // and wide enough for that whatever the font, and the progress rows start right of it.
    {kPasscodeLabel, K::kLabel, "Passcode:", {7, 140, 72, 20}, kPhoneOrManual, false, F::kLarge, 0,
     kPasscodeColour},
    {kPasscodeText, K::kLabel, "", {82, 140, 42, 20}, kPhoneOrManual, false, F::kLarge, 0,
     kPasscodeColour},
    {kPhoneNotConnectedMark, K::kIcon, "", {7, 164, 20, 20}, kPhoneOrManual, true, F::kNormal,
     kNotDone},
    {kPhoneConnectedMark, K::kIcon, "", {7, 164, 20, 20}, kPhoneOrManual, true, F::kNormal, kDone},
    {kPhoneStatusText, K::kLabel, "", {32, 170, 98, 8}, kPhoneOrManual},
    {kRelayRequestNotDoneMark, K::kIcon, "", {135, 140, 12, 12}, kPhone, true, F::kNormal, kNotDone},
    {kRelayRequestDoneMark, K::kIcon, "", {135, 140, 12, 12}, kPhone, true, F::kNormal, kDone},
    {kRelayRequestRow, K::kLabel, "Pairing request sent to server", {151, 142, 182, 8}, kPhone,
     true},
    {kServerContactNotDoneMark, K::kIcon, "", {135, 159, 12, 12}, kPhone, true, F::kNormal,
     kNotDone},
    {kServerContactDoneMark, K::kIcon, "", {135, 159, 12, 12}, kPhone, true, F::kNormal, kDone},
    // Two lines high: the relay's stop text wraps here rather than widening the window.
    {kServerContactRow, K::kLabel, kServerContactText, {151, 161, 182, 17}, kPhone, true},
    {kHelperContactNotDoneMark, K::kIcon, "", {135, 178, 12, 12}, kPhone, true, F::kNormal,
     kNotDone},
    {kHelperContactDoneMark, K::kIcon, "", {135, 178, 12, 12}, kPhone, true, F::kNormal, kDone},
    {kHelperContactRow, K::kLabel, "Phone has contacted helper", {151, 180, 182, 8}, kPhone, true},
    {kPairedNotDoneMark, K::kIcon, "", {135, 197, 12, 12}, kPhone, true, F::kNormal, kNotDone},
    {kPairedDoneMark, K::kIcon, "", {135, 197, 12, 12}, kPhone, true, F::kNormal, kDone},
    {kPairedRow, K::kLabel, "Phone has paired with helper", {151, 199, 182, 8}, kPhone, true},
    {kAddressesHeading, K::kLabel, "IP Addresses", {135, 140, 80, 10}, kManual, false, F::kBold},
    {kAddressesText, K::kReadOnlyText, "", {135, 152, 198, 50}, kManual},
    {kStartPairingButton, K::kButton, "Start Pairing", {7, 222, 60, 14}, 0},
    {kWizardPreviousButton, K::kButton, "Previous", {176, 222, 50, 14}, kPhone},
    {kWizardNextButton, K::kDefaultButton, "Next", {230, 222, 50, 14}, kPlayer},
    {kWizardCloseButton, K::kButton, "Close", {284, 222, 50, 14}, kAll},
});
// clang-format on
}  // namespace pairing_window_table

inline constexpr const auto& kPairingWindowControls = pairing_window_table::kControls;

constexpr std::optional<PairingControlSpec> FindPairingControl(int id) {
  return FindControlIn(kPairingWindowControls, id);
}

}  // namespace vo
