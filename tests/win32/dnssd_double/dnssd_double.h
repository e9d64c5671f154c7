#pragma once
// The dnssd.dll test double as a test drives it: its folder on the library search path, the
// services it announces, and the calls it wrote down (see dnssd_double.cpp for both formats).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unit/scoped_environment.h"
#include "unit/temp_folder.h"

namespace vo::test {

class DnsSdDouble {
 public:
  DnsSdDouble() {
    environment_.Set("VO_DNSSD_DOUBLE_SCRIPT", files_.File("script.txt"));
    environment_.Set("VO_DNSSD_DOUBLE_CALLS", files_.File("calls.txt"));
  }

  // Lets LoadLibraryW find the double by its name "dnssd". The library stays loaded for the rest
  // of the process, as the binding never frees it.
  static bool PutOnSearchPath() { return SetDllDirectoryW(Folder().c_str()) != 0; }

  // The services to announce, one "service\tkey=value\t..." line each.
  void Announce(const std::vector<std::string>& lines) {
    std::ofstream script(files_.File("script.txt"), std::ios::binary);
    for (const auto& line : lines) script << line << "\n";
  }

  // The calls so far, one line each.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::istringstream text(FileContents(files_.File("calls.txt")));
    for (std::string line; std::getline(text, line);) calls.push_back(line);
    return calls;
  }

 private:
  // Built into a folder of its own beside the test programs.
  static std::filesystem::path Folder() {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    return std::filesystem::path(program).parent_path() / "dnssd_double";
  }

  TempFolder files_;
  ScopedEnvironment environment_;
};

}  // namespace vo::test
