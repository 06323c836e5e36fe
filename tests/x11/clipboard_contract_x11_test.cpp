// The clipboard contract against the real X11 clipboard, with xclip and a second clipboard
// of ours on its own X connection as the other applications. Skips without a display.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

// gtest before Xlib, whose None macro would break gtest's own None.
#include "clipboard_contract.hpp"

#include <X11/Xutil.h>

#include "eventually.hpp"
#include "hostile_peers.hpp"
#include "platform/linux/x11/clipboard_targets.hpp"
#include "platform/linux/x11/x11_desktop.hpp"
#include "selection_formats.hpp"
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
  ClipboardFormats formats() const { return selection_formats(); }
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

// Another program started for a test, with its standard output read until it says "copied";
// ended when the test ends.
class CopierProcess {
 public:
  CopierProcess(const char* program, const std::string& text) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string arg0 = program;
    std::string arg1 = text;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    const bool spawned = posix_spawn(&pid_, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (!spawned) {
      close(out[0]);
      pid_ = -1;
      return;
    }
    FILE* stream = fdopen(out[0], "r");
    char line[64] = {};
    started_ = stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr &&
               std::string_view(line).starts_with("copied");
    if (stream) std::fclose(stream);
  }
  ~CopierProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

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
  EXPECT_EQ(formats, (std::vector<std::string>{"x-special/gnome-copied-files", "text/uri-list",
                                               "UTF8_STRING"}));

  world.other_copies({{"UTF8_STRING", bytes("the grab's copy")}});
  world.subject().restore_snapshot(saved);
  EXPECT_EQ(world.other_reads("x-special/gnome-copied-files"), cut);
  EXPECT_EQ(world.other_reads("text/uri-list"),
            bytes("file:///tmp/%EB%B3%B4%EA%B3%A0%EC%84%9C.txt\r\nfile:///tmp/b.txt\r\n"));
}

