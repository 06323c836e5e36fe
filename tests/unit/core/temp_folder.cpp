/*
 * Gives each test object a uniquely named folder on disk that lasts as long as the object, along
 * with byte-exact file helpers and a polling wait.
 */
#include "temp_folder.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace corvane::testing_support {

TempFolder::TempFolder() {
  std::random_device device;
  for (int attempt = 0; attempt < 16; ++attempt) {  // a clash of random names is a fluke
    path_ = std::filesystem::temp_directory_path() /
            ("corvane-core-test-" + std::to_string(device()) + std::to_string(device()));
    // False means the folder already existed, so true proves that this object made it and may
    // delete it later.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // A test may have taken rights away from the folder, which would block its removal. The error
  // code keeps both calls from throwing filesystem errors out of a destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare exact lists.
  std::sort(names.begin(), names.end());
  return names;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // One last check counts a condition that came true during the final sleep.
    if (std::chrono::steady_clock::now() >= give_up) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a short poll keeps tests quick
  }
  return true;
}

}  // namespace corvane::testing_support
