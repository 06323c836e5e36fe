// settings.json is outside input: whatever bytes the file holds, opening it either keeps a
// JSON object (and what the store writes back reads back the same) or moves the file aside
// byte for byte and starts empty. Nothing is lost, nothing crashes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/atomic_file.hpp"
#include "core/settings_file_reader.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& folder() {
  static const fs::path made = [] {
    fs::path path =
        fs::temp_directory_path() / ("corvane-fuzz-settings-" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path file = folder() / "settings.json";
  std::error_code ignored;
  fs::remove_all(folder(), ignored);
  fs::create_directories(folder());
  write_all(file, bytes);

  auto loaded = load_settings_file(file);
  if (!loaded || !loaded->object.is_object()) __builtin_trap();
  if (loaded->moved_aside_to.empty()) {
    if (read_all(file) != bytes) __builtin_trap();  // a good file is read, never rewritten
    // What the store writes for this object reads back as the same object.
    const std::string written =
        loaded->object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!replace_file_atomically(file, written)) __builtin_trap();
    auto again = load_settings_file(file);
    if (!again || !again->moved_aside_to.empty() || again->object != loaded->object)
      __builtin_trap();
  } else {
    // Moved aside whole: the file is gone from its place and its bytes are kept.
    if (fs::exists(file) || read_all(loaded->moved_aside_to) != bytes) __builtin_trap();
    if (!loaded->object.empty()) __builtin_trap();
  }
  // Nothing but the file and its kept copy: no temporary file left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder())) ++entries;
  if (entries != 1) __builtin_trap();
  return 0;
}
