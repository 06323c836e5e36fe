// One suite of clipboard rules, run against the fake primitives, the real Win32 ones (under Wine
// here) and the Win32 clipboard the program uses (its message window owning what it writes), so
// neither the fake the other tests lean on nor the program's own clipboard can drift from the
// rules.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "fake_clipboard_primitives.hpp"
#include "platform/clipboard_snapshot.hpp"
#include "platform/windows/clipboard_access.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/win32_clipboard.hpp"
#include "under_wine.hpp"

namespace corvane::win {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Records what was put on the clipboard, in order, on top of any primitives.
class RecordingPrimitives final : public ClipboardPrimitives {
 public:
  explicit RecordingPrimitives(ClipboardPrimitives& inner) : inner_(inner) {}
  bool open() override { return inner_.open(); }
  void close() override { inner_.close(); }
  bool is_available(ClipboardFormat format) override { return inner_.is_available(format); }
  std::optional<Bytes> read(ClipboardFormat format) override { return inner_.read(format); }
  bool set(ClipboardFormat format, std::span<const std::uint8_t> bytes) override {
    written.push_back({format, Bytes(bytes.begin(), bytes.end())});
    return inner_.set(format, bytes);
  }
  bool set_delayed(ClipboardFormat format) override {
    written.push_back({format, Bytes{}});  // placed without data
    return inner_.set_delayed(format);
  }
  void empty() override { inner_.empty(); }
  ClipboardFormat register_format(std::string_view name) override {
    return inner_.register_format(name);
  }
  std::uint32_t sequence_number() override { return inner_.sequence_number(); }
  ClipboardFormat next_format(ClipboardFormat format) override {
    return inner_.next_format(format);
  }
  std::string format_name(ClipboardFormat format) override { return inner_.format_name(format); }

  std::vector<std::pair<ClipboardFormat, Bytes>> written;

 private:
  ClipboardPrimitives& inner_;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual ClipboardPrimitives& primitives() = 0;
  virtual Clock& clock() = 0;
  // Another opener takes the clipboard now and gives it back after duration.
  virtual void hold_open_elsewhere(std::chrono::milliseconds duration) = 0;
  virtual void wait_until_released() = 0;

  // The clipboard's operations: the shared steps over the primitives, unless the backend is a
  // whole clipboard of its own.
  virtual ClipboardSnapshot snapshot() { return take_clipboard_snapshot(primitives(), clock()); }
  virtual bool restore(const ClipboardSnapshot& snapshot) {
    return restore_clipboard_snapshot(primitives(), clock(), snapshot);
  }
  virtual std::optional<std::string> read_text() {
    return read_clipboard_text(primitives(), clock());
  }
  virtual Clipboard::WriteResult write_text(std::string_view utf8, bool exclude_from_history) {
    return write_clipboard_text(primitives(), clock(), utf8, exclude_from_history);
  }
};

class FakeBackend final : public Backend {
 public:
  ClipboardPrimitives& primitives() override { return clipboard_; }
  Clock& clock() override { return clock_; }
  void hold_open_elsewhere(std::chrono::milliseconds duration) override {
    clipboard_.hold_elsewhere(duration);
    held_until_ = clock_.now() + duration;
  }
  void wait_until_released() override {
    if (clock_.now() < held_until_) {
      clock_.sleep_for(
          std::chrono::duration_cast<std::chrono::milliseconds>(held_until_ - clock_.now()));
    }
  }

 private:
  testing::FakeClock clock_;
  testing::FakeClipboardPrimitives clipboard_{clock_};
  std::chrono::steady_clock::time_point held_until_{};
};

class Win32Backend : public Backend {
 public:
  ~Win32Backend() override { wait_until_released(); }
  ClipboardPrimitives& primitives() override { return clipboard_; }
  Clock& clock() override { return system_clock(); }
  void hold_open_elsewhere(std::chrono::milliseconds duration) override {
    std::promise<void> held;
    std::future<void> is_held = held.get_future();
    holder_ = std::thread([duration, &held] {
      // Another program's window: Windows tells openers apart by thread, Wine by window.
      HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
      // Retried because the test thread may be just closing it; 2 s is far beyond that.
      for (int attempt = 0; attempt < 2000 && !OpenClipboard(window); ++attempt) Sleep(1);
      held.set_value();
      Sleep(static_cast<DWORD>(duration.count()));
      CloseClipboard();
      DestroyWindow(window);
    });
    is_held.wait();
  }
  void wait_until_released() override {
    if (holder_.joinable()) holder_.join();
  }

