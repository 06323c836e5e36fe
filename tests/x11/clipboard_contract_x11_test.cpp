// The clipboard contract against the real X11 clipboard, with xclip and a second clipboard
// of ours on its own X connection as the other applications. Skips without a display.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "clipboard_contract.hpp"
#include "platform/linux/x11/clipboard_targets.hpp"
#include "platform/linux/x11/x11_desktop.hpp"
#include "xclip.hpp"

namespace corvane::testing {
namespace {

class X11ClipboardWorld {
 public:
  X11ClipboardWorld() {
    if (std::getenv("DISPLAY") == nullptr) {
      reason_ = "no DISPLAY; the X11 suite runs under scripts/with-display";
      return;
    }
    auto subject = x11::create_x11_clipboard();
    auto other = x11::create_x11_clipboard();
    if (!subject || !other) {
      reason_ = subject ? other.error() : subject.error();
      return;
    }
    subject_ = std::move(*subject);
    other_ = std::move(*other);
  }
  bool available() const { return subject_ != nullptr; }
  std::string unavailable_reason() const { return reason_; }
  Clipboard& subject() { return *subject_; }

  // One target goes through xclip; several through our second clipboard, since xclip offers
  // only one target per process.
  void other_copies(const std::vector<ClipboardEntry>& entries) {
    const auto before = subject_->sequence();
    if (entries.size() == 1) {
      ASSERT_TRUE(xclip_copy(entries[0].format, entries[0].data));
    } else {
      other_->restore_snapshot({entries});
    }
    // xclip takes the clipboard from its background child; wait until the change shows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (subject_->sequence() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(subject_->sequence(), before) << "the other application never took the clipboard";
  }
  std::optional<Bytes> other_reads(const std::string& target) { return xclip_paste(target); }

 private:
  std::string reason_;
  std::unique_ptr<Clipboard> subject_;
  std::unique_ptr<Clipboard> other_;
};

using Worlds = ::testing::Types<X11ClipboardWorld>;
INSTANTIATE_TYPED_TEST_SUITE_P(X11, ClipboardContract, Worlds);

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(CopiedFiles, TheFileManagersListNamesItsUrisOneALine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"copy\nfile:///tmp/a.txt\nfile:///tmp/b%20c.txt",
       "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n"},
      {"cut\nfile:///tmp/a.txt\n", "file:///tmp/a.txt\r\n"},
      {"copy\r\nfile:///tmp/a.txt\r\n\r\n", "file:///tmp/a.txt\r\n"},
      {"cut", ""},
      {"", ""},
  };
  for (const auto& [files, list] : cases) {
    EXPECT_EQ(x11::uri_list_of_copied_files(bytes(files)), bytes(list)) << files;
  }
}

// Files cut in a GTK-family file manager survive a grab: they come back as that manager's own
// list (so a paste there still moves them) and as text/uri-list for every other program.
TEST(CopiedFiles, ACutOfFilesComesBackAsTheFileManagerGaveIt) {
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  const Bytes cut = bytes("cut\nfile:///tmp/%EB%B3%B4%EA%B3%A0%EC%84%9C.txt\nfile:///tmp/b.txt");
  world.other_copies(
      {{"x-special/gnome-copied-files", cut},
       {"text/uri-list",
        bytes("file:///tmp/%EB%B3%B4%EA%B3%A0%EC%84%9C.txt\r\nfile:///tmp/b.txt\r\n")},
       {"UTF8_STRING", bytes("/tmp/보고서.txt\n/tmp/b.txt")}});
  const ClipboardSnapshot saved = world.subject().take_snapshot();
  std::vector<std::string> formats;
  for (const auto& entry : saved.entries) formats.push_back(entry.format);
  EXPECT_EQ(formats, (std::vector<std::string>{"UTF8_STRING", "x-special/gnome-copied-files"}));

  world.other_copies({{"UTF8_STRING", bytes("the grab's copy")}});
  world.subject().restore_snapshot(saved);
  EXPECT_EQ(world.other_reads("x-special/gnome-copied-files"), cut);
  EXPECT_EQ(world.other_reads("text/uri-list"),
            bytes("file:///tmp/%EB%B3%B4%EA%B3%A0%EC%84%9C.txt\r\nfile:///tmp/b.txt\r\n"));
}

}  // namespace
}  // namespace corvane::testing
