// The clipboard contract every clipboard passes (tests/contracts), run here with Windows' names
// for each kind of content against the fake primitives, the real Win32 ones (under Wine here)
// and the Win32 clipboard the program uses (its message window owning what it writes); beside
// it, the rules only Windows has, over the same three, so neither the fake the other tests lean
// on nor the program's own clipboard can drift from them.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "clipboard_contract.hpp"
#include "fake_clipboard_primitives.hpp"
#include "platform/clipboard_snapshot.hpp"
#include "platform/windows/clipboard_access.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/win32_clipboard.hpp"
#include "under_wine.hpp"

namespace corvane::win {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without adding a terminator, so each format holds exactly the bytes of its
// literal.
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

  // Kept in call order, since the tests compare the whole list and a changed order of placement
  // fails them.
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
  // Has to follow each hold before the next one starts, and before content is put or read back
  // with the expectation that it opens.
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
  virtual std::uint64_t sequence() { return primitives().sequence_number(); }
};

// Runs on fake time: a hold is a deadline on the fake clock, so no thread is needed and the held
// cases cost no real waiting.
class FakeBackend final : public Backend {
 public:
  ClipboardPrimitives& primitives() override { return clipboard_; }
  Clock& clock() override { return clock_; }
  void hold_open_elsewhere(std::chrono::milliseconds duration) override {
    clipboard_.hold_elsewhere(duration);
    held_until_ = clock_.now() + duration;
  }
  void wait_until_released() override {
    // Retries may already have moved the clock. After a 300 ms hold and 200 ms of failed attempts,
    // 100 ms are left to sleep; past the deadline there is nothing to do, and the difference would
    // be negative.
    if (clock_.now() < held_until_) {
      clock_.sleep_for(
          std::chrono::duration_cast<std::chrono::milliseconds>(held_until_ - clock_.now()));
    }
  }

 private:
  testing::FakeClock clock_;
  // Built from clock_, so it has to stay declared after it.
  testing::FakeClipboardPrimitives clipboard_{clock_};
  std::chrono::steady_clock::time_point held_until_{};
};

class Win32Backend : public Backend {
 public:
  // A test can end with the holder still running, when an ASSERT returns early, and destroying a
  // joinable std::thread terminates the process.
  ~Win32Backend() override { wait_until_released(); }
  ClipboardPrimitives& primitives() override { return clipboard_; }
  Clock& clock() override { return system_clock(); }
  void hold_open_elsewhere(std::chrono::milliseconds duration) override {
    std::promise<void> held;
    std::future<void> is_held = held.get_future();
    // The whole hold lives on one thread because Windows expects the thread that opened the
    // clipboard to close it. The duration is copied, as the thread goes on after this function
    // returns. Assigning over a thread that is still joinable would terminate the process, so the
    // previous hold must have been waited for.
    holder_ = std::thread([duration, &held] {
      // Another program's window: Windows tells openers apart by thread, Wine by window.
      HWND window = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
      // Retried because the test thread may be just closing it; 2 s is far beyond that.
      for (int attempt = 0; attempt < 2000 && !OpenClipboard(window); ++attempt) Sleep(1);
      // Wakes the caller before the sleep, so the operation under test starts at about the
      // beginning of the hold instead of racing the thread's start.
      held.set_value();
      Sleep(static_cast<DWORD>(duration.count()));
      CloseClipboard();
      DestroyWindow(window);
    });
    is_held.wait();
  }
  void wait_until_released() override {
    // Joining also covers the closing of the clipboard and the end of the window. Without a hold,
    // or on a second call, the thread is not joinable and this returns at once.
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
  std::uint64_t sequence() override { return clipboard_.sequence(); }

 private:
  // Static because it runs as a member initializer, before the object is complete. It reports with
  // EXPECT since a GoogleTest ASSERT cannot be used in a function that returns a value.
  static std::unique_ptr<MessageWindow> owner() {
    auto window = MessageWindow::create(L"com.corvane.test.clipboard-contract");
    EXPECT_TRUE(window.has_value()) << window.error();
    return window ? std::move(*window) : nullptr;
  }
  // Declared before clipboard_, which is built on this window and so is also destroyed before it.
  std::unique_ptr<MessageWindow> window_ = owner();
  Win32Clipboard clipboard_{*window_, system_clock()};
};

// The format id behind a snapshot key: a standard format's number, else a registered name.
ClipboardFormat id_of(ClipboardPrimitives& clipboard, std::string_view key) {
  if (!key.empty() && std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; }))
    return static_cast<ClipboardFormat>(std::stoul(std::string(key)));
  return clipboard.register_format(key);
}

template <typename T>
class Win32ClipboardRules : public ::testing::Test {
 protected:
  T backend;
  // Refers into backend, as clock does, so backend has to be declared first.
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
};

