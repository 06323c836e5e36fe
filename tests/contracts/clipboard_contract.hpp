// One contract for every Clipboard: the fake used by the grab and paste tests, the real X11
// clipboard, and the Win32 clipboard with the fake and real primitives under it run the same
// cases, so no fake can drift from the real thing and the systems keep one set of rules. Each
// implementation supplies a world: the clipboard under test plus another application on the
// same desktop that copies and pastes, and the names and encodings its system gives each kind
// of content. A rule only one system has is a trait of the world, its case skipped elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Bytes that are not text: every value, zeros included, so nothing on the way may treat the
// data as a C string or re-encode it.
inline Bytes binary_blob(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i * 131 + seed) & 0xFF);
  return out;
}

// A system's names for each kind of content (as a snapshot keys them) and the rules where the
// systems part.
struct ClipboardFormats {
  std::string text;                             // the program's own text: UTF-8 or UTF-16
  Bytes (*encode_text)(std::string_view utf8);  // the text's bytes in that format
  std::string html;
  std::string rtf;
  ClipboardEntry image;      // the picture in the form the system prefers, with a sample
  ClipboardEntry file_list;  // the file manager's list, with a sample
  std::string native;        // an application's own format
  // More content the system's programs offer beside the kinds above; kept like them.
  std::vector<ClipboardEntry> also_kept;
  // Offered by another program yet no content: never kept, never put back.
  std::vector<ClipboardEntry> never_content;
  // The system's own other forms of the text: not kept, since it makes them again.
  std::vector<ClipboardEntry> rebuilt;
  // What a write excluded from the clipboard history carries beside the text.
  std::vector<ClipboardEntry> history_marks;
  // Whether a restore carries the history marks too (the content is already in the history).
  bool restores_out_of_history = false;
  // Where the system has Latin-1 text of older programs: its name.
  std::optional<std::string> latin1_text;
  // Where the size bound first drops the picture's other forms: the larger one's name. Empty
  // where the bound keeps the well-known kinds first and drops the others in order.
  std::string other_image;
};

inline std::vector<std::string> format_names(const ClipboardSnapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& e : snapshot.entries) names.push_back(e.format);
  return names;
}

template <class World>
class ClipboardContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!world_.available()) GTEST_SKIP() << world_.unavailable_reason();
  }
  World world_;
};

TYPED_TEST_SUITE_P(ClipboardContract);

// Every kind of content comes back, in the owner's order; what is no content, and the forms
// of the text the system makes again, are not kept.
TYPED_TEST_P(ClipboardContract,
             SnapshotKeepsEveryTargetInTheOwnersOrderAndRestoresEachByteForByte) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  std::vector<ClipboardEntry> kept{
      f.file_list,
      {f.native, binary_blob(70'000, 7)},
      f.image,
      {f.rtf, bytes_of("{\\rtf1\\ansi {\\b 보고서} draft}")},
  };
  kept.insert(kept.end(), f.also_kept.begin(), f.also_kept.end());
  std::vector<ClipboardEntry> offered = kept;
  offered.insert(offered.end(), f.never_content.begin(), f.never_content.end());
  offered.insert(offered.end(), f.rebuilt.begin(), f.rebuilt.end());
  const std::vector<ClipboardEntry> last{
      {f.html, bytes_of("<meta charset=utf-8><b>안녕</b> &amp; bye")},
      {f.text, f.encode_text("안녕 bye\n두 번째 줄")}};
  kept.insert(kept.end(), last.begin(), last.end());
  offered.insert(offered.end(), last.begin(), last.end());
  w.other_copies(offered);

  const ClipboardSnapshot snapshot = w.subject().take_snapshot();

  std::vector<std::string> expected;
  for (const auto& e : kept) expected.push_back(e.format);
  EXPECT_EQ(format_names(snapshot), expected);

  w.other_copies({{f.text, f.encode_text("copied in between")}});
  w.subject().restore_snapshot(snapshot);

  for (const auto& e : kept) EXPECT_EQ(w.other_reads(e.format), e.data) << e.format;
  for (const auto& e : f.never_content) {
    const bool marked =
        f.restores_out_of_history &&
        std::ranges::any_of(f.history_marks, [&](const auto& m) { return m.format == e.format; });
    if (!marked) {
      EXPECT_FALSE(w.other_reads(e.format).has_value()) << e.format << " came back";
    }
  }
  if (f.restores_out_of_history) {
    for (const auto& m : f.history_marks) EXPECT_EQ(w.other_reads(m.format), m.data) << m.format;
  }

  // Taken again, the marks a restore set are no content of the user's: not saved as such.
  EXPECT_EQ(format_names(w.subject().take_snapshot()), expected);
}

// The bound keeps the kinds every program reads before an application's own, and the other
// images, the same picture again in larger forms, give way first.
TYPED_TEST_P(ClipboardContract, TheBoundGivesWayFirstToTheOtherImagesThenToPrivateTargets) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  if (f.other_image.empty()) GTEST_SKIP() << "this system keeps the well-known kinds first";
  constexpr std::size_t kMiB = 1024 * 1024;
  w.other_copies({{f.other_image, binary_blob(12 * kMiB, 1)},
                  {f.native, binary_blob(10 * kMiB, 2)},
                  {f.image.format, binary_blob(10 * kMiB, 3)},
                  {f.text, f.encode_text("그림 설명")}});

  const ClipboardSnapshot snapshot = w.subject().take_snapshot();

  EXPECT_EQ(format_names(snapshot), (std::vector<std::string>{f.native, f.image.format, f.text}));
}