 private:
  Win32ClipboardPrimitives clipboard_;
  std::thread holder_;
};

// The program's Win32 clipboard, its message window on the test's thread; the test puts and
// reads back as another program would, through primitives of its own.
class Win32ClipboardBackend final : public Win32Backend {
 public:
  ClipboardSnapshot snapshot() override { return clipboard_.take_snapshot(); }
  // Whether it was rewritten: emptying and refilling moves the sequence number.
  bool restore(const ClipboardSnapshot& snapshot) override {
    const std::uint32_t before = primitives().sequence_number();
    clipboard_.restore_snapshot(snapshot);
    return primitives().sequence_number() != before;
  }
  std::optional<std::string> read_text() override { return clipboard_.read_text(); }
  Clipboard::WriteResult write_text(std::string_view utf8, bool exclude_from_history) override {
    return clipboard_.write_text(utf8, exclude_from_history);
  }

 private:
  static std::unique_ptr<MessageWindow> owner() {
    auto window = MessageWindow::create(L"com.corvane.test.clipboard-contract");
    EXPECT_TRUE(window.has_value()) << window.error();
    return window ? std::move(*window) : nullptr;
  }
  std::unique_ptr<MessageWindow> window_ = owner();
  Win32Clipboard clipboard_{*window_, system_clock()};
};

// The format id behind a snapshot key.
ClipboardFormat id_of(ClipboardPrimitives& clipboard, std::string_view key) {
  if (key == kHtmlFormatName || key == kRichTextFormatName) return clipboard.register_format(key);
  return static_cast<ClipboardFormat>(std::stoul(std::string(key)));
}

template <typename T>
class ClipboardContract : public ::testing::Test {
 protected:
  T backend;
  ClipboardPrimitives& clipboard = backend.primitives();
  Clock& clock = backend.clock();

  // Replaces the clipboard's content by these formats, as another program would.
  void put(const std::vector<std::pair<ClipboardFormat, Bytes>>& formats) {
    ASSERT_TRUE(open_clipboard_retrying(clipboard, clock));
    clipboard.empty();
    for (const auto& [format, data] : formats) ASSERT_TRUE(clipboard.set(format, data));
    clipboard.close();
  }
  std::optional<Bytes> read_back(ClipboardFormat format) {
    OpenClipboardScope scope(clipboard, clock);
    if (!scope.is_open()) return std::nullopt;
    return clipboard.read(format);
  }
  std::vector<std::string> keys(const ClipboardSnapshot& snapshot) {
    std::vector<std::string> result;
    for (const ClipboardEntry& entry : snapshot.entries) result.push_back(entry.format);
    return result;
  }
  ClipboardFormat html() { return clipboard.register_format(kHtmlFormatName); }
  ClipboardFormat rtf() { return clipboard.register_format(kRichTextFormatName); }
};

using Backends = ::testing::Types<FakeBackend, Win32Backend, Win32ClipboardBackend>;
class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, FakeBackend>) return "Fake";
    return std::is_same_v<T, Win32Backend> ? "Win32" : "Win32Clipboard";
  }
};
TYPED_TEST_SUITE(ClipboardContract, Backends, BackendNames);

// The steps of a write seen call by call, through primitives wrapped around the backend's: the
// backends that are primitives.
template <typename T>
class ClipboardWriteSteps : public ClipboardContract<T> {};
using PrimitiveBackends = ::testing::Types<FakeBackend, Win32Backend>;
TYPED_TEST_SUITE(ClipboardWriteSteps, PrimitiveBackends, BackendNames);

// Bytes of an application's own format: every value, zeros included.
Bytes testing_blob() {
  Bytes out(70'000);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return out;
}

Bytes dib_v5() {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = 1;
  header.bV5Height = 1;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_RGB;
  header.bV5SizeImage = 4;
  header.bV5CSType = LCS_sRGB;
  Bytes data(reinterpret_cast<const std::uint8_t*>(&header),
             reinterpret_cast<const std::uint8_t*>(&header) + sizeof(header));
  for (std::uint8_t b : {0x10, 0x20, 0x30, 0xFF}) data.push_back(b);
  return data;
}

Bytes dib() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = 1;
  header.biHeight = 1;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  Bytes data(reinterpret_cast<const std::uint8_t*>(&header),
             reinterpret_cast<const std::uint8_t*>(&header) + sizeof(header));
  for (std::uint8_t b : {0x40, 0x50, 0x60, 0xFF}) data.push_back(b);
  return data;
}