using Backends = ::testing::Types<FakeBackend, Win32Backend, Win32ClipboardBackend>;
class BackendNames {
 public:
  // GoogleTest calls this for each type in the list to name its suite.
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, FakeBackend>) return "Fake";
    // The comparison is for the exact type, so Win32ClipboardBackend gets its own name although it
    // derives from Win32Backend.
    return std::is_same_v<T, Win32Backend> ? "Win32" : "Win32Clipboard";
  }
};
TYPED_TEST_SUITE(Win32ClipboardRules, Backends, BackendNames);

// The steps of a write seen call by call, through primitives wrapped around the backend's: the
// backends that are primitives.
template <typename T>
class ClipboardWriteSteps : public Win32ClipboardRules<T> {};
using PrimitiveBackends = ::testing::Types<FakeBackend, Win32Backend>;
TYPED_TEST_SUITE(ClipboardWriteSteps, PrimitiveBackends, BackendNames);

// A one-pixel image, 128 bytes long: a 124-byte header and one 32-bit pixel. Fields not set here
// stay zero through the initializer, so two calls give equal bytes and the tests can compare with
// a fresh copy.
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

// The older form of the same kind of image, 44 bytes: a 40-byte header and one pixel. Its pixel
// differs from the one in dib_v5. The image size may stay zero for BI_RGB.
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
  // The offset from the start of the block to the names, which follow the header directly.
  header.pFiles = sizeof(header);
  // Says that the names are UTF-16; otherwise a reader would take them for the ANSI code page.
  header.fWide = TRUE;
  Bytes data(reinterpret_cast<const std::uint8_t*>(&header),
             reinterpret_cast<const std::uint8_t*>(&header) + sizeof(header));
  for (wchar_t c : std::wstring_view(L"C:\\보고서.txt\0\0", 14)) {
    // Low byte first, as UTF-16 lies in memory on Windows: the unit 0xBCF4 becomes F4, BC.
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return data;
}

// The shared contract's world: a backend's clipboard under test, and the test putting and
// reading back through the backend's primitives as another program would.
template <typename B>
class Win32World {
 public:
  bool available() const { return true; }
  std::string unavailable_reason() const { return {}; }
  Clipboard& subject() { return subject_; }

  // Windows' names: standard formats by number, the others by their registered names.
  corvane::testing::ClipboardFormats formats() const {
    const Bytes zero_dword{0, 0, 0, 0};
    return {
        .text = "13",
        .encode_text = encode_clipboard_text,
        .html = std::string(kHtmlFormatName),
        .rtf = std::string(kRichTextFormatName),
        .image = {"17", dib_v5()},
        .file_list = {"15", file_list()},
        .native = "Corvane Test Native",
        .also_kept = {{"Preferred DropEffect", {2, 0, 0, 0}},  // a cut, as Explorer marks it
                      {"16", {0x12, 0x04, 0, 0}}},             // the text's locale: Korean
        // OLE's notes about its former owner, and a history mark another program set.
        .never_content = {{"Ole Private Data", bytes_of("owner's notes")},
                          {"CanIncludeInClipboardHistory", zero_dword}},
        .rebuilt = {{"1", bytes_of(std::string_view("meeting\0", 8))}},
        .history_marks = {{"ExcludeClipboardContentFromMonitorProcessing", Bytes{0}},
                          {"CanIncludeInClipboardHistory", zero_dword},
                          {"CanUploadToCloudClipboard", zero_dword}},
        .restores_out_of_history = true,
        .latin1_text = std::nullopt,
        .other_image = {},
    };
  }

  void other_copies(const std::vector<ClipboardEntry>& entries) {
    ClipboardPrimitives& clipboard = backend_.primitives();
    ASSERT_TRUE(open_clipboard_retrying(clipboard, backend_.clock()));
    clipboard.empty();
    bool placed = true;
    for (const ClipboardEntry& e : entries) {
      placed = clipboard.set(id_of(clipboard, e.format), e.data) && placed;
    }
    clipboard.close();
    ASSERT_TRUE(placed);
  }
  std::optional<Bytes> other_reads(const std::string& key) {
    ClipboardPrimitives& clipboard = backend_.primitives();
    OpenClipboardScope scope(clipboard, backend_.clock());
    if (!scope.is_open()) return std::nullopt;
    return clipboard.read(id_of(clipboard, key));
  }

 private:
  // The backend's operations as the Clipboard the rest of the program sees.
  class Subject final : public Clipboard {
   public:
    explicit Subject(Backend& backend) : backend_(backend) {}
    ClipboardSnapshot take_snapshot() override { return backend_.snapshot(); }
    void restore_snapshot(const ClipboardSnapshot& snapshot) override {
      backend_.restore(snapshot);
    }
    std::optional<std::string> read_text() override { return backend_.read_text(); }
    WriteResult write_text(std::string_view utf8, bool exclude_from_history) override {
      return backend_.write_text(utf8, exclude_from_history);
    }
    std::uint64_t sequence() override { return backend_.sequence(); }
    unsigned text_reads(std::uint64_t) override { return 0; }
    HeldSelection read_selection_held_by(WindowHandle) override { return {}; }
    Clipboard* primary_selection() override { return nullptr; }

