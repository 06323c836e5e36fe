/*
 * Runs a settings store against real files in a fresh temporary folder per test, then compares the
 * folder's entries and the file's parsed JSON with what should be there. Most tests open with an
 * hour-long quiet period, so a write on disk must come from save, flush_all_stores or the release
 * of the last holder; two use 20 ms and poll instead. Later tables feed unusable files, which must
 * be moved aside byte for byte, and odd but readable ones, which must load in place. Locals die in
 * reverse order, so a store declared after its folder does its last write before the folder is
 * removed.
 */
#include "core/settings_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "temp_folder.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::eventually;
using testing_support::folder_entries;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// Long enough that no auto-save can happen while a test looks.
constexpr auto kNever = std::chrono::hours(1);

// A fatal assertion can only return from a void function, so a failed open is recorded with its
// error text and null is returned. Tests that want the open to fail call SettingsStore::open
// themselves, since this helper would count that as a failure.
std::shared_ptr<SettingsStore> open_store(const std::filesystem::path& file,
                                          std::chrono::milliseconds quiet = kNever) {
  auto store = SettingsStore::open(file, quiet);
  EXPECT_TRUE(store.has_value()) << (store ? "" : store.error());
  return store ? *store : nullptr;
}

// A missing file reads as an empty string, which parse rejects by throwing, so the test fails with
// a parse error instead of comparing against null.
json file_json(const std::filesystem::path& file) { return json::parse(read_file(file)); }

unsigned file_mode(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  // st_mode also carries the file type. The mask keeps the permission, set-id and sticky bits, so
  // comparing with 0600 also proves that no special bit is set.
  return info.st_mode & 07777;
}

TEST(SettingsStore, OneInstancePerFileWhateverItsSpelling) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "link");
  // The file does not exist during any of these opens, so sameness has to come from resolving the
  // folder part: real/./../real and link both lead to real.
  auto first = open_store(folder / "real" / "settings.json");
  auto dotted = open_store(folder / "real" / "." / ".." / "real" / "settings.json");
  auto linked = open_store(folder / "link" / "settings.json");
  // Shared pointers compare by address, so two separate stores with equal contents would not pass.
  EXPECT_EQ(first, dotted);
  EXPECT_EQ(first, linked);

  auto other = open_store(folder / "real" / "other.json");
  EXPECT_NE(first, other);

  // A value set through one opener is seen by the next read through another, no reload.
  ASSERT_TRUE(linked->set("lastSlotId", "client"));
  EXPECT_EQ(first->get("lastSlotId").value, "client");
  EXPECT_FALSE(other->get("lastSlotId").exists);
}

TEST(SettingsStore, GetTellsAnAbsentKeyFromAStoredNull) {
  TempFolder folder;
  auto store = open_store(folder / "settings.json");
  // Both an absent key and a stored null give a JSON null as the value; only the exists flag tells
  // them apart.
  const SettingsStore::Value absent = store->get("inviteCode");
  EXPECT_FALSE(absent.exists);
  EXPECT_TRUE(absent.value.is_null());

  ASSERT_TRUE(store->set("inviteCode", nullptr));
  const SettingsStore::Value stored_null = store->get("inviteCode");
  EXPECT_TRUE(stored_null.exists);
  EXPECT_TRUE(stored_null.value.is_null());

  // json::array is spelled out because a bare brace list made of pairs that start with a string
  // would become an object.
  ASSERT_TRUE(store->set("slots", json::array({json{{"id", "report"}}})));
  EXPECT_EQ(store->get("slots").value, json::array({json{{"id", "report"}}}));
}

TEST(SettingsStore, AMissingFileIsAnEmptyStoreAndIsNotCreatedByOpening) {
  TempFolder folder;
  auto store = open_store(folder / "settings.json");
  EXPECT_FALSE(store->get("slots").exists);
  // An empty listing rules out temporary files and other side products of opening as well, not
  // just settings.json.
  EXPECT_THAT(folder_entries(folder.path()), testing::IsEmpty());
}

