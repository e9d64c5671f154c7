#pragma once
// One control as a desktop front end builds or dresses it, read from either window's table: the
// configuration window's rows and the pairing window's rows carry the same drawing facts under
// one shape.
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/config_window_controls.h"
#include "pairing/pairing_window_controls.h"

namespace vo {

struct ControlRow {
  int id;
  ControlKind kind;
  const char* text;
  DialogRect rect;
  FontRole font;
  int picture;
  std::uint8_t style;
  bool startsHidden;  // shown later by the window logic
};

std::vector<ControlRow> ControlRowsOf(std::span<const ControlSpec> table);
std::vector<ControlRow> ControlRowsOf(std::span<const PairingControlSpec> table);

// For the controls whose text the window logic sets: the longest text each will show, so that
// the window is laid out wide enough for it from the start.
std::map<int, std::string> LongestConfigWindowTexts();
std::map<int, std::string> LongestPairingWindowTexts();

}  // namespace vo
