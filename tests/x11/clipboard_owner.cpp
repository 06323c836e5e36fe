// Another application whose clipboard content offers several targets at once, which xclip
// cannot do: the end-to-end tests put text, HTML and an image there together.
//   corvane-test-clipboard-owner TARGET=FILE...
// Prints "owned" once it owns the clipboard and exits when somebody else takes it.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/linux/x11/x11_desktop.hpp"

int main(int argc, char** argv) {
  corvane::ClipboardSnapshot content;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "usage: %s TARGET=FILE...\n", argv[0]);
      return 2;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", arg.substr(eq + 1).c_str());
      return 2;
    }
    content.entries.push_back(
        {arg.substr(0, eq),
         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
  }
  auto clipboard = corvane::x11::create_x11_clipboard();
  if (!clipboard) {
    std::fprintf(stderr, "%s\n", clipboard.error().c_str());
    return 1;
  }
  (*clipboard)->restore_snapshot(content);
  const auto ours = (*clipboard)->sequence();
  std::printf("owned\n");
  std::fflush(stdout);
  while ((*clipboard)->sequence() == ours)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}
