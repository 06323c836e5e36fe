// Snapshot and restore of a 20 MiB clipboard on the real X server (goal: under 300 ms for
// both together). Run inside scripts/with-display.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/linux/x11/x11_desktop.hpp"

using namespace std::chrono;

// Two clipboard objects play two programs: in each of seven runs one places an image and a short
// text, the other takes the snapshot and puts it back, and only those two calls are timed.
int main() {
  auto subject = corvane::x11::create_x11_clipboard();
  auto other = corvane::x11::create_x11_clipboard();
  if (!subject || !other) {
    std::fprintf(stderr, "clipboard_bench: %s\n",
                 (subject ? other.error() : subject.error()).c_str());
    return 1;
  }
  std::vector<std::uint8_t> image(20 * 1024 * 1024);
  // The product is cut to its low byte, so i = 37 gives 259, stored as 3; as 7 is odd, all 256
  // values appear before the pattern repeats.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<double> snapshot_ms, restore_ms;
  for (int run = 0; run < 7; ++run) {
    // Read before the other side writes; read afterwards, it could already count the change, and
    // the loop below would never see a difference.
    const auto before = (*subject)->sequence();
    (*other)->restore_snapshot({{{"image/png", image}, {"UTF8_STRING", {'x'}}}});
    while ((*subject)->sequence() == before) {
    }
    const auto t0 = steady_clock::now();
    auto snapshot = (*subject)->take_snapshot();
    const auto t1 = steady_clock::now();
    (*subject)->restore_snapshot(snapshot);
    const auto t2 = steady_clock::now();
    std::size_t total = 0;
    for (const auto& e : snapshot.entries) total += e.data.size();
    // The extra 1 is the single 'x' of the text entry: 20971520 + 1 bytes. A short snapshot would
    // make the timings meaningless, so it ends the bench.
    if (total != image.size() + 1) {
      std::fprintf(stderr, "clipboard_bench: snapshot held %zu bytes\n", total);
      return 1;
    }
    snapshot_ms.push_back(duration<double, std::milli>(t1 - t0).count());
    restore_ms.push_back(duration<double, std::milli>(t2 - t1).count());
  }
  auto median = [](std::vector<double> v) {
    std::ranges::sort(v);
    // Seven runs give index 3, the middle one; sorting works on a copy.
    return v[v.size() / 2];
  };
  std::printf(
      "20 MiB clipboard: snapshot median %.1f ms, restore median %.1f ms, together %.1f ms (goal < "
      "300 ms)\n",
      median(snapshot_ms), median(restore_ms), median(snapshot_ms) + median(restore_ms));
  return 0;
}
