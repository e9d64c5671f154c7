#pragma once
// Asks Windows Firewall to admit this program to the network, through the firewall's
// authorised applications of the current profile. Adding an entry needs administrator rights;
// the caller relaunches the program elevated when the firewall refused it.
#include <string>

namespace vo {

// The name under which the program is listed in the firewall.
inline constexpr wchar_t kFirewallEntryName[] = L"VuvarerOvozed";

enum class FirewallListing {
  kEnabled,     // listed and admitted
  kNotEnabled,  // not listed, or listed but turned off
  kUnknown,     // the firewall could not tell
};
enum class FirewallAdding {
  kAdded,
  kRefused,  // the firewall refused the entry, as it does for a user without administrator rights
  kFailed,   // the entry could not be made before it was offered
};

// The authorised applications of the firewall's current profile.
class FirewallApplications {
 public:
  virtual ~FirewallApplications() = default;
  virtual FirewallListing Find(const std::wstring& programPath) = 0;
  virtual FirewallAdding Add(const std::wstring& programPath, const std::wstring& name) = 0;
};

// Adds the program unless it is admitted already: true when the firewall refused to add it (the
// program then needs administrator rights to be admitted), false in every other case.
bool AdmitProgram(FirewallApplications& applications, const std::wstring& programPath);

// The same through the firewall's COM classes, on a thread that may have COM set up already.
// False, with nothing changed, where the firewall or its interfaces are missing.
bool AuthorizeFirewall(const std::wstring& programPath);

}  // namespace vo
