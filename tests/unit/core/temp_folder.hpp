// A fresh folder per test under the system's temporary folder, removed afterwards, plus the
// small file helpers the store tests share.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane::testing_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);
// The names of the folder's entries, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

// Polls until the condition holds or the bound passes; returns the condition's last value.
// The bound only catches a hang: a passing run returns as soon as the condition holds.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace corvane::testing_support