TYPED_TEST_P(ClipboardContract, TheSnapshotStopsAtThirtyMebibytes) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr std::size_t kBound = 30 * kMiB;
  struct Case {
    std::size_t text, html;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      // 20 MiB + 15 MiB: the HTML would pass the bound, so it and everything after it go.
      {20 * kMiB, 15 * kMiB, {f.text}},
      // Exactly 31,457,280 bytes in all is still inside; the one byte of rich text is not.
      {20 * kMiB, 10 * kMiB, {f.text, f.html}},
      // One byte over on the first format: nothing fits.
      {kBound + 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.text) + "+" + std::to_string(c.html));
    std::vector<ClipboardEntry> offered{{f.text, Bytes(c.text, 'a')}};
    if (c.html != 0) offered.push_back({f.html, Bytes(c.html, 'h')});
    offered.push_back({f.rtf, bytes_of("x")});
    w.other_copies(offered);
    const ClipboardSnapshot snapshot = w.subject().take_snapshot();
    EXPECT_EQ(format_names(snapshot), c.kept);
    std::size_t total = 0;
    for (const auto& e : snapshot.entries) total += e.data.size();
    EXPECT_LE(total, kBound);
    if (!snapshot.entries.empty()) {
      EXPECT_EQ(snapshot.entries[0].data.size(), c.text);
    }
  }
}

TYPED_TEST_P(ClipboardContract, AnEmptySnapshotRestoredLeavesTheClipboardEmpty) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  // Nothing at all, or nothing but what is no content: nothing to keep, whoever copies next.
  for (const auto& offered : {std::vector<ClipboardEntry>{}, f.never_content}) {
    for (const bool ours : {false, true}) {
      SCOPED_TRACE(std::string(offered.empty() ? "empty" : "no content") +
                   (ours ? ", our copy in between" : ", another's copy in between"));
      w.other_copies(offered);
      const ClipboardSnapshot snapshot = w.subject().take_snapshot();
      EXPECT_TRUE(snapshot.entries.empty());
      if (ours) {
        ASSERT_TRUE(w.subject().write_text("copied in between", false).written);
      } else {
        w.other_copies({{f.text, f.encode_text("copied in between")}});
      }

      w.subject().restore_snapshot(snapshot);

      EXPECT_FALSE(w.other_reads(f.text).has_value());
      for (const auto& e : f.never_content) EXPECT_FALSE(w.other_reads(e.format).has_value());
      EXPECT_FALSE(w.subject().read_text().has_value());
    }
  }
}

