// The clipboard contract against the real X11 clipboard, with xclip and a second clipboard
// of ours on its own X connection as the other applications. Skips without a display.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "clipboard_contract.hpp"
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

}  // namespace
}  // namespace corvane::testing
