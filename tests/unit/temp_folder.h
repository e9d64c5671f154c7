#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vo::test {

// The whole of a file as it stands; empty when it cannot be read.
inline std::string FileContents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream whole;
  whole << file.rdbuf();
  return whole.str();
}

// Waits for a file that a started program makes; bounded, so a broken start fails the test.
inline bool WaitForFile(const std::filesystem::path& path,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class TempFolder {
 public:
  // Made the portable way (there is no mkdtemp on Windows): a random name, taken only if the
  // folder did not exist, so tests running side by side never share one.
  TempFolder() {
    namespace fs = std::filesystem;
    // Enough for names taken by other runs or left behind by crashed ones.
    constexpr int kAttempts = 100;
    std::random_device random;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      fs::path candidate = fs::temp_directory_path() / ("vo-test-" + std::to_string(random()));
      std::error_code error;
      if (!fs::create_directory(candidate, error)) continue;
      fs::permissions(candidate, fs::perms::owner_all, error);
      path_ = candidate;
      return;
    }
    throw std::runtime_error("cannot make a temporary folder");
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace vo::test
