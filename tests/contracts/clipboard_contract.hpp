// One contract for every Clipboard: the fake used by the grab and paste tests and the real
// X11 clipboard run the same cases, so the fake cannot drift from the real thing. Each
// implementation supplies a world: the clipboard under test plus another application on the
// same desktop that copies and pastes.
#pragma once

#include <gtest/gtest.h>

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

template <class World>
class ClipboardContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!world_.available()) GTEST_SKIP() << world_.unavailable_reason();
  }
  World world_;
};

TYPED_TEST_SUITE_P(ClipboardContract);

TYPED_TEST_P(ClipboardContract,
             SnapshotKeepsEveryTargetInTheOwnersOrderAndRestoresEachByteForByte) {
  auto& w = this->world_;
  const std::vector<ClipboardEntry> offered{
      {"text/uri-list", bytes_of("file:///home/user/%EB%B3%B4%EA%B3%A0%EC%84%9C.txt\r\n")},
      {"application/x-private-editor-state", binary_blob(300, 7)},
      // Past one INCR chunk, so both directions of an incremental transfer are on the way.
      {"image/png", binary_blob(3'000'000, 3)},
      {"text/rtf", bytes_of("{\\rtf1\\ansi {\\b 보고서} draft}")},
      {"image/bmp", binary_blob(500, 9)},
      // A side effect of the selection protocol, no content: never asked for, never kept.
      {"DELETE", bytes_of("not content")},
      {"text/html", bytes_of("<meta charset=utf-8><b>안녕</b> &amp; bye")},
      {"UTF8_STRING", bytes_of("안녕 bye\n두 번째 줄")},
  };
  w.other_copies(offered);

  const ClipboardSnapshot snapshot = w.subject().take_snapshot();

  std::vector<std::string> formats;
  for (const auto& e : snapshot.entries) formats.push_back(e.format);
  EXPECT_EQ(formats, (std::vector<std::string>{
                         "text/uri-list", "application/x-private-editor-state", "image/png",
                         "text/rtf", "image/bmp", "text/html", "UTF8_STRING"}));

  w.other_copies({{"UTF8_STRING", bytes_of("copied in between")}});
  w.subject().restore_snapshot(snapshot);

  for (const auto& e : offered) {
    auto read = w.other_reads(e.format);
    if (e.format == "DELETE") {
      EXPECT_FALSE(read.has_value()) << "the protocol's own target came back";
      continue;
    }
    ASSERT_TRUE(read.has_value()) << e.format;
    EXPECT_EQ(*read, e.data) << e.format;
  }
}

// The bound keeps the kinds every program reads before an application's own, and the other
// images, the same picture again in larger forms, give way first.
TYPED_TEST_P(ClipboardContract, TheBoundGivesWayFirstToTheOtherImagesThenToPrivateTargets) {
  auto& w = this->world_;
  constexpr std::size_t kMiB = 1024 * 1024;
  w.other_copies({{"image/bmp", binary_blob(12 * kMiB, 1)},
                  {"application/x-office-native", binary_blob(10 * kMiB, 2)},
                  {"image/png", binary_blob(10 * kMiB, 3)},
                  {"UTF8_STRING", bytes_of("그림 설명")}});

  const ClipboardSnapshot snapshot = w.subject().take_snapshot();

  std::vector<std::string> formats;
  for (const auto& e : snapshot.entries) formats.push_back(e.format);
  EXPECT_EQ(formats,
            (std::vector<std::string>{"application/x-office-native", "image/png", "UTF8_STRING"}));
}

TYPED_TEST_P(ClipboardContract, TheSnapshotStopsAtThirtyMebibytes) {
  auto& w = this->world_;
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    std::size_t text, html;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      // 20 MiB + 15 MiB: the HTML would pass the bound, so it and everything after it go.
      {20 * kMiB, 15 * kMiB, {"UTF8_STRING"}},
      // Exactly 31,457,280 bytes in all is still inside; the one byte of rich text is not.
      {20 * kMiB, 10 * kMiB, {"UTF8_STRING", "text/html"}},
  };
  for (const Case& c : cases) {
    w.other_copies({{"UTF8_STRING", binary_blob(c.text, 4)},
                    {"text/html", binary_blob(c.html, 5)},
                    {"text/rtf", bytes_of("x")}});
    const ClipboardSnapshot snapshot = w.subject().take_snapshot();
    std::vector<std::string> formats;
    std::size_t total = 0;
    for (const auto& e : snapshot.entries) {
      formats.push_back(e.format);
      total += e.data.size();
    }
    EXPECT_EQ(formats, c.kept) << c.text << "+" << c.html;
    EXPECT_LE(total, 31'457'280u);
  }
}

