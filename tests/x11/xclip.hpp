// xclip as the other application on the display: it copies one target and pastes any.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The bytes xclip prints for the target, or nothing when it exits with an error (the target
// is not offered or nobody owns the clipboard).
inline std::optional<std::vector<std::uint8_t>> xclip_paste(const std::string& target) {
  const std::string command =
      "xclip -selection clipboard -o -t " + shell_quote(target) + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.insert(out.end(), buffer, buffer + n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// xclip takes the clipboard with one target and keeps serving it in the background until
// somebody else takes the clipboard.
inline bool xclip_copy(const std::string& target, const std::vector<std::uint8_t>& data) {
  const auto file =
      std::filesystem::temp_directory_path() / ("corvane-xclip-" + std::to_string(getpid()));
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  const std::string command = "xclip -selection clipboard -t " + shell_quote(target) + " -i " +
                              shell_quote(file.string()) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::filesystem::remove(file);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace corvane::testing
