// The clipboard contract against the in-memory clipboard the grab and paste tests use.
#include "clipboard_contract.hpp"
#include "fake_desktop.hpp"
#include "selection_formats.hpp"

namespace corvane::testing {
namespace {

class FakeClipboardWorld {
 public:
  bool available() const { return true; }
  std::string unavailable_reason() const { return {}; }
  // The fake follows the selection protocol's names and rules, as the grab tests expect.
  ClipboardFormats formats() const { return selection_formats(); }
  Clipboard& subject() { return clipboard_; }
  void other_copies(std::vector<ClipboardEntry> entries) { clipboard_.put(std::move(entries)); }
  std::optional<Bytes> other_reads(const std::string& target) {
    return clipboard_.offered_bytes(target);
  }

 private:
  FakeClipboard clipboard_;
};

using Worlds = ::testing::Types<FakeClipboardWorld>;
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ClipboardContract, Worlds);

}  // namespace
}  // namespace corvane::testing