TYPED_TEST_P(ClipboardContract, AnEmptySnapshotRestoredLeavesTheClipboardEmpty) {
  auto& w = this->world_;
  // Nothing but the protocol's own targets: nothing to keep.
  w.other_copies({{"DELETE", bytes_of("side effect")}, {"SAVE_TARGETS", bytes_of("x")}});
  const ClipboardSnapshot snapshot = w.subject().take_snapshot();
  EXPECT_TRUE(snapshot.entries.empty());
  w.other_copies({{"UTF8_STRING", bytes_of("copied in between")}});

  w.subject().restore_snapshot(snapshot);

  EXPECT_FALSE(w.other_reads("UTF8_STRING").has_value());
  EXPECT_FALSE(w.other_reads("DELETE").has_value());
  EXPECT_FALSE(w.subject().read_text().has_value());
}

TYPED_TEST_P(ClipboardContract, ReadTextGivesWhatAnotherApplicationCopied) {
  auto& w = this->world_;
  w.other_copies({{"UTF8_STRING", bytes_of("  내일 회의 자료 😀\n")}});
  EXPECT_EQ(w.subject().read_text(), "  내일 회의 자료 😀\n");

  w.other_copies({{"image/png", binary_blob(100, 6)}});
  EXPECT_FALSE(w.subject().read_text().has_value());
}

// Programs older than UTF-8 offer their text as Latin-1 STRING only: it reads as text, and the
// snapshot keeps it in that form, so the program's own kind of text comes back.
TYPED_TEST_P(ClipboardContract, Latin1TextFromAnOlderProgramIsReadAndKept) {
  auto& w = this->world_;
  const Bytes latin1{'c', 'a', 'f', 0xE9, ' ', 0xA9, ' ', 0xFF};
  w.other_copies({{"STRING", latin1}});

  EXPECT_EQ(w.subject().read_text(), "caf\u00e9 \u00a9 \u00ff");
  const ClipboardSnapshot snapshot = w.subject().take_snapshot();
  ASSERT_EQ(snapshot.entries.size(), 1u);
  EXPECT_EQ(snapshot.entries[0].format, "STRING");
  EXPECT_EQ(snapshot.entries[0].data, latin1);

  w.other_copies({{"UTF8_STRING", bytes_of("the grab's copy")}});
  w.subject().restore_snapshot(snapshot);
  EXPECT_EQ(w.other_reads("STRING"), latin1);
}

TYPED_TEST_P(ClipboardContract, TheHistoryHintIsPresentOnlyWhenAsked) {
  auto& w = this->world_;
  for (const bool exclude : {true, false}) {
    const auto result = w.subject().write_text("검토 부탁드립니다.", exclude);
    ASSERT_TRUE(result.written);
    EXPECT_EQ(w.other_reads("UTF8_STRING"), bytes_of("검토 부탁드립니다.")) << exclude;
    const auto hint = w.other_reads("x-kde-passwordManagerHint");
    if (exclude) {
      EXPECT_EQ(hint, bytes_of("secret"));
    } else {
      EXPECT_FALSE(hint.has_value());
    }
  }
}

TYPED_TEST_P(ClipboardContract, TheSequenceChangesOnEveryOwnerChangeOurWritesIncluded) {
  auto& w = this->world_;
  Clipboard& clipboard = w.subject();
  const auto s0 = clipboard.sequence();
  EXPECT_EQ(clipboard.sequence(), s0) << "no change, no new number";

  w.other_copies({{"UTF8_STRING", bytes_of("a")}});
  const auto s1 = clipboard.sequence();
  EXPECT_NE(s1, s0);

  const auto written = clipboard.write_text("b", true);
  ASSERT_TRUE(written.written);
  EXPECT_NE(written.sequence, s1);
  EXPECT_EQ(clipboard.sequence(), written.sequence) << "the write's own change is already counted";

  clipboard.restore_snapshot({{{"UTF8_STRING", bytes_of("c")}}});
  EXPECT_NE(clipboard.sequence(), written.sequence);
}

REGISTER_TYPED_TEST_SUITE_P(
    ClipboardContract, SnapshotKeepsEveryTargetInTheOwnersOrderAndRestoresEachByteForByte,
    TheBoundGivesWayFirstToTheOtherImagesThenToPrivateTargets, TheSnapshotStopsAtThirtyMebibytes,
    AnEmptySnapshotRestoredLeavesTheClipboardEmpty, ReadTextGivesWhatAnotherApplicationCopied,
    Latin1TextFromAnOlderProgramIsReadAndKept, TheHistoryHintIsPresentOnlyWhenAsked,
    TheSequenceChangesOnEveryOwnerChangeOurWritesIncluded);

}  // namespace corvane::testing
