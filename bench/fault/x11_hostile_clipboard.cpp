// Hostile clipboard peers against the real X11 clipboard, timed: an honest owner of 40 targets
// for comparison, an owner offering a million targets that do not exist, one offering 100,000 real
// ones, and a requestor whose one MULTIPLE request names 150,000 pairs while another program
// pastes. Prints each figure beside its bound; run inside scripts/with-display
// (bench/fault/x11-hostile-clipboard does).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "hostile_peers.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

using namespace std::chrono;
using corvane::testing::ListOwner;

namespace {

// Resident memory of this process in KiB, from the kernel's own account.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

double ms_since(steady_clock::time_point start) {
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

bool snapshot_against(corvane::Clipboard& subject, const char* what, std::vector<long> targets) {
  const auto before = subject.sequence();
  ListOwner owner(std::move(targets), {'x'});
  if (!owner.own()) return false;
  while (subject.sequence() == before) std::this_thread::sleep_for(milliseconds(5));
  const long rss_before = resident_kib();
  const auto start = steady_clock::now();
  const auto snapshot = subject.take_snapshot();
  const double took = ms_since(start);
  std::printf(
      "%-34s snapshot %8.0f ms (bound 12000 ms), %3zu entries, resident +%ld KiB, "
      "%u conversions asked\n",
      what, took, snapshot.entries.size(), resident_kib() - rss_before, owner.conversions());
  return true;
}

}  // namespace

int main() {
  auto subject = corvane::x11::create_x11_clipboard();
  auto other = corvane::x11::create_x11_clipboard();
  if (!subject || !other) {
    std::fprintf(stderr, "x11_hostile_clipboard: %s\n",
                 (subject ? other.error() : subject.error()).c_str());
    return 1;
  }
  corvane::testing::RawClient helper([](corvane::testing::RawClient&, XEvent&) {});
  if (!helper.ok()) return 1;

  // What keeping every target costs with an honest rich owner: a round trip each.
  if (!snapshot_against(**subject, "40 real targets (a rich owner)",
                        corvane::testing::interned_atoms(helper.display(), "RICH_TARGET_", 40)))
    return 1;
  if (!snapshot_against(**subject, "1,000,000 targets that do not exist",
                        corvane::testing::bogus_atoms(1'000'000)))
    return 1;
  if (!snapshot_against(
          **subject, "100,000 real targets",
          corvane::testing::interned_atoms(helper.display(), "HOSTILE_TARGET_", 100'000)))
    return 1;

  // The MULTIPLE flood against content of ours, while another program pastes it.
  const std::string text(2 * 1024 * 1024, 'a');  // past one property: every pair goes by INCR
  (*subject)->write_text(text, false);
  std::vector<long> pairs;
  const auto properties =
      corvane::testing::interned_atoms(helper.display(), "HOSTILE_PROPERTY_", 150'000);
  const long utf8 = static_cast<long>(helper.atom("UTF8_STRING"));
  for (long property : properties) {
    pairs.push_back(utf8);
    pairs.push_back(property);
  }
  corvane::testing::RawClient requestor([](corvane::testing::RawClient&, XEvent&) {});
  auto answered = std::async(std::launch::async, [&] {
    return corvane::testing::multiple_request(requestor, pairs, seconds(120));
  });
  std::this_thread::sleep_for(milliseconds(100));
  const auto paste_start = steady_clock::now();
  const auto pasted = (*other)->read_text();
  const double paste_ms = ms_since(paste_start);
  const auto took = answered.get();
  std::printf(
      "MULTIPLE of 150,000 pairs          answered in %8.0f ms; a paste meanwhile %8.0f ms "
      "(%s)\n",
      took ? static_cast<double>(took->count()) : -1.0, paste_ms,
      pasted && pasted->size() == text.size() ? "the whole text" : "not the text");
  const auto quit_start = steady_clock::now();
  subject->reset();
  std::printf("quitting after it                  %8.0f ms\n", ms_since(quit_start));
  return 0;
}
