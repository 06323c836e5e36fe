// The append-only diagnostics log: one line per grab and per paste, "<seconds> <message>\n".
// Logging must never disturb the work it describes, so every failure here is silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kDiagnosticsFileName = "diagnostics.log";

// Whole seconds since 1970-01-01 00:00:00 UTC, rounded down; 0 for an earlier time.
std::uint64_t whole_seconds_since_1970(std::chrono::system_clock::time_point time);

// The exact line written for a message at a given time, line feed included.
std::string diagnostics_line(std::uint64_t seconds, std::string_view message);

// Appends the line to diagnostics.log in log_folder (created with its parents when missing).
// A folder that could not be resolved, or any file error, drops the line.
void append_diagnostics(
    const std::expected<std::filesystem::path, std::string>& log_folder, std::string_view message,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace corvane