TYPED_TEST_P(ClipboardContract, ReadTextGivesWhatAnotherApplicationCopied) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  w.other_copies({{f.text, f.encode_text("  내일 회의 자료 😀\n")}});
  EXPECT_EQ(w.subject().read_text(), "  내일 회의 자료 😀\n");

  for (const ClipboardEntry& other : {ClipboardEntry{f.image.format, binary_blob(100, 6)},
                                      ClipboardEntry{f.html, bytes_of("<p>only html</p>")}}) {
    w.other_copies({other});
    EXPECT_FALSE(w.subject().read_text().has_value()) << other.format;
  }
}

// Programs older than UTF-8 offer their text as Latin-1 STRING only: it reads as text, and the
// snapshot keeps it in that form, so the program's own kind of text comes back.
TYPED_TEST_P(ClipboardContract, Latin1TextFromAnOlderProgramIsReadAndKept) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  if (!f.latin1_text) GTEST_SKIP() << "this system has no Latin-1 text of its own";
  const Bytes latin1{'c', 'a', 'f', 0xE9, ' ', 0xA9, ' ', 0xFF};
  w.other_copies({{*f.latin1_text, latin1}});

  EXPECT_EQ(w.subject().read_text(), "caf\u00e9 \u00a9 \u00ff");
  const ClipboardSnapshot snapshot = w.subject().take_snapshot();
  ASSERT_EQ(snapshot.entries.size(), 1u);
  EXPECT_EQ(snapshot.entries[0].format, *f.latin1_text);
  EXPECT_EQ(snapshot.entries[0].data, latin1);

  w.other_copies({{f.text, f.encode_text("the grab's copy")}});
  w.subject().restore_snapshot(snapshot);
  EXPECT_EQ(w.other_reads(*f.latin1_text), latin1);
}

TYPED_TEST_P(ClipboardContract, TheHistoryHintIsPresentOnlyWhenAsked) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  for (const bool exclude : {true, false}) {
    SCOPED_TRACE(exclude ? "excluded from history" : "plain");
    const auto result = w.subject().write_text("검토 부탁드립니다.", exclude);
    ASSERT_TRUE(result.written);
    EXPECT_EQ(w.other_reads(f.text), f.encode_text("검토 부탁드립니다."));
    for (const auto& mark : f.history_marks) {
      const auto read = w.other_reads(mark.format);
      if (exclude) {
        EXPECT_EQ(read, mark.data) << mark.format;
      } else {
        EXPECT_FALSE(read.has_value()) << mark.format;
      }
    }
    EXPECT_EQ(w.subject().read_text(), "검토 부탁드립니다.");
  }
}

TYPED_TEST_P(ClipboardContract, TheSequenceChangesOnEveryOwnerChangeOurWritesIncluded) {
  auto& w = this->world_;
  const ClipboardFormats f = w.formats();
  Clipboard& clipboard = w.subject();
  const auto s0 = clipboard.sequence();
  EXPECT_EQ(clipboard.sequence(), s0) << "no change, no new number";

  w.other_copies({{f.text, f.encode_text("a")}});
  const auto s1 = clipboard.sequence();
  EXPECT_NE(s1, s0);

  const auto written = clipboard.write_text("b", true);
  ASSERT_TRUE(written.written);
  EXPECT_NE(written.sequence, s1);
  EXPECT_EQ(clipboard.sequence(), written.sequence) << "the write's own change is already counted";

  clipboard.restore_snapshot({{{f.text, f.encode_text("c")}}});
  EXPECT_NE(clipboard.sequence(), written.sequence);
}

REGISTER_TYPED_TEST_SUITE_P(
    ClipboardContract, SnapshotKeepsEveryTargetInTheOwnersOrderAndRestoresEachByteForByte,
    TheBoundGivesWayFirstToTheOtherImagesThenToPrivateTargets, TheSnapshotStopsAtThirtyMebibytes,
    AnEmptySnapshotRestoredLeavesTheClipboardEmpty, ReadTextGivesWhatAnotherApplicationCopied,
    Latin1TextFromAnOlderProgramIsReadAndKept, TheHistoryHintIsPresentOnlyWhenAsked,
    TheSequenceChangesOnEveryOwnerChangeOurWritesIncluded);

}  // namespace corvane::testing
