#include "support/headless_helper.h"

namespace vo::testing {

namespace {

std::map<std::string, std::string> Merged(std::map<std::string, std::string> environment,
                                          const std::map<std::string, std::string>& extra) {
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

}  // namespace

HeadlessHelper::HeadlessHelper(const std::string& binary, const TempHome& home,
                               const std::map<std::string, std::string>& extraEnvironment)
    : binary_(binary),
      environment_(Merged(home.Environment(), extraEnvironment)),
      process_(binary, {"--headless"}, environment_, home.Root()) {}

std::string HeadlessHelper::Status() const {
  RunResult result = RunProgram(binary_, {"--status"}, environment_, std::chrono::seconds(5));
  return result.status == 0 ? result.output : std::string();
}

bool HeadlessHelper::WaitForStatusLine(const std::string& line, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        lastStatus_ = Status();
        return HasLine(lastStatus_, line);
      },
      timeout, kStatusPollInterval);
}

bool HeadlessHelper::KeepsStatusLine(const std::string& line, std::chrono::milliseconds time) {
  return !WaitUntil(
      [&] {
        lastStatus_ = Status();
        return !HasLine(lastStatus_, line);
      },
      time, kStatusPollInterval);
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string PlayerStatusLine(const std::string& displayName, const std::string& libraryName,
                             const std::string& address, int port, bool active, bool present) {
  return std::string("  ") + (active ? "Active: " : "") + displayName + "  " + libraryName + "  " +
         address + ":" + std::to_string(port) + (present ? "  present" : "  gone");
}

}  // namespace vo::testing