TEST(SettingsStore, SetWaitsForTheQuietPeriodAndSaveWritesAtOnce) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  auto store = open_store(file);
  ASSERT_TRUE(store->set("shortcut", "shift+control+Space"));
  EXPECT_FALSE(std::filesystem::exists(file));  // the auto-save is an hour away

  ASSERT_TRUE(store->save());
  EXPECT_EQ(file_json(file), (json{{"shortcut", "shift+control+Space"}}));
}

TEST(SettingsStore, AutoSavesAfterTheQuietPeriod) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  auto store = open_store(file, 20ms);
  // The value runs from 0 to 20 in 21 quick sets. A save may land in between with a smaller count,
  // so the poll below waits for 20 and tolerates earlier ones.
  for (int i = 0; i <= 20; ++i) ASSERT_TRUE(store->set("count", i));
  EXPECT_TRUE(eventually([&] {
    // The existence check comes first because parsing a missing file throws. Parsing while saves
    // go on also relies on the file being replaced whole: half a file would throw here.
    return std::filesystem::exists(file) && file_json(file) == json{{"count", 20}};
  }));
}

TEST(SettingsStore, TheFirstOpenersQuietPeriodStaysInForce) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  auto backend = open_store(file, 20ms);
  auto page = open_store(file, kNever);  // would never save if its period won
  ASSERT_TRUE(page->set("lastSlotId", "peer"));
  // Waiting for existence is enough: there was a single set before it, so the first file to appear
  // already holds the full content.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(file_json(file), (json{{"lastSlotId", "peer"}}));
}

TEST(SettingsStore, ReleasingTheLastHolderWritesPendingChanges) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  auto store = open_store(file);
  ASSERT_TRUE(store->set("inviteCode", "초대-코드"));
  // This drops the only reference. The file is read on the next line without polling, so the write
  // must be finished by the time reset returns.
  store.reset();
  EXPECT_EQ(file_json(file), (json{{"inviteCode", "초대-코드"}}));
}

TEST(SettingsStore, FlushAllStoresWritesEveryStoreWithUnsavedChanges) {
  TempFolder folder;
  auto first = open_store(folder / "a" / "settings.json");
  auto second = open_store(folder / "b" / "settings.json");
  ASSERT_TRUE(first->set("k", 1));
  ASSERT_TRUE(second->set("k", 2));
  // Both stores are still held and their auto-saves are an hour off, so the files below can only
  // come from this call, which also has to create the folders a and b.
  ASSERT_TRUE(flush_all_stores());
  EXPECT_EQ(file_json(folder / "a" / "settings.json"), (json{{"k", 1}}));
  EXPECT_EQ(file_json(folder / "b" / "settings.json"), (json{{"k", 2}}));
}

TEST(SettingsStore, ReopeningReadsWhatWasWritten) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  // The text mixes Hangul, an emoji outside the basic plane, a line break and a nested array, so
  // that escaping and encoding are both put through the round trip.
  const json slots = json::array({json{{"id", "report"},
                                       {"label", "보고"},
                                       {"base", "report"},
                                       {"note", "😀 줄\n바꿈"},
                                       {"extra", {1, 2}}}});
  {
    // The inner scope releases the only holder. Without it the second open would get the live
    // instance back and the file would never be read.
    auto store = open_store(file);
    ASSERT_TRUE(store->set("slots", slots));
    // The outer spaces must come back unchanged: the store keeps strings as given and does not
    // trim them.
    ASSERT_TRUE(store->set("inviteCode", " code "));
    ASSERT_TRUE(store->save());
  }
  auto reopened = open_store(file);
  EXPECT_EQ(reopened->get("slots").value, slots);
  EXPECT_EQ(reopened->get("inviteCode").value, " code ");
}

TEST(SettingsStore, CreatesMissingFoldersOnSave) {
  TempFolder folder;
  // Two levels of folders are missing here, so creating just the direct parent would not be
  // enough.
  const auto file = folder / "config" / "com.corvane.desktop" / "settings.json";
  auto store = open_store(file);
  ASSERT_TRUE(store->set("k", "v"));
  ASSERT_TRUE(store->save());
  EXPECT_EQ(file_json(file), (json{{"k", "v"}}));
}

