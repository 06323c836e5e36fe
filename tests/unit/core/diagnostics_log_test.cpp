/*
 * Writes diagnostics into temporary folders and reads the file back to check the format, the
 * appending and the failures. append_diagnostics creates the folder if needed, then adds a line to
 * diagnostics.log: whole seconds since 1970, a space and the message. The time is a parameter that
 * defaults to now, which lets a test fix it. A failure costs the line and nothing else, and the
 * caller is not told.
 */
#include "core/diagnostics_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "temp_folder.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing_support::folder_entries;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;
using Time = std::chrono::system_clock::time_point;

TEST(DiagnosticsLog, AppendsOneLinePerMessageWithWholeSeconds) {
  TempFolder folder;
  const auto logs = folder / "state" / "com.corvane.desktop" / "logs";  // created on demand
  // The 999 ms are cut off, not rounded up, so the line starts with 1765700000.
  append_diagnostics(logs,
                     "grab: mousepad via=copy modifiers_released=true clipboard_changed=true "
                     "chars=7 ms=63",
                     Time(1765700000s + 999ms));
  append_diagnostics(logs, "replace: mousepad chars=5", Time(1765700001s));
  EXPECT_EQ(read_file(logs / "diagnostics.log"),
            "1765700000 grab: mousepad via=copy modifiers_released=true clipboard_changed=true "
            "chars=7 ms=63\n"
            "1765700001 replace: mousepad chars=5\n");
}

TEST(DiagnosticsLog, KeepsWhatTheFileAlreadyHolds) {
  TempFolder folder;
  write_file(folder / "diagnostics.log", "1 earlier line\n");
  append_diagnostics(folder.path(), "grab: 한글.exe", Time(2s));
  EXPECT_EQ(read_file(folder / "diagnostics.log"), "1 earlier line\n2 grab: 한글.exe\n");
}

TEST(DiagnosticsLog, TimesBefore1970ReadAsZero) {
  // The result is compared as unsigned: a negative count that was not held at 0 would wrap to a
  // huge number.
  EXPECT_EQ(whole_seconds_since_1970(Time(-1500ms)), 0U);
  EXPECT_EQ(whole_seconds_since_1970(Time(0s)), 0U);
  EXPECT_EQ(whole_seconds_since_1970(Time(1999ms)), 1U);
  EXPECT_EQ(diagnostics_line(42, "x"), "42 x\n");
}

TEST(DiagnosticsLog, UsesTheSystemTimeByDefault) {
  TempFolder folder;
  // The clock is read on both sides of the call, so the check holds even if the second changes in
  // between.
  const auto before = whole_seconds_since_1970(std::chrono::system_clock::now());
  append_diagnostics(folder.path(), "m");
  const auto after = whole_seconds_since_1970(std::chrono::system_clock::now());
  const std::string line = read_file(folder / "diagnostics.log");
  const auto written = std::stoull(line.substr(0, line.find(' ')));
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);
  EXPECT_EQ(line.substr(line.find(' ')), " m\n");
}

TEST(DiagnosticsLog, FailuresDropTheLineSilently) {
  TempFolder folder;
  // No folder could be resolved.
  append_diagnostics(std::unexpected(std::string("no home")), "lost", Time(1s));
  // A file stands where the folder should be.
  write_file(folder / "logs", "not a folder");
  // The folder cannot be created because a file has its name; the call must leave that file
  // unchanged and add no other entry.
  append_diagnostics(folder / "logs", "lost", Time(1s));
  EXPECT_EQ(read_file(folder / "logs"), "not a folder");
  EXPECT_THAT(folder_entries(folder.path()), testing::ElementsAre("logs"));
}

}  // namespace
}  // namespace corvane
