#pragma once
// A dialog template from the program's resources, copied so that the window can be created
// without the visible style the template carries: a background start must never flash it.
#include <windows.h>

#include <cstddef>
#include <vector>

namespace vo {

// The bytes of dialog template `id` of `module`; empty when the resource is missing.
std::vector<std::byte> LoadDialogTemplate(HINSTANCE module, int id);
// Clears WS_VISIBLE in a template of either layout (DLGTEMPLATE or DLGTEMPLATEEX); false when the
// bytes are too short to be a template.
bool ClearVisibleStyle(std::vector<std::byte>& dialogTemplate);

}  // namespace vo