TEST(SettingsStore, ReplacesTheFileAtomicallyAndOwnerOnly) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  write_file(file, R"({"shortcut":"alt+KeyK"})");
  // Starting from 0644 makes the 0600 checked below proof that the save sets the mode itself and
  // does not carry over that of the file it replaces.
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  // The mask belongs to the whole process, so the old one is kept and put back before the checks.
  // With a mask of 0, a file created as 0666 would stay 0666.
  const mode_t old_mask = ::umask(0);  // even a permissive umask must not widen the file
  auto store = open_store(file);
  // A reader that opened the old file keeps seeing a whole old file: the new content
  // arrives by rename, never by writing over the old bytes.
  std::ifstream old_reader(file, std::ios::binary);
  ASSERT_TRUE(store->set("inviteCode", "secret-code"));
  ASSERT_TRUE(store->save());
  // Nothing has changed since the save before, and a save with nothing new must still report
  // success and leave the same content and mode.
  ASSERT_TRUE(store->save());
  ::umask(old_mask);

  // The stream is read only now, after both saves, so its bytes come from the file its descriptor
  // still refers to and not from an earlier read.
  const std::string old_content{std::istreambuf_iterator<char>(old_reader),
                                std::istreambuf_iterator<char>()};
  EXPECT_EQ(old_content, R"({"shortcut":"alt+KeyK"})");
  EXPECT_EQ(file_json(file), (json{{"inviteCode", "secret-code"}, {"shortcut", "alt+KeyK"}}));
  EXPECT_EQ(file_mode(file), 0600U);
  EXPECT_THAT(folder_entries(folder.path()), ElementsAre("settings.json"));  // no temp left
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next start clears those, but never one young enough to belong to a live writer, and
// nothing that merely looks alike.
TEST(SettingsStore, OpeningRemovesTemporaryFilesAKilledWriterLeft) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  write_file(file, R"({"k":"kept"})");
  // Five minutes must count as old and a file written a moment ago as young; the test does not pin
  // the exact limit between them.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* name : {"settings.json.tmp-1234", "settings.json.tmp-99887766554433"}) {
    write_file(folder / name, R"({"k":"torn)");
    // Writing sets the time to now, so the back-dating has to follow the write.
    std::filesystem::last_write_time(folder / name, old_time);
  }
  // The name matches the pattern in full, so its age alone spares it.
  write_file(folder / "settings.json.tmp-42", "a write in flight");  // just now
  // These are old enough to go, so only their names protect them: one has a suffix that is not a
  // number, the other belongs to a different settings file.
  for (const char* name : {"settings.json.tmp-notes", "other.json.tmp-7"}) {
    write_file(folder / name, "not ours to remove");
    std::filesystem::last_write_time(folder / name, old_time);
  }
  auto store = open_store(file);
  EXPECT_EQ(store->get("k").value, "kept");
  EXPECT_THAT(folder_entries(folder.path()),
              testing::UnorderedElementsAre("settings.json", "settings.json.tmp-42",
                                            "settings.json.tmp-notes", "other.json.tmp-7"));
}

TEST(SettingsStore, AFailedSaveIsReportedAndKeepsTheValueInMemory) {
  TempFolder folder;
  write_file(folder / "blocker", "a file where the folder should be");
  // The parent is a regular file, so settings.json cannot exist below it. Opening treats that as a
  // missing file and succeeds; the trouble shows only when save needs the folder.
  auto store = open_store(folder / "blocker" / "settings.json");
  ASSERT_TRUE(store->set("inviteCode", "do-not-print-me"));
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error(), HasSubstr("설정을 저장하지 못했어요"));
  // Error text may end up on a screen or in a log, so it must not carry stored values along.
  EXPECT_THAT(saved.error(), testing::Not(HasSubstr("do-not-print-me")));
  EXPECT_EQ(store->get("inviteCode").value, "do-not-print-me");
}

