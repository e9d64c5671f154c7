// The compiled resources against the window tables that every front end builds from: the dialog
// templates must show the same controls, the string table and the tray menu the same texts.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/config_window_controls.h"
#include "app/prerequisites.h"
#include "app/tray_icon.h"
#include "pairing/pairing_window_controls.h"
#include "platform/win32/wide_text.h"

namespace vo {
namespace {

constexpr int kConfigDialog = 102;
constexpr int kPairingDialog = 136;
constexpr int kTrayMenuResource = 135;
// The resource compiler names the system's control classes by these numbers.
constexpr struct {
  WORD ordinal;
  const wchar_t* name;
} kClassOrdinals[] = {{0x80, L"button"},  {0x81, L"edit"},      {0x82, L"static"},
                      {0x83, L"listbox"}, {0x84, L"scrollbar"}, {0x85, L"combobox"}};

struct TemplateControl {
  DWORD style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int id = 0;
  std::wstring className;  // lower case
  std::wstring text;
  int picture = 0;  // the text given as a resource number
};

struct DialogTemplate {
  DWORD style = 0;
  int width = 0, height = 0;
  std::wstring title;
  int fontPoints = 0;
  std::wstring fontName;
  std::vector<TemplateControl> controls;
};

// Reads the extended dialog template format; throws where the data ends early or is not that.
class TemplateReader {
 public:
  TemplateReader(const BYTE* data, std::size_t size) : start_(data), at_(data), end_(data + size) {}

  DialogTemplate Read() {
    DialogTemplate dialog;
    if (Word() != 1 || Word() != 0xFFFF) throw std::runtime_error("not an extended template");
    Dword();  // help id
    Dword();  // extended style
    dialog.style = Dword();
    const WORD count = Word();
    Short();
    Short();
    dialog.width = Short();
    dialog.height = Short();
    NameOrNumber();  // menu
    NameOrNumber();  // window class
    dialog.title = NameOrNumber().first;
    if (dialog.style & DS_SETFONT) {
      dialog.fontPoints = Word();
      Word();  // weight
      Word();  // italic and character set
      dialog.fontName = NameOrNumber().first;
    }
    for (WORD i = 0; i < count; ++i) {
      Align();
      TemplateControl control;
      Dword();  // help id
      Dword();  // extended style
      control.style = Dword();
      control.x = Short();
      control.y = Short();
      control.width = Short();
      control.height = Short();
      control.id = static_cast<int>(Dword());
      auto [className, classNumber] = NameOrNumber();
      for (const auto& known : kClassOrdinals) {
        if (known.ordinal == classNumber) className = known.name;
      }
      std::transform(className.begin(), className.end(), className.begin(), std::towlower);
      control.className = className;
      std::tie(control.text, control.picture) = NameOrNumber();
      const WORD extra = Word();
      Take(extra);
      dialog.controls.push_back(control);
    }
    return dialog;
  }

 private:
  const BYTE* Take(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - at_) < bytes)
      throw std::runtime_error("template cut short");
    const BYTE* taken = at_;
    at_ += bytes;
    return taken;
  }
  WORD Word() {
    WORD value;
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  DWORD Dword() {
    DWORD value;
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  int Short() { return static_cast<SHORT>(Word()); }
  void Align() { Take((4 - (at_ - start_) % 4) % 4); }
  // A NUL-terminated text, or 0xFFFF and a number.
  std::pair<std::wstring, int> NameOrNumber() {
    WORD first = Word();
    if (first == 0xFFFF) return {std::wstring(), Word()};
    std::wstring text;
    for (; first != 0; first = Word()) text.push_back(static_cast<wchar_t>(first));
    return {text, 0};
  }

  const BYTE* start_;
  const BYTE* at_;
  const BYTE* end_;
};

DialogTemplate LoadTemplate(int number) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(number), RT_DIALOG);
  if (!found) throw std::runtime_error("no dialog " + std::to_string(number));
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  return TemplateReader(data, SizeofResource(nullptr, found)).Read();
}

std::wstring Wide(const char* text) {
  return WideFromUtf8(text).value();
}

// What each kind of control is in a template: its class and the style bits that make it so.
struct KindShape {
  ControlKind kind;
  const wchar_t* className;
  DWORD mask;
  DWORD bits;
  bool textInTemplate = true;  // a list view's text is its column's header, set at run time
};
constexpr KindShape kKindShapes[] = {
    {ControlKind::kIcon, L"static", SS_TYPEMASK, SS_ICON},
    {ControlKind::kBitmap, L"static", SS_TYPEMASK, SS_BITMAP},
    {ControlKind::kLabel, L"static", SS_TYPEMASK, SS_LEFT},
    {ControlKind::kButton, L"button", BS_TYPEMASK, BS_PUSHBUTTON},
    {ControlKind::kDefaultButton, L"button", BS_TYPEMASK, BS_DEFPUSHBUTTON},
    {ControlKind::kCheckBox, L"button", BS_TYPEMASK, BS_AUTOCHECKBOX},
    {ControlKind::kNumberEdit, L"edit", ES_NUMBER, ES_NUMBER},
    {ControlKind::kReadOnlyText, L"edit", ES_MULTILINE | ES_READONLY, ES_MULTILINE | ES_READONLY},
    {ControlKind::kListView, L"syslistview32", LVS_TYPEMASK | LVS_SINGLESEL,
     LVS_REPORT | LVS_SINGLESEL, false},
};

