// settings.json under sudden death: a writer process (the real settings store, saving at once
// and through its own quiet-period timer, as the backend does) is killed with SIGKILL at a
// random moment, again and again. After every kill the file must be whole JSON holding one
// complete version of the values, the next open must read it without moving it aside, and the
// temporary files killed writes leave must not pile up.
//   bench_fault_settings_kill [kills=1000] [folder]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/settings_file_reader.hpp"
#include "core/settings_store.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One version of the values: every member carries the same number, so a torn mix shows.
json slots_of(long version) {
  json slots = json::array();
  for (int i = 1; i <= 5; ++i) {
    slots.push_back({{"id", "s" + std::to_string(i)},
                     {"label", "받는 분 " + std::to_string(version)},
                     {"base", "report"},
                     {"note", std::string(200 + version % 300, 'x') + std::to_string(version)}});
  }
  return slots;
}

[[noreturn]] void write_forever(const fs::path& file, int ready_fd) {
  auto store = corvane::SettingsStore::open(file, corvane::kBackendAutosaveQuietPeriod);
  if (!store) _exit(3);
  // Each writer goes on from the version it finds, so a file that ever goes back shows.
  const auto found = (*store)->get("version");
  long version = found.value.is_number_integer() ? found.value.get<long>() : 0;
  (void)!write(ready_fd, "r", 1);
  for (;;) {
    ++version;
    // The page writes the slots, then the popup its last slot: two sets, then a save, with the
    // timer free to write in between as it does in the program.
    (void)(*store)->set("slots", slots_of(version));
    (void)(*store)->set("version", version);
    if (version % 3 == 0) (void)(*store)->save();
  }
}

int count_temporaries(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    n += e.path().filename().string().starts_with("settings.json.tmp-");
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  const fs::path folder =
      argc > 2 ? fs::path(argv[2])
               : fs::temp_directory_path() / ("corvane-kill-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / "settings.json";
  std::mt19937 random(12345);
  // Up to 40 ms: longer than a write with its fsync, so kills land before, inside and after.
  std::uniform_int_distribution<int> delay_us(0, 40'000);

  int survived = 0, torn = 0, moved_aside = 0, unreadable = 0, max_temporaries = 0;
  long last_version = -1;
  int version_went_back = 0;
  for (int i = 0; i < kills; ++i) {
    int ready[2];
    if (pipe(ready) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      write_forever(file, ready[1]);
    }
    close(ready[1]);
    char byte;
    (void)!read(ready[0], &byte, 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    if (!fs::exists(file)) {  // killed before its first write
      ++survived;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const json value = json::parse(bytes, nullptr, false);
    bool whole =
        value.is_object() && value.contains("version") && value["version"].is_number_integer();
    if (whole && value.contains("slots")) {
      // Slots and version are set separately, so the file may hold the slots of version v and
      // the version v-1 (the timer wrote between the two sets), never anything else.
      const long v = value["version"].get<long>();
      whole = value["slots"] == slots_of(v) || value["slots"] == slots_of(v + 1);
    }
    if (!whole) {
      ++torn;
      std::fprintf(stderr, "kill %d: torn file: %.200s\n", i, bytes.c_str());
    }
    auto loaded = corvane::load_settings_file(file);
    if (!loaded)
      ++unreadable;
    else if (!loaded->moved_aside_to.empty()) {
      ++moved_aside;
      fs::rename(loaded->moved_aside_to, file);
    }
    if (whole && value.contains("version")) {
      const long v = value["version"].get<long>();
      if (v < last_version) ++version_went_back;
      last_version = v;
    }
    max_temporaries = std::max(max_temporaries, count_temporaries(folder));
    if (whole && loaded && loaded->moved_aside_to.empty()) ++survived;
  }
  const int before_final = count_temporaries(folder);
  // One more start after the abandoned-file age has passed clears every leftover.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  { auto store = corvane::SettingsStore::open(file, corvane::kBackendAutosaveQuietPeriod); }
  const int after_final = count_temporaries(folder);

  std::printf("kills                         %d\n", kills);
  std::printf("kills survived (whole file)   %d\n", survived);
  std::printf("torn or invalid files         %d\n", torn);
  std::printf("moved aside on next open      %d\n", moved_aside);
  std::printf("unreadable on next open       %d\n", unreadable);
  std::printf("version went back             %d\n", version_went_back);
  std::printf("temporary files, most seen    %d\n", max_temporaries);
  std::printf("temporary files after kills   %d\n", before_final);
  std::printf("temporary files after a start %d\n", after_final);
  fs::remove_all(folder);
  return torn || moved_aside || unreadable || version_went_back || after_final ? 1 : 0;
}