// An application's own clipboard, as GTK, a browser and an office suite offer it, from an owner
// written in raw Xlib (nothing of ours on that side): each target comes back byte for byte under
// its own name, the protocol's own targets are never asked for, and the Latin-1 text is served
// under every name of a text.
TEST(ApplicationTargets, EachComesBackUnderItsOwnNameAndTheTextUnderEveryName) {
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  RawClient names([](RawClient&, XEvent&) {});
  ASSERT_TRUE(names.ok());
  Bytes moz_url;  // UTF-16LE, URL and title on two lines, as Firefox writes it
  for (char16_t c : std::u16string_view(u"https://example.com/보고서\n보고서")) {
    moz_url.push_back(static_cast<std::uint8_t>(c & 0xFF));
    moz_url.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  Bytes gtk_rich = bytes("GTKTEXTBUFFERCONTENTS-0001");
  for (std::uint8_t b : {0, 0, 0, 40}) gtk_rich.push_back(b);
  const Bytes gtk_xml = bytes("<text_view_markup><text>굵게</text></text_view_markup>");
  gtk_rich.insert(gtk_rich.end(), gtk_xml.begin(), gtk_xml.end());
  const Bytes latin1{'c', 'a', 'f', 0xE9, ' ', 0xA9, '\n', 'n', 0xE4, 'c', 'h', 's', 't'};
  const std::vector<std::pair<std::string, Bytes>> content{
      {"application/x-gtk-text-buffer-rich-text", gtk_rich},
      {"text/x-moz-url", moz_url},
      {"application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"",
       binary_blob(70'000, 11)},
      {"STRING", latin1},
  };
  const std::vector<std::string> protocol{"TARGETS", "TIMESTAMP", "MULTIPLE", "DELETE",
                                          "SAVE_TARGETS"};
  std::vector<long> offered;
  for (const auto& name : protocol) offered.push_back(static_cast<long>(names.atom(name)));
  ListOwner owner(offered, bytes("protocol answer"));
  for (const auto& [name, data] : content) owner.offer(name, data);
  const auto before = world.subject().sequence();
  ASSERT_TRUE(owner.own());
  ASSERT_TRUE(eventually([&] { return world.subject().sequence() != before; }));

  const ClipboardSnapshot saved = world.subject().take_snapshot();
  std::vector<std::string> formats;
  for (const auto& entry : saved.entries) formats.push_back(entry.format);
  std::vector<std::string> expected;
  for (const auto& [name, data] : content) expected.push_back(name);
  EXPECT_EQ(formats, expected);
  for (const auto& name : protocol) {
    if (name != "TARGETS") EXPECT_EQ(owner.asked_for(names.atom(name)), 0u) << name;
  }

  world.other_copies({{"UTF8_STRING", bytes("the grab's copy")}});
  world.subject().restore_snapshot(saved);
  for (const auto& [name, data] : content) EXPECT_EQ(world.other_reads(name), data) << name;
  const Bytes utf8 = bytes("caf\u00e9 \u00a9\nn\u00e4chst");
  for (const char* name : {"UTF8_STRING", "text/plain", "text/plain;charset=utf-8"}) {
    EXPECT_EQ(world.other_reads(name), utf8) << name;
  }
  for (const char* name : {"TEXT", "COMPOUND_TEXT"}) {
    EXPECT_EQ(world.other_reads(name), latin1) << name << ": Latin-1 is its own compound text";
  }
  EXPECT_FALSE(world.other_reads("DELETE").has_value());
}

// The text's other names hold the text in their own encodings: Latin-1 with '?' for what it
// cannot hold, compound text that decodes to the very text.
TEST(ApplicationTargets, TheTextsOlderNamesHoldItInTheirOwnEncodings) {
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  const std::string text = "안녕 café";
  ASSERT_TRUE(world.subject().write_text(text, false).written);
  EXPECT_EQ(world.other_reads("STRING"), bytes("?? caf\xE9"));
  EXPECT_EQ(world.other_reads("text/plain"), bytes(text));
  RawClient decoder([](RawClient&, XEvent&) {});
  ASSERT_TRUE(decoder.ok());
  for (const char* name : {"COMPOUND_TEXT", "TEXT"}) {
    auto compound = world.other_reads(name);
    ASSERT_TRUE(compound.has_value()) << name;
    XTextProperty property{compound->data(), decoder.atom("COMPOUND_TEXT"), 8,
                           static_cast<unsigned long>(compound->size())};
    char** list = nullptr;
    int count = 0;
    ASSERT_GE(Xutf8TextPropertyToTextList(decoder.display(), &property, &list, &count), Success);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(list[0]), text) << name;
    XFreeStringList(list);
  }
}

// An owner that fails its UTF-8 text but gives it as Latin-1: the text is still saved, in the
// form that answered, and served under every name.
TEST(ApplicationTargets, ATextFormTheOwnerFailsGivesWayToTheNext) {
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  ListOwner owner({}, bytes("x"));
  owner.refuse("UTF8_STRING");
  const Bytes latin1{'c', 'a', 'f', 0xE9};
  owner.offer("STRING", latin1);
  const auto before = world.subject().sequence();
  ASSERT_TRUE(owner.own());
  ASSERT_TRUE(eventually([&] { return world.subject().sequence() != before; }));

  const ClipboardSnapshot saved = world.subject().take_snapshot();
  ASSERT_EQ(saved.entries.size(), 1u);
  EXPECT_EQ(saved.entries[0].format, "STRING");

  world.other_copies({{"UTF8_STRING", bytes("the grab's copy")}});
  world.subject().restore_snapshot(saved);
  EXPECT_EQ(world.other_reads("STRING"), latin1);
  EXPECT_EQ(world.other_reads("UTF8_STRING"), bytes("caf\u00e9"));
}

// An owner whose TARGETS list runs to a million atoms that do not exist, or 100,000 that do,
// after its real text: the list is read only as far as it counts, so the text is still saved
// well inside the grab's bound (before, naming every atom outlasted the bound and the snapshot
// came back empty).
TEST(HostileOwner, AHugeTargetsListIsReadOnlyAsFarAsItCounts) {
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  RawClient names([](RawClient&, XEvent&) {});
  ASSERT_TRUE(names.ok());
  struct Case {
    const char* name;
    std::vector<long> rest;
  };
  const Case cases[] = {
      {"a million bogus atoms", bogus_atoms(1'000'000)},
      {"100,000 real atoms", interned_atoms(names.display(), "CORVANE_TEST_TARGET_", 100'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long> offered{static_cast<long>(names.atom("UTF8_STRING"))};
    offered.insert(offered.end(), c.rest.begin(), c.rest.end());
    ListOwner owner(std::move(offered), bytes("x"), {{names.atom("UTF8_STRING"), bytes("본문")}});
    const auto before = world.subject().sequence();
    ASSERT_TRUE(owner.own());
    ASSERT_TRUE(eventually([&] { return world.subject().sequence() != before; }));

    const ClipboardSnapshot saved = world.subject().take_snapshot();

    ASSERT_FALSE(saved.entries.empty());
    EXPECT_EQ(saved.entries.front().format, "UTF8_STRING");
    EXPECT_EQ(saved.entries.front().data, bytes("본문"));
    EXPECT_LE(saved.entries.size(), x11::kMaxOfferedTargets);
    EXPECT_LE(owner.conversions(), x11::kMaxOfferedTargets);
  }
}

// One MULTIPLE request naming 150,000 pairs, each a conversion of a text too large for one
// property: it is refused whole, and another program pastes meanwhile as if it never came
// (before, serving it held the clipboard thread for many seconds and that paste failed).
TEST(HostileRequestor, AHugeMultipleRequestIsRefusedAndPastesGoOn) {
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  RawClient requestor([](RawClient&, XEvent&) {});
  ASSERT_TRUE(requestor.ok());
  const std::string text(2 * 1024 * 1024, 'a');
  ASSERT_TRUE(world.subject().write_text(text, false).written);
  const auto properties = interned_atoms(requestor.display(), "CORVANE_TEST_PROPERTY_", 150'000);
  std::vector<long> pairs;
  for (long property : properties) {
    pairs.push_back(static_cast<long>(requestor.atom("UTF8_STRING")));
    pairs.push_back(property);
  }
  auto answered = std::async(std::launch::async, [&] {
    return multiple_request(requestor, pairs, std::chrono::seconds(60));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Another program of ours pastes: its read gives up after its usual wait for an answer.
  auto paster = x11::create_x11_clipboard();
  ASSERT_TRUE(paster.has_value()) << paster.error();
  EXPECT_EQ((*paster)->read_text(), text);
  ASSERT_TRUE(answered.get().has_value());
  // A clipboard manager's request of a few pairs is still served.
  const std::vector<long> few{static_cast<long>(requestor.atom("UTF8_STRING")), properties[0],
                              static_cast<long>(requestor.atom("TIMESTAMP")), properties[1]};
  ASSERT_TRUE(multiple_request(requestor, few, std::chrono::seconds(10)).has_value());
  auto answer = x11::read_property(requestor.display(), requestor.window(),
                                   requestor.atom("HOSTILE_MULTIPLE"), false);
  ASSERT_TRUE(answer.has_value());
  const auto items = x11::property_items32(*answer);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], requestor.atom("UTF8_STRING")) << "the text pair was served";
}

// A real GTK program as the other application: whatever its text view offers to other programs
// (its rich text among it) comes back byte for byte after a snapshot and a restore.
TEST(ApplicationTargets, WhatAGtkTextViewCopiedComesBackWhole) {
#ifndef CORVANE_TEST_GTK_COPIER
  GTEST_SKIP() << "built without GTK 3";
#else
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  const auto before = world.subject().sequence();
  CopierProcess copier(CORVANE_TEST_GTK_COPIER, "굵은 글씨와 보통 글씨, plain text");
  ASSERT_TRUE(copier.started());
  ASSERT_TRUE(eventually([&] { return world.subject().sequence() != before; }));

  // What GTK serves to another program, read through xclip before anything of ours runs.
  auto listed = xclip_paste("TARGETS");
  ASSERT_TRUE(listed.has_value());
  std::vector<std::pair<std::string, Bytes>> served;
  std::string names(listed->begin(), listed->end());
  for (std::size_t at = 0; at < names.size();) {
    std::size_t end = names.find('\n', at);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(at, end - at);
    at = end + 1;
    if (name.empty() || x11::is_protocol_target(name)) continue;
    if (auto data = xclip_paste(name)) served.emplace_back(name, std::move(*data));
  }
  const auto has = [&](const std::string& name) {
    return std::ranges::any_of(served, [&](const auto& s) { return s.first == name; });
  };
  ASSERT_TRUE(has("application/x-gtk-text-buffer-rich-text")) << names;
  ASSERT_TRUE(has("UTF8_STRING")) << names;

  const ClipboardSnapshot saved = world.subject().take_snapshot();
  world.other_copies({{"UTF8_STRING", bytes("the grab's copy")}});
  world.subject().restore_snapshot(saved);

  for (const auto& [name, data] : served) {
    // GTK writes its own text names in its own way (text/plain as ASCII with CR LF); ours are
    // made from the saved UTF-8 text, which is compared itself.
    if (x11::is_text_alias(name) && name != "UTF8_STRING") {
      EXPECT_TRUE(world.other_reads(name).has_value()) << name;
      continue;
    }
    EXPECT_EQ(world.other_reads(name), data) << name;
  }
#endif
}

// The output of a shell command, or nothing when it fails.
std::optional<std::string> command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// LibreOffice Writer copies a document, as a user does with Ctrl+A, Ctrl+C: each of its own
// targets (its native document, the object descriptor, the link, the internal id) and its
// rich text and HTML are saved, and after the restore every one is served with exactly the
// bytes saved. Skips where LibreOffice or xdotool is missing (scripts/packages/clipboard.txt).
TEST(ApplicationTargets, WhatLibreOfficeWriterCopiedComesBackWhole) {
  X11ClipboardWorld world;
  if (!world.available()) GTEST_SKIP() << world.unavailable_reason();
  if (!command_output("command -v soffice") || !command_output("command -v xdotool"))
    GTEST_SKIP() << "needs soffice and xdotool";
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("corvane-writer-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const std::filesystem::path document = home / "corvane-writer-report.txt";
  std::ofstream(document) << "보고서 초안입니다. Draft report.\n두 번째 줄\n";
  // A profile of its own, and a process group of its own to end it whole (soffice starts
  // soffice.bin under it).
  std::string env_home = "HOME=" + home.string();
  std::vector<std::string> args{"soffice",
                                "--writer",
                                "--norestore",
                                "--nologo",
                                "--infilter=Text (encoded):UTF8,LF,,",
                                document.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("HOME=")) envp.push_back(*e);
  }
  envp.push_back(env_home.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t office = -1;
  ASSERT_EQ(posix_spawnp(&office, "soffice", nullptr, &attributes, argv.data(), envp.data()), 0);
  posix_spawnattr_destroy(&attributes);
  struct EndOffice {
    pid_t group;
    std::filesystem::path home;
    ~EndOffice() {
      kill(-group, SIGKILL);
      waitpid(group, nullptr, 0);
      std::error_code ignored;
      std::filesystem::remove_all(home, ignored);
    }
  } end_office{office, home};

  std::string window;
  // LibreOffice's first start with a new profile takes several seconds.
  ASSERT_TRUE(eventually(
      [&] {
        auto found = command_output("xdotool search --name corvane-writer-report 2>/dev/null");
        if (!found || found->empty()) return false;
        window = found->substr(0, found->find('\n'));
        return true;
      },
      std::chrono::seconds(60)));
  const auto before = world.subject().sequence();
  // The document may still be loading: the keys go again until the copy shows, each time
  // after LibreOffice had a moment to take the clipboard (a copy made twice would change the
  // owner in the middle of the snapshot).
  bool copied = false;
  for (int attempt = 0; attempt < 10 && !copied; ++attempt) {
    (void)command_output("xdotool windowactivate --sync " + window +
                         " key --clearmodifiers ctrl+a key --clearmodifiers ctrl+c");
    copied =
        eventually([&] { return world.subject().sequence() != before; }, std::chrono::seconds(3));
  }
  ASSERT_TRUE(copied);
  // Its copy may take the clipboard more than once in a row; the snapshot starts once it rests.
  // Ten rounds keep an owner that never rests from hanging the test.
  for (auto [seen, round] = std::pair{world.subject().sequence(), 0}; round < 10; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto now = world.subject().sequence();
    if (now == seen) break;
    seen = now;
  }

  auto listed = xclip_paste("TARGETS");
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> offered;
  std::string names(listed->begin(), listed->end());
  for (std::size_t at = 0; at < names.size();) {
    std::size_t end = names.find('\n', at);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(at, end - at);
    at = end + 1;
    if (!name.empty() && !x11::is_protocol_target(name) && !x11::is_text_alias(name))
      offered.push_back(std::move(name));
  }
  ASSERT_TRUE(std::ranges::any_of(offered, [](const std::string& n) {
    return n.starts_with("application/x-openoffice-embed-source-xml");
  })) << names;

  const ClipboardSnapshot saved = world.subject().take_snapshot();
  std::vector<std::string> kept;
  for (const auto& entry : saved.entries) kept.push_back(entry.format);
  for (const std::string& name : offered) {
    EXPECT_NE(std::ranges::find(kept, name), kept.end()) << name << " was not kept";
  }
  EXPECT_NE(std::ranges::find(kept, "UTF8_STRING"), kept.end());

  world.other_copies({{"UTF8_STRING", bytes("the grab's copy")}});
  world.subject().restore_snapshot(saved);
  for (const auto& entry : saved.entries) {
    EXPECT_EQ(world.other_reads(entry.format), entry.data) << entry.format;
  }
  EXPECT_EQ(world.other_reads("UTF8_STRING"),
            bytes("보고서 초안입니다. Draft report.\n두 번째 줄"));
}

}  // namespace
}  // namespace corvane::testing