template <typename Spec>
void ExpectControl(const TemplateControl& control, const Spec& spec) {
  SCOPED_TRACE(spec.id);
  EXPECT_EQ(control.id, spec.id);
  EXPECT_EQ((std::vector{control.x, control.y, control.width, control.height}),
            (std::vector{spec.rect.x, spec.rect.y, spec.rect.width, spec.rect.height}));
  const auto shape = std::find_if(std::begin(kKindShapes), std::end(kKindShapes),
                                  [&](const KindShape& s) { return s.kind == spec.kind; });
  ASSERT_NE(shape, std::end(kKindShapes)) << "a kind with no template form";
  EXPECT_EQ(control.className, shape->className);
  const DWORD bits = spec.style & kCentred ? SS_CENTER : shape->bits;
  EXPECT_EQ(control.style & shape->mask, bits);
  EXPECT_EQ(control.style & (WS_CHILD | WS_VISIBLE), DWORD{WS_CHILD | WS_VISIBLE});
  EXPECT_EQ((control.style & WS_DISABLED) != 0, (spec.style & kStartsDisabled) != 0);
  if (spec.picture != 0) {
    EXPECT_EQ(control.picture, spec.picture);
  } else {
    EXPECT_EQ(control.text, shape->textInTemplate ? Wide(spec.text) : L"");
  }
}

// The header strip is made at run time, beside the template's controls.
template <typename Table>
void ExpectTemplateOfTable(int number, const Table& table, const WindowSpec& window) {
  DialogTemplate dialog;
  ASSERT_NO_THROW(dialog = LoadTemplate(number));
  EXPECT_EQ(dialog.title, Wide(window.title));
  EXPECT_EQ(dialog.width, window.width);
  EXPECT_EQ(dialog.height, window.height);
  EXPECT_EQ(dialog.fontName, Wide(window.fontName));
  EXPECT_EQ(dialog.fontPoints, window.fontPoints);
  std::vector<typename Table::value_type> specs;
  std::copy_if(table.begin(), table.end(), std::back_inserter(specs),
               [](const auto& spec) { return spec.kind != ControlKind::kHeaderStrip; });
  ASSERT_EQ(dialog.controls.size(), specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) ExpectControl(dialog.controls[i], specs[i]);
}

TEST(ResourcesTest, ConfigurationWindowTemplateIsTheTable) {
  ExpectTemplateOfTable(kConfigDialog, kConfigWindowControls, kConfigWindow);
}

TEST(ResourcesTest, PairingWindowTemplateIsTheTable) {
  ExpectTemplateOfTable(kPairingDialog, kPairingWindowControls, kPairingWindow);
}

TEST(ResourcesTest, StringTableHoldsTheHelpersTexts) {
  const struct {
    int id;
    const char* text;
  } strings[] = {
      {105, kErrorCaption},
      {108, FindConfigControl(kPlayerListControl)->text},
      {110, kConfigWindowTitle},
      {118, kDnsSdMissingMessage},
  };
  for (const auto& string : strings) {
    const wchar_t* text = nullptr;
    // With no buffer, the length and a pointer to the text in the resource itself.
    const int length = LoadStringW(nullptr, string.id, reinterpret_cast<LPWSTR>(&text), 0);
    EXPECT_EQ(std::wstring(text ? text : L"", std::max(length, 0)), Wide(string.text)) << string.id;
  }
}

TEST(ResourcesTest, TrayMenuIsTheTable) {
  HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kTrayMenuResource));
  ASSERT_NE(menu, nullptr);
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(kTrayMenu.size()));
  for (std::size_t i = 0; i < kTrayMenu.size(); ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    item.dwTypeData = text;
    item.cch = static_cast<UINT>(std::size(text));
    ASSERT_TRUE(GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &item)) << i;
    if (kTrayMenu[i].command == kMenuSeparator) {
      EXPECT_TRUE(item.fType & MFT_SEPARATOR) << i;
    } else {
      EXPECT_EQ(static_cast<int>(item.wID), kTrayMenu[i].command);
      EXPECT_EQ(std::wstring(text), Wide(kTrayMenu[i].text));
    }
  }
  DestroyMenu(menu);
}

TEST(ResourcesTest, VersionIsTheProjectsVersion) {
  wchar_t path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  std::vector<BYTE> info(GetFileVersionInfoSizeW(path, &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), VO_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), VO_VERSION_MINOR);
}

// The manifest takes effect as the program starts: the common controls of version 6 (themed)
// serve the program, and UTF-8 is the code page of every narrow text that the standard library
// hands to Windows (file names included).
TEST(ResourcesTest, ManifestBringsCommonControlsSixAndUtf8) {
  ACTCTX_SECTION_KEYED_DATA redirection{};
  redirection.cbSize = sizeof redirection;
  EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                       L"comctl32.dll", &redirection))
      << "no assembly of the common controls in the program's activation context";
  EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

}  // namespace
}  // namespace vo