TEST(SettingsStore, RefusesValuesTooDeepToWriteSafely) {
  TempFolder folder;
  auto store = open_store(folder / "settings.json");
  json deep = 1;
  // Each pass wraps the value once more: 1, [1], [[1]] and so on to 10000 levels. Moving avoids
  // copying an ever deeper tree on every pass.
  for (int i = 0; i < 10000; ++i) deep = json::array({std::move(deep)});
  EXPECT_FALSE(store->set("slots", std::move(deep)));
  // A refused set must leave no trace: the key is still absent, not null or partly stored.
  EXPECT_FALSE(store->get("slots").exists);
  json shallow = json::array({json::array({json::object({{"a", 1}})})});
  EXPECT_TRUE(store->set("slots", shallow));
}

TEST(SettingsStore, AFolderInPlaceOfTheFileIsAnError) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "settings.json");
  auto store = SettingsStore::open(folder / "settings.json", kNever);
  ASSERT_FALSE(store);
  // A folder is not a broken settings file, so it must stay where it is and not be renamed to a
  // .corrupt copy.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "settings.json"));
}

// --- Files that cannot be used as they are -------------------------------------------------

struct BrokenFileCase {
  // Becomes the suffix of the generated test name, so it has to be unique in its table and made of
  // characters that are valid in a test name.
  std::string name;
  std::string bytes;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const BrokenFileCase& c, std::ostream* out) { *out << c.name; }

class BrokenSettingsFile : public testing::TestWithParam<BrokenFileCase> {};

TEST_P(BrokenSettingsFile, IsMovedAsideUntouchedAndTheStoreStartsEmpty) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  write_file(file, GetParam().bytes);

  auto store = open_store(file);
  ASSERT_TRUE(store);
  // Several of the broken texts mention slots or inviteCode, so a store that kept what it had
  // parsed before the error would be caught here.
  EXPECT_FALSE(store->get("slots").exists);
  EXPECT_FALSE(store->get("inviteCode").exists);
  EXPECT_EQ(read_file(folder / "settings.json.corrupt"), GetParam().bytes);
  // Opening moves the file and writes no empty replacement; settings.json comes back only with the
  // save below.
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(store->set("lastSlotId", "report"));
  ASSERT_TRUE(store->save());
  EXPECT_EQ(file_json(file), (json{{"lastSlotId", "report"}}));
  // The later save must leave the copy alone, as it is the user's only way back to the old bytes.
  EXPECT_EQ(read_file(folder / "settings.json.corrupt"), GetParam().bytes);
}

// The text is well-formed, with 5000 arrays inside one object, so nothing but its depth can get it
// refused.
std::string deeply_nested_object() {
  return R"({"slots":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
}

// Array and String are valid JSON but not objects, which is enough to be refused. Empty is a file
// of zero bytes and counts as broken, unlike a missing file. NulBytes passes its length of 3
// because a string built from the bare literal would stop at the first NUL and repeat the Empty
// case.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenSettingsFile,
    testing::Values(BrokenFileCase{"Truncated", R"({"slots":[{"id":"report","lab)"},
                    BrokenFileCase{"NotJson", "inviteCode=abc\n"},
                    BrokenFileCase{"Array", R"([{"inviteCode":"abc"}])"},
                    BrokenFileCase{"String", R"("settings")"}, BrokenFileCase{"Empty", ""},
                    BrokenFileCase{"OnlyWhiteSpace", " \n"},
                    BrokenFileCase{"TrailingGarbage", R"({"a":1} x)"},
                    BrokenFileCase{"InvalidUtf8InString", "{\"inviteCode\":\"\xFF\"}"},
                    BrokenFileCase{"NulBytes", std::string("\0\0\0", 3)},
                    BrokenFileCase{"NestedTooDeep", deeply_nested_object()}),
    [](const testing::TestParamInfo<BrokenFileCase>& info) { return info.param.name; });

TEST(SettingsStore, KeepsOlderCorruptCopiesAndNumbersTheNewOne) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  write_file(folder / "settings.json.corrupt", "first");
  write_file(folder / "settings.json.corrupt.1", "second");
  write_file(file, "[third]");

  // With .corrupt and .corrupt.1 taken, the next free name is .corrupt.2; renaming onto a taken
  // name would destroy an older copy.
  auto store = open_store(file);
  ASSERT_TRUE(store);
  EXPECT_EQ(read_file(folder / "settings.json.corrupt"), "first");
  EXPECT_EQ(read_file(folder / "settings.json.corrupt.1"), "second");
  EXPECT_EQ(read_file(folder / "settings.json.corrupt.2"), "[third]");
  EXPECT_THAT(
      folder_entries(folder.path()),
      ElementsAre("settings.json.corrupt", "settings.json.corrupt.1", "settings.json.corrupt.2"));
}