   private:
    Backend& backend_;
  };
  B backend_;
  Subject subject_{backend_};
};

TYPED_TEST(Win32ClipboardRules, PrefersDibV5OverDib) {
  this->put({{kCfDib, dib()}, {kCfDibV5, dib_v5()}});
  const ClipboardSnapshot snapshot = this->backend.snapshot();
  EXPECT_EQ(this->keys(snapshot), std::vector<std::string>{"17"});
}

TYPED_TEST(Win32ClipboardRules, ClipboardHeldElsewhereDegradesEveryOperation) {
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
  // Returns true on the first call and false from then on. The first text placement fails, and the
  // later one that puts the user's text back succeeds.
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
    // Starts with an empty record in each round, so the comparison below sees the calls of one
    // write only.
    RecordingPrimitives recording(this->clipboard);
    const std::uint32_t before = this->clipboard.sequence_number();
    const Clipboard::WriteResult result =
        write_clipboard_text(recording, this->clock, "정중한 답장", exclude);

    EXPECT_TRUE(result.written);
    EXPECT_NE(result.sequence, before);
    // The reported number has to be the one in force after the write has finished. A caller
    // compares it later to tell whether somebody else has changed the clipboard since.
    EXPECT_EQ(result.sequence, this->clipboard.sequence_number());

    std::vector<std::pair<ClipboardFormat, Bytes>> expected{
        {kCfUnicodeText, encode_clipboard_text("정중한 답장")}};
    if (exclude) {
      // The presence of this format is the signal to clipboard monitors. The two after it carry a
      // DWORD instead, where zero means no.
      expected.push_back(
          {this->clipboard.register_format("ExcludeClipboardContentFromMonitorProcessing"),
           Bytes{0}});
      expected.push_back(
          {this->clipboard.register_format("CanIncludeInClipboardHistory"), zero_dword});
      expected.push_back(
          {this->clipboard.register_format("CanUploadToCloudClipboard"), zero_dword});
    }
    // Exact equality: the text comes first, and a plain write places nothing besides it. The
    // text's bytes are in the record, so it was placed with its data; a delayed placement would be
    // recorded without any.
    EXPECT_EQ(recording.written, expected);
    // Starts after the text, which is read back as a string below.
    for (std::size_t i = 1; i < expected.size(); ++i) {
      EXPECT_EQ(this->read_back(expected[i].first), expected[i].second);
    }
    EXPECT_EQ(this->backend.read_text(), "정중한 답장");
  }
}

TYPED_TEST(Win32ClipboardRules, EmptyTextIsWrittenAsTwoZeroBytes) {
  ASSERT_TRUE(this->backend.write_text("", false).written);
  EXPECT_EQ(this->read_back(kCfUnicodeText), (Bytes{0, 0}));
  EXPECT_EQ(this->backend.read_text(), "");
}

TYPED_TEST(Win32ClipboardRules, ReadsTextAsLittleEndianUtf16) {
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
  // Attempts fall at 0, 20, 40 ms and so on up to 180 ms. A 50 ms hold is over by the attempt at
  // 60, and one of 180 ms ends just in time for the tenth. With 200 ms the tenth fails as well,
  // and the wait after it brings the total to 200, which longer holds do not exceed.
  for (const Case& c : {Case{0ms, true, 0ms}, Case{50ms, true, 60ms}, Case{180ms, true, 180ms},
                        Case{200ms, false, 200ms}, Case{300ms, false, 200ms}}) {
    SCOPED_TRACE(c.held.count());
    clipboard.hold_elsewhere(c.held);
    const auto start = clock.now();
    EXPECT_EQ(open_clipboard_retrying(clipboard, clock), c.opens);
    EXPECT_EQ(clock.now() - start, c.waited);
    // Only an open that succeeded is paired with a close.
    if (c.opens) clipboard.close();
    // Lets the hold run out before the next case: a 300 ms hold has 100 ms left when the attempts
    // end.
    clock.sleep_for(1s);
  }
}

class WorldNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, Win32World<FakeBackend>>) return "FakePrimitives";
    return std::is_same_v<T, Win32World<Win32Backend>> ? "Win32Primitives" : "Win32Clipboard";
  }
};
using Worlds = ::testing::Types<Win32World<FakeBackend>, Win32World<Win32Backend>,
                                Win32World<Win32ClipboardBackend>>;

}  // namespace
}  // namespace corvane::win

namespace corvane::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, ClipboardContract, win::Worlds, win::WorldNames);
}  // namespace corvane::testing
