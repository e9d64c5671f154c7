// The copy of a dialog template that a hidden window is made from.
#include "ui/win32/dialog_template.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vo {
namespace {

DWORD StyleAt(const std::vector<std::byte>& bytes, std::size_t offset) {
  DWORD style = 0;
  std::memcpy(&style, bytes.data() + offset, sizeof style);
  return style;
}

TEST(DialogTemplateTest, TheProgramsWindowsLoseOnlyTheVisibleStyle) {
  // Both of the program's templates are of the extended layout: the style follows the version,
  // the signature, the help id and the extended style.
  for (int id : {102, 136}) {
    SCOPED_TRACE(id);
    std::vector<std::byte> bytes = LoadDialogTemplate(GetModuleHandleW(nullptr), id);
    ASSERT_GE(bytes.size(), 16u);
    const DWORD before = StyleAt(bytes, 12);
    ASSERT_TRUE(ClearVisibleStyle(bytes));
    EXPECT_EQ(StyleAt(bytes, 12), before & ~static_cast<DWORD>(WS_VISIBLE));
    EXPECT_TRUE(StyleAt(bytes, 12) & WS_CAPTION);
  }
}

TEST(DialogTemplateTest, APlainTemplateLosesItsVisibleStyleAtItsStart) {
  std::vector<std::byte> bytes(sizeof(DLGTEMPLATE) + 6);
  const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION;
  std::memcpy(bytes.data(), &style, sizeof style);
  ASSERT_TRUE(ClearVisibleStyle(bytes));
  EXPECT_EQ(StyleAt(bytes, 0), static_cast<DWORD>(WS_POPUP | WS_CAPTION));
}

TEST(DialogTemplateTest, MissingOrShortTemplatesAreRefused) {
  EXPECT_TRUE(LoadDialogTemplate(GetModuleHandleW(nullptr), 999).empty());
  std::vector<std::byte> shortBytes(8);
  EXPECT_FALSE(ClearVisibleStyle(shortBytes));
}

}  // namespace
}  // namespace vo