Bytes file_list() {
  DROPFILES header{};
  header.pFiles = sizeof(header);
  header.fWide = TRUE;
  Bytes data(reinterpret_cast<const std::uint8_t*>(&header),
             reinterpret_cast<const std::uint8_t*>(&header) + sizeof(header));
  for (wchar_t c : std::wstring_view(L"C:\\보고서.txt\0\0", 14)) {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return data;
}

// Every format that is plain memory comes back, registered ones included, in the order the
// program put them; Windows' own forms of the text are made again rather than kept, and the
// content put back is marked out of the clipboard history and the cloud clipboard, where the
// user's copy already is.
TYPED_TEST(ClipboardContract, SavesEveryMemoryFormatAndRestoresEachByteForByteOutOfHistory) {
  const Bytes text = encode_clipboard_text("회의 자료 보내 드립니다");
  const Bytes html = bytes_of("Version:0.9\r\nStartHTML:0\r\n<b>회의</b>");
  const Bytes rtf = bytes_of("{\\rtf1 meeting}");
  const Bytes native = testing_blob();
  const Bytes drop_effect{2, 0, 0, 0};  // a cut, as Explorer marks it
  const Bytes korean_locale{0x12, 0x04, 0, 0};
  const ClipboardFormat office = this->clipboard.register_format("Corvane Test Native");
  const ClipboardFormat effect = this->clipboard.register_format("Preferred DropEffect");
  this->put({{office, native},
             {kCfUnicodeText, text},
             {kCfText, bytes_of("meeting\0")},
             {kCfLocale, korean_locale},
             {this->html(), html},
             {effect, drop_effect},
             {this->rtf(), rtf},
             {kCfDibV5, dib_v5()},
             {kCfHdrop, file_list()}});

  const ClipboardSnapshot snapshot = this->backend.snapshot();
  EXPECT_EQ(this->keys(snapshot),
            (std::vector<std::string>{"Corvane Test Native", "13", "16", "HTML Format",
                                      "Preferred DropEffect", "Rich Text Format", "17", "15"}));

  this->backend.write_text("덮어쓴 글", true);
  ASSERT_TRUE(this->backend.restore(snapshot));

  EXPECT_EQ(this->read_back(office), native);
  EXPECT_EQ(this->read_back(kCfUnicodeText), text);
  EXPECT_EQ(this->read_back(kCfLocale), korean_locale);
  EXPECT_EQ(this->read_back(this->html()), html);
  EXPECT_EQ(this->read_back(effect), drop_effect);
  EXPECT_EQ(this->read_back(this->rtf()), rtf);
  EXPECT_EQ(this->read_back(kCfDibV5), dib_v5());
  EXPECT_EQ(this->read_back(kCfHdrop), file_list());
  EXPECT_EQ(this->read_back(
                this->clipboard.register_format("ExcludeClipboardContentFromMonitorProcessing")),
            Bytes{0});
  EXPECT_EQ(this->read_back(this->clipboard.register_format("CanIncludeInClipboardHistory")),
            (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(this->read_back(this->clipboard.register_format("CanUploadToCloudClipboard")),
            (Bytes{0, 0, 0, 0}));

  // Taken again, the marks are no content of the user's: they are not saved as such.
  const ClipboardSnapshot again = this->backend.snapshot();
  EXPECT_EQ(this->keys(again), this->keys(snapshot));
}

TYPED_TEST(ClipboardContract, PrefersDibV5OverDib) {
  this->put({{kCfDib, dib()}, {kCfDibV5, dib_v5()}});
  const ClipboardSnapshot snapshot = this->backend.snapshot();
  EXPECT_EQ(this->keys(snapshot), std::vector<std::string>{"17"});
}

TYPED_TEST(ClipboardContract, BoundsTheSnapshotAtThirtyMebibytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    const char* name;
    std::size_t text, html;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      // The HTML pushes the total past the bound: it and everything after it are dropped.
      {"20 MiB text + 15 MiB HTML", 20 * kMiB, 15 * kMiB, {"13"}},
      {"exactly 31,457,280 bytes", 20 * kMiB, 10 * kMiB, {"13", "HTML Format"}},
      {"one byte over on the first format", kSnapshotByteLimit + 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<ClipboardFormat, Bytes>> formats{{kCfUnicodeText, Bytes(c.text, 'a')}};
    if (c.html != 0) formats.push_back({this->html(), Bytes(c.html, 'h')});
    formats.push_back({this->rtf(), bytes_of("{\\rtf1 x}")});
    this->put(formats);
    const ClipboardSnapshot snapshot = this->backend.snapshot();
    EXPECT_EQ(this->keys(snapshot), c.kept);
    std::size_t total = 0;
    for (const ClipboardEntry& entry : snapshot.entries) total += entry.data.size();
    EXPECT_LE(total, kSnapshotByteLimit);
    if (!snapshot.entries.empty()) EXPECT_EQ(snapshot.entries[0].data.size(), c.text);
  }
}

TYPED_TEST(ClipboardContract, EmptyOrForeignClipboardIsRestoredEmpty) {
  // Marks and OLE's notes about its former owner are no content.
  const ClipboardFormat mark = this->clipboard.register_format("CanIncludeInClipboardHistory");
  const ClipboardFormat ole = this->clipboard.register_format("Ole Private Data");
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "only marks and notes" : "empty");
    if (foreign) {
      this->put({{mark, Bytes{0, 0, 0, 0}}, {ole, bytes_of("owner's notes")}});
    } else {
      this->put({});
    }
    const ClipboardSnapshot snapshot = this->backend.snapshot();
    EXPECT_TRUE(snapshot.entries.empty());
    this->backend.write_text("copied meanwhile", false);
    ASSERT_TRUE(this->backend.restore(snapshot));
    EXPECT_FALSE(this->clipboard.is_available(kCfUnicodeText));
    EXPECT_FALSE(this->clipboard.is_available(mark));
    EXPECT_FALSE(this->clipboard.is_available(ole));
  }
}

TYPED_TEST(ClipboardContract, ClipboardHeldElsewhereDegradesEveryOperation) {
  using namespace std::chrono_literals;
  const Bytes before = encode_clipboard_text("사용자의 클립보드");
  this->put({{kCfUnicodeText, before}});

  // Longer than the 10 x 20 ms retry window.
  this->backend.hold_open_elsewhere(300ms);
  EXPECT_TRUE(this->backend.snapshot().entries.empty());
  this->backend.wait_until_released();

  this->backend.hold_open_elsewhere(300ms);
  EXPECT_EQ(this->backend.read_text(), std::nullopt);
  this->backend.wait_until_released();

  this->backend.hold_open_elsewhere(300ms);
  const Clipboard::WriteResult write = this->backend.write_text("못 쓴 글", false);
  EXPECT_FALSE(write.written);
  this->backend.wait_until_released();

  this->backend.hold_open_elsewhere(300ms);
  EXPECT_FALSE(this->backend.restore(ClipboardSnapshot{}));
  this->backend.wait_until_released();

  EXPECT_EQ(this->read_back(kCfUnicodeText), before);
  EXPECT_EQ(this->backend.read_text(), "사용자의 클립보드");
}

// Refuses the next placement of the text, as SetClipboardData may after EmptyClipboard; every
// other call goes through.
class TextRefusingPrimitives final : public ClipboardPrimitives {
 public:
  explicit TextRefusingPrimitives(ClipboardPrimitives& inner) : inner_(inner) {}
  bool open() override { return inner_.open(); }
  void close() override { inner_.close(); }
  bool is_available(ClipboardFormat format) override { return inner_.is_available(format); }
  std::optional<Bytes> read(ClipboardFormat format) override { return inner_.read(format); }
  bool set(ClipboardFormat format, std::span<const std::uint8_t> bytes) override {
    if (format == kCfUnicodeText && refuse()) return false;
    return inner_.set(format, bytes);
  }
  bool set_delayed(ClipboardFormat format) override {
    if (format == kCfUnicodeText && refuse()) return false;
    return inner_.set_delayed(format);
  }
  void empty() override { inner_.empty(); }
  ClipboardFormat register_format(std::string_view name) override {
    return inner_.register_format(name);
  }
  std::uint32_t sequence_number() override { return inner_.sequence_number(); }
  ClipboardFormat next_format(ClipboardFormat format) override {
    return inner_.next_format(format);
  }
  std::string format_name(ClipboardFormat format) override { return inner_.format_name(format); }

 private:
  bool refuse() { return std::exchange(refusing_, false); }
  ClipboardPrimitives& inner_;
  bool refusing_ = true;
};

TYPED_TEST(ClipboardWriteSteps, AWriteThatFailsAfterEmptyingPutsTheUserContentBack) {
  const Bytes text = encode_clipboard_text("사용자의 클립보드");
  const Bytes html = bytes_of("Version:0.9\r\n<i>사용자</i>");
  struct Case {
    const char* name;
    bool exclude_from_history;
    TextPlacement placement;
  };
  for (const Case& c : {Case{"a copy", false, TextPlacement::Immediate},
                        Case{"a paste", true, TextPlacement::Immediate},
                        Case{"a paste rendered late", true, TextPlacement::Delayed}}) {
    SCOPED_TRACE(c.name);
    this->put({{kCfUnicodeText, text}, {this->html(), html}, {kCfDibV5, dib_v5()}});
    TextRefusingPrimitives refusing(this->clipboard);
    const Clipboard::WriteResult result = write_clipboard_text(refusing, this->clock, "못 붙인 글",
                                                               c.exclude_from_history, c.placement);

    EXPECT_FALSE(result.written);
    EXPECT_EQ(this->read_back(kCfUnicodeText), text);
    EXPECT_EQ(this->read_back(this->html()), html);
    EXPECT_EQ(this->read_back(kCfDibV5), dib_v5());
    // Put back as every restore is: out of the history, where the user's copy already is.
    EXPECT_EQ(this->read_back(this->clipboard.register_format("CanIncludeInClipboardHistory")),
              (Bytes{0, 0, 0, 0}));
  }
}

TYPED_TEST(ClipboardWriteSteps, WritesOneFormatOrFourWithHistoryExclusion) {
  const Bytes zero_dword{0, 0, 0, 0};
  for (bool exclude : {false, true}) {
    SCOPED_TRACE(exclude ? "excluded from history" : "plain");
    RecordingPrimitives recording(this->clipboard);
    const std::uint32_t before = this->clipboard.sequence_number();
    const Clipboard::WriteResult result =
        write_clipboard_text(recording, this->clock, "정중한 답장", exclude);

    EXPECT_TRUE(result.written);
    EXPECT_NE(result.sequence, before);
    EXPECT_EQ(result.sequence, this->clipboard.sequence_number());

    std::vector<std::pair<ClipboardFormat, Bytes>> expected{
        {kCfUnicodeText, encode_clipboard_text("정중한 답장")}};
    if (exclude) {
      expected.push_back(
          {this->clipboard.register_format("ExcludeClipboardContentFromMonitorProcessing"),
           Bytes{0}});
      expected.push_back(
          {this->clipboard.register_format("CanIncludeInClipboardHistory"), zero_dword});
      expected.push_back(
          {this->clipboard.register_format("CanUploadToCloudClipboard"), zero_dword});
    }
    EXPECT_EQ(recording.written, expected);
    for (std::size_t i = 1; i < expected.size(); ++i) {
      EXPECT_EQ(this->read_back(expected[i].first), expected[i].second);
    }
    EXPECT_EQ(this->backend.read_text(), "정중한 답장");
  }
}

TYPED_TEST(ClipboardContract, EmptyTextIsWrittenAsTwoZeroBytes) {
  ASSERT_TRUE(this->backend.write_text("", false).written);
  EXPECT_EQ(this->read_back(kCfUnicodeText), (Bytes{0, 0}));
  EXPECT_EQ(this->backend.read_text(), "");
}

TYPED_TEST(ClipboardContract, ReadsTextAsLittleEndianUtf16) {
  struct Case {
    const char* name;
    Bytes data;
    std::string text;
    // Wine zero-terminates CF_UNICODETEXT data itself, overwriting the last unit of text
    // that has no terminator; Windows hands the block over as it was set.
    bool unterminated = false;
  };
  const Case cases[] = {
      {"terminated", {'h', 0, 'i', 0, 0, 0}, "hi"},
      {"no terminator", {'h', 0, 'i', 0}, "hi", true},
      {"odd length: the last byte is ignored", {'h', 0, 'i', 0, 'x'}, "hi"},
      {"a zero unit in the middle ends the text", {'a', 0, 0, 0, 'b', 0, 0, 0}, "a"},
      {"Hangul", {0x00, 0xAC, 0x98, 0xB0, 0, 0}, "가나"},
      {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}, "\xF0\x9F\x98\x80"},
      {"unpaired high surrogate",
       {0x3D, 0xD8, 'a', 0, 0, 0},
       "\xEF\xBF\xBD"
       "a"},
      {"unpaired low surrogate at the end", {'a', 0, 0x00, 0xDE}, "a\xEF\xBF\xBD", true},
      {"unpaired low surrogate", {'a', 0, 0x00, 0xDE, 0, 0}, "a\xEF\xBF\xBD"},
  };
  const bool wine = !std::is_same_v<TypeParam, FakeBackend> && testing::running_under_wine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unterminated && wine) continue;
    this->put({{kCfUnicodeText, c.data}});
    EXPECT_EQ(this->backend.read_text(), c.text);
  }
}

