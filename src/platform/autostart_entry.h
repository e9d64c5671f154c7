#pragma once
// The entry that starts the helper in the background (" /server") when the user logs on.
// platform/linux/ keeps it as an XDG autostart file.
namespace vo {

class AutostartEntry {
 public:
  virtual ~AutostartEntry() = default;
  virtual bool Exists() = 0;
  // Writes the entry for this program; false when it could not be written.
  virtual bool Write() = 0;
  // True when the entry is gone afterwards, also when there was none.
  virtual bool Remove() = 0;
};

}  // namespace vo