struct ReadableFileCase {
  std::string name;
  std::string bytes;
  json expected;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReadableFileCase& c, std::ostream* out) { *out << c.name; }

class ReadableSettingsFile : public testing::TestWithParam<ReadableFileCase> {};

TEST_P(ReadableSettingsFile, IsLoadedAsIs) {
  TempFolder folder;
  write_file(folder / "settings.json", GetParam().bytes);
  auto store = open_store(folder / "settings.json");
  // Only expected keys are looked up. For EmptyObject the loop runs zero times and the folder
  // check below carries the case alone.
  for (const auto& [key, value] : GetParam().expected.items()) {
    EXPECT_EQ(store->get(key).value, value) << key;
  }
  // A lone settings.json shows that the file was accepted in place: a refused one would have left
  // a .corrupt copy.
  EXPECT_THAT(folder_entries(folder.path()), ElementsAre("settings.json"));
}

// In the expected values, {"a", {1, 2}} is a key with an array, because the inner list does not
// start with a string.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadableSettingsFile,
    testing::Values(ReadableFileCase{"EmptyObject", "{}", json::object()},
                    ReadableFileCase{"WhiteSpaceAround", "\n\t {\"inviteCode\": \" abc \"}\r\n",
                                     json{{"inviteCode", " abc "}}},
                    // Windows editors like to start UTF-8 files with a byte order mark.
                    ReadableFileCase{"ByteOrderMark", "\xEF\xBB\xBF{\"lastSlotId\":\"peer\"}",
                                     json{{"lastSlotId", "peer"}}},
                    ReadableFileCase{"UnknownKeysKept",
                                     R"({"future":{"a":[1,2]},"shortcut":"alt+KeyK"})",
                                     json{{"future", {{"a", {1, 2}}}}, {"shortcut", "alt+KeyK"}}}),
    [](const testing::TestParamInfo<ReadableFileCase>& info) { return info.param.name; });

// Opening a file the user cannot read must fail, not start empty and overwrite it later.
void expect_unreadable_file_is_an_error(const std::filesystem::path& file) {
  // In the root case this runs in a child process, whose exit status is all the parent checks: 1
  // means the file opened, 2 means the wrong message, 0 the expected refusal. The caller uses 3
  // when it cannot change user.
  auto store = SettingsStore::open(file, kNever);
  if (store) std::exit(1);
  if (store.error().find("설정 파일을 읽을 수 없어요") == std::string::npos) std::exit(2);
  std::exit(0);
}

TEST(SettingsStore, AnUnreadableFileIsAnErrorAndStaysUntouched) {
  TempFolder folder;
  const auto file = folder / "settings.json";
  write_file(file, R"({"inviteCode":"keep"})");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  if (::geteuid() == 0) {
    // Root reads any file; drop to an ordinary user in a child process to see the refusal.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    // "fast" forks at this point, so the child never runs the test body again and never
    // makes a folder of its own that nothing would remove.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group. The empty pattern matches whatever the child prints.
    EXPECT_EXIT(
        {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(3);
          expect_unreadable_file_is_an_error(file);
        },
        testing::ExitedWithCode(0), "");
    // The flag is global to the test program, so it is put back for the tests that follow.
    GTEST_FLAG_SET(death_test_style, style);
  } else {
    auto store = SettingsStore::open(file, kNever);
    ASSERT_FALSE(store);
    EXPECT_THAT(store.error(), HasSubstr("설정 파일을 읽을 수 없어요"));
  }
  // Read permission returns only after the refused open, so that the test itself can compare the
  // bytes.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_EQ(read_file(file), R"({"inviteCode":"keep"})");
  EXPECT_THAT(folder_entries(folder.path()), ElementsAre("settings.json"));
}

}  // namespace
}  // namespace corvane
