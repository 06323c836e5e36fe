// How long the backend's tray icon takes to appear: create() (connection, icon decode,
// window, dock request) and then until the host has mapped it. Run under a display with a
// tray host; each round docks a fresh icon and removes it again.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/linux/tray/xembed_tray.hpp"

int main() {
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::duration<double, std::milli>;
  std::ifstream file(CORVANE_TRAY_PNG, std::ios::binary);
  const std::vector<unsigned char> png((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
  GMainContext* context = g_main_context_new();
  constexpr int kRounds = 20;  // enough for a stable median without keeping the host busy long
  std::vector<double> created;
  std::vector<double> docked;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    auto tray = corvane::linux_tray::XembedTray::create(context, png, "누리결", {});
    if (!tray) {
      std::fprintf(stderr, "create failed: %s\n", tray.error().c_str());
      return 1;
    }
    created.push_back(Ms(Clock::now() - start).count());
    // A host that never maps the icon would otherwise hold the bench forever.
    const auto give_up = start + std::chrono::seconds(5);
    while (!(*tray)->embedded() && Clock::now() < give_up) g_main_context_iteration(context, FALSE);
    if (!(*tray)->embedded()) {
      std::fprintf(stderr, "no tray host mapped the icon within 5 s\n");
      return 1;
    }
    docked.push_back(Ms(Clock::now() - start).count());
  }
  auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-28s median %.2f ms  worst %.2f ms\n", what, v[v.size() / 2], v.back());
  };
  report("create()", created);
  report("create() to embedded", docked);
  g_main_context_unref(context);
  return 0;
}
