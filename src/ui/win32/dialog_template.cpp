#include "ui/win32/dialog_template.h"

#include <cstring>

namespace vo {

namespace {

// A DLGTEMPLATEEX starts with the version 1 and the signature 0xFFFF; its style follows the help
// id and the extended style. A DLGTEMPLATE starts with its style.
constexpr WORD kExtendedSignature = 0xFFFF;
constexpr std::size_t kExtendedStyleOffset = 12;
constexpr std::size_t kPlainStyleOffset = 0;

}  // namespace

std::vector<std::byte> LoadDialogTemplate(HINSTANCE module, int id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return {};
  std::vector<std::byte> copy(size);
  std::memcpy(copy.data(), bytes, size);
  return copy;
}

bool ClearVisibleStyle(std::vector<std::byte>& dialogTemplate) {
  if (dialogTemplate.size() < kExtendedStyleOffset + sizeof(DWORD)) return false;
  WORD signature = 0;
  std::memcpy(&signature, dialogTemplate.data() + sizeof(WORD), sizeof signature);
  const std::size_t offset =
      signature == kExtendedSignature ? kExtendedStyleOffset : kPlainStyleOffset;
  DWORD style = 0;
  std::memcpy(&style, dialogTemplate.data() + offset, sizeof style);
  style &= ~static_cast<DWORD>(WS_VISIBLE);
  std::memcpy(dialogTemplate.data() + offset, &style, sizeof style);
  return true;
}

}  // namespace vo
