#pragma once
// The real program started headless in a temporary home, and what its --status says while it runs.
#include <chrono>
#include <map>
#include <string>

#include "support/child_process.h"

namespace vo::testing {

// How often a waiting test or benchmark asks the helper for its status.
inline constexpr std::chrono::milliseconds kStatusPollInterval{50};

class HeadlessHelper {
 public:
  // Starts "binary --headless" with the home's environment and the extra variables.
  HeadlessHelper(const std::string& binary, const TempHome& home,
                 const std::map<std::string, std::string>& extraEnvironment = {});

  ChildProcess& Process() { return process_; }
  // The running helper's answer to --status; empty when none came.
  std::string Status() const;
  // Asks for the status every kStatusPollInterval until it holds the whole line; LastStatus()
  // then gives the answer that decided.
  bool WaitForStatusLine(const std::string& line, std::chrono::milliseconds timeout);
  // Asks for the status every kStatusPollInterval for the whole time; false at the first answer
  // without the line, which LastStatus() then gives.
  bool KeepsStatusLine(const std::string& line, std::chrono::milliseconds time);
  const std::string& LastStatus() const { return lastStatus_; }

 private:
  std::string binary_;
  std::map<std::string, std::string> environment_;
  ChildProcess process_;
  std::string lastStatus_;
};

// Whether the text holds the line whole, from its start to its line feed.
bool HasLine(const std::string& text, const std::string& line);

// A found player's line in the status: "  Active: studio-pc (studio-pc.local.)  Studio Library
// 127.0.0.1:3689  present" (the two parts of the example are separated by two blanks).
std::string PlayerStatusLine(const std::string& displayName, const std::string& libraryName,
                             const std::string& address, int port, bool active, bool present);

}  // namespace vo::testing
