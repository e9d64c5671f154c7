#include "ui/qt/control_row.h"

namespace vo {

std::vector<ControlRow> ControlRowsOf(std::span<const ControlSpec> table) {
  std::vector<ControlRow> rows;
  for (const ControlSpec& spec : table) {
    rows.push_back({spec.id, spec.kind, spec.text, spec.rect, spec.font, spec.picture, spec.style,
                    spec.shownIn == ShownIn::kNever});
  }
  return rows;
}

std::vector<ControlRow> ControlRowsOf(std::span<const PairingControlSpec> table) {
  std::vector<ControlRow> rows;
  for (const PairingControlSpec& spec : table) {
    // The window logic shows each page's controls when it turns to the page.
    rows.push_back(
        {spec.id, spec.kind, spec.text, spec.rect, spec.font, spec.picture, spec.style, true});
  }
  return rows;
}

}  // namespace vo