TYPED_TEST(ClipboardContract, NoTextOnTheClipboardReadsAsNothing) {
  this->put({{this->html(), bytes_of("<p>only html</p>")}});
  EXPECT_EQ(this->backend.read_text(), std::nullopt);
}

// An owner that takes 400 ms to render each format: the five are read whatever they cost, the
// others only until the snapshot has taken its budget, in the clipboard's order.
TEST(ClipboardSnapshot, FormatsBeyondTheFiveStopOnceTheBudgetIsSpent) {
  using namespace std::chrono_literals;
  testing::FakeClock clock;
  testing::FakeClipboardPrimitives inner(clock);
  class SlowOwner final : public ClipboardPrimitives {
   public:
    SlowOwner(ClipboardPrimitives& inner, testing::FakeClock& clock)
        : inner_(inner), clock_(clock) {}
    bool open() override { return inner_.open(); }
    void close() override { inner_.close(); }
    bool is_available(ClipboardFormat f) override { return inner_.is_available(f); }
    std::optional<Bytes> read(ClipboardFormat f) override {
      clock_.advance(400ms);
      return inner_.read(f);
    }
    bool set(ClipboardFormat f, std::span<const std::uint8_t> b) override {
      return inner_.set(f, b);
    }
    bool set_delayed(ClipboardFormat f) override { return inner_.set_delayed(f); }
    void empty() override { inner_.empty(); }
    ClipboardFormat register_format(std::string_view n) override {
      return inner_.register_format(n);
    }
    std::uint32_t sequence_number() override { return inner_.sequence_number(); }
    ClipboardFormat next_format(ClipboardFormat f) override { return inner_.next_format(f); }
    std::string format_name(ClipboardFormat f) override { return inner_.format_name(f); }

   private:
    ClipboardPrimitives& inner_;
    testing::FakeClock& clock_;
  } slow(inner, clock);
  ASSERT_TRUE(inner.open());
  std::vector<std::string> others;
  for (int i = 0; i < 6; ++i) {
    others.push_back("Corvane Slow " + std::to_string(i));
    inner.set(inner.register_format(others.back()), bytes_of("x"));
  }
  inner.set(kCfUnicodeText, encode_clipboard_text("본문"));
  inner.set(inner.register_format(kHtmlFormatName), bytes_of("<b>본문</b>"));
  inner.close();

  const ClipboardSnapshot snapshot = take_clipboard_snapshot(slow, clock);

  // 800 ms for the two of the five, then 400 ms a format until past 1,500 ms: two others.
  std::vector<std::string> keys;
  for (const ClipboardEntry& entry : snapshot.entries) keys.push_back(entry.format);
  EXPECT_EQ(keys, (std::vector<std::string>{others[0], others[1], "13", "HTML Format"}));
}

// The fake alone can count the waits: ten attempts, each followed by 20 ms.
TEST(ClipboardOpening, GivesUpAfterTenAttemptsAndTwoHundredMilliseconds) {
  using namespace std::chrono_literals;
  testing::FakeClock clock;
  testing::FakeClipboardPrimitives clipboard(clock);
  struct Case {
    std::chrono::milliseconds held;
    bool opens;
    std::chrono::milliseconds waited;
  };
  for (const Case& c : {Case{0ms, true, 0ms}, Case{50ms, true, 60ms}, Case{180ms, true, 180ms},
                        Case{200ms, false, 200ms}, Case{300ms, false, 200ms}}) {
    SCOPED_TRACE(c.held.count());
    clipboard.hold_elsewhere(c.held);
    const auto start = clock.now();
    EXPECT_EQ(open_clipboard_retrying(clipboard, clock), c.opens);
    EXPECT_EQ(clock.now() - start, c.waited);
    if (c.opens) clipboard.close();
    clock.sleep_for(1s);
  }
}

}  // namespace
}  // namespace corvane::win
