// corvane-rewrite against rewrite-stub, both as real processes over loopback, with the invite
// code read from a settings file in a private XDG config folder.
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "temp_folder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using testing_support::read_file;

struct CliRun {
  // Stays -1 when the client could not be run or did not exit normally.
  int status = -1;
  std::string out;
  std::string err;
};

// Gives each test a private folder and a stub server of its own. A test stores its settings first
// and then runs the client, which finds the settings through XDG_CONFIG_HOME and the stub through
// CORVANE_SERVER_URL.
class CliAgainstStub : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-cli-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    // Port 0 lets the system pick a free port, so that tests running side by side do not collide.
    stub_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        REWRITE_STUB, "--port", "0", "--delay-ms", "1", "--code", "the-code"});
    // Checked before reading, since read_line needs an open stream. A fatal failure in SetUp skips
    // the test body, but TearDown still runs.
    ASSERT_TRUE(stub_->started());
    // Waits for the stub's first line, which gives the chosen port and shows that the stub is up.
    const std::string first = stub_->read_line();
    ASSERT_EQ(first.rfind("listening 127.0.0.1:", 0), 0u) << first;
    base_url_ = "http://" + first.substr(std::string("listening ").size());
  }
  void TearDown() override {
    // Ends and reaps the stub before its folder goes away.
    stub_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Replaces the whole file, so a test can call it again for each of its cases without leftovers
  // from the last one.
  void store_settings(const nlohmann::json& settings) {
    fs::create_directories(folder_ / "config" / "com.corvane.desktop");
    std::ofstream(folder_ / "config" / "com.corvane.desktop" / "settings.json") << settings.dump();
  }

  CliRun run(const std::string& input, const std::string& arguments) {
    std::ofstream(folder_ / "in.txt", std::ios::binary) << input;
    const std::string command =
        "XDG_CONFIG_HOME='" + (folder_ / "config").string() + "' CORVANE_SERVER_URL='" + base_url_ +
        "' '" + CORVANE_REWRITE + "' " + arguments + " <'" + (folder_ / "in.txt").string() +
        "' >'" + (folder_ / "out.txt").string() + "' 2>'" + (folder_ / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    CliRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(folder_ / "out.txt");
    result.err = read_file(folder_ / "err.txt");
    return result;
  }

  // The client with its standard output and error on a terminal (a pseudo-terminal in raw
  // mode, so the bytes read are the bytes written).
  CliRun run_on_terminal(const std::string& input, const std::string& arguments) {
    std::ofstream(folder_ / "in.txt", std::ios::binary) << input;
    // exec puts the client in the shell's place, so the process waited for below is the client
    // itself. Standard input still comes from a file.
    const std::string command = "XDG_CONFIG_HOME='" + (folder_ / "config").string() +
                                "' CORVANE_SERVER_URL='" + base_url_ + "' exec '" +
                                CORVANE_REWRITE + "' " + arguments + " <'" +
                                (folder_ / "in.txt").string() + "'";
    int master = -1;
    int slave = -1;
    termios raw{};
    // Raw mode turns off output processing; otherwise the terminal would turn each line feed into
    // a carriage return and a line feed, and the exact comparisons would fail.
    cfmakeraw(&raw);
    CliRun result;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
      dup2(slave, STDOUT_FILENO);
      dup2(slave, STDERR_FILENO);
      close(master);
      close(slave);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      // Reached just when the shell could not be started. _exit leaves at once, without running
      // the test program's exit handlers or flushing its buffered output a second time from the
      // copy.
      _exit(127);
    }
    // The parent must give up its copy of this end: while any copy is open, the read below would
    // go on waiting after the client has gone.
    close(slave);
    char buffer[4096];
    // Reads to the end before waiting for the child. The other way round, a client with more
    // output than the terminal buffers would block on writing while the test blocked on waiting.
    while (true) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        result.out.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the client has closed its end
      }
    }
    close(master);
    int raw_status = 0;
    waitpid(child, &raw_status, 0);
    result.status = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1;
    return result;
  }

  fs::path folder_;
  std::unique_ptr<testing::ChildProcess> stub_;
  std::string base_url_;
};

TEST_F(CliAgainstStub, WritesTheRewrittenTextAndUsesTheTrimmedStoredCode) {
  // The code is wrapped in an ideographic space, plain spaces and a line feed, and the stub knows
  // it as "the-code", so success depends on trimming all of them.
  store_settings({{"inviteCode", "\u3000 the-code \n"}});
  const CliRun result = run("이거 오늘까지 보내줘", "--preset request");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "이 자료를 오늘까지 보내 주시겠어요?");
  EXPECT_EQ(result.err, "");
}

TEST_F(CliAgainstStub, JsonLinesGivesOneStringPerPieceThenTheOutcome) {
  store_settings({{"inviteCode", "the-code"}});
  const CliRun result =
      run("다음 주 월요일 10시에 미팅 ㄱㄱ\n장소는 2층 회의실", "--preset notice --json-lines");
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<nlohmann::json> parsed;
  for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
  ASSERT_GE(parsed.size(), 3u);  // the stub writes six bytes a piece
  EXPECT_EQ(parsed.back(), nlohmann::json::parse(R"({"ok":null})"));
  std::string text;
  // The last line is the outcome and is left out of the joined text.
  for (std::size_t i = 0; i + 1 < parsed.size(); ++i) text += parsed[i].get<std::string>();
  EXPECT_EQ(text, "다음 주 월요일 10시에 미팅을 진행합니다.\n장소는 2층 회의실입니다.");
}

TEST_F(CliAgainstStub, FailuresExitWithOneAndNameTheirCode) {
  struct Case {
    const char* name;
    nlohmann::json settings;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"wrong code",
       {{"inviteCode", "not-the-code"}},
       "보고서 다 했어",
       "invalid_code: 초대 코드가 올바르지 않아요. 설정에서 다시 확인해 주세요.\n"},
      {"no code", nlohmann::json::object(), "보고서 다 했어",
       "no_code: 설정에서 초대 코드를 먼저 입력해 주세요.\n"},
      {"server error page",
       {{"inviteCode", "the-code"}},
       "보고서 [[500]]",
       "server: 서버 오류가 났어요 (500 Internal Server Error).\n"},
      {"dropped connection",
       {{"inviteCode", "the-code"}},
       "보고서 다 했어 [[break]]",
       "network: 응답을 받는 중에 연결이 끊겼어요.\n"},
  };
  for (const auto& c : cases) {
    // Overwrites the settings of the case before; the second case would otherwise still have a
    // code.
    store_settings(c.settings);
    const CliRun result = run(c.input, "--preset report");
    EXPECT_EQ(result.status, 1) << c.name;
    // Standard output is not compared, because a dropped connection may leave part of an answer
    // there.
    EXPECT_EQ(result.err, c.err) << c.name;
    // The rejected code must not be echoed on either stream.
    EXPECT_EQ(result.err.find("not-the-code"), std::string::npos);
    EXPECT_EQ(result.out.find("not-the-code"), std::string::npos);
  }
}

TEST_F(CliAgainstStub, JsonLinesReportsAFailureAsTheLastLine) {
  store_settings({{"inviteCode", "not-the-code"}});
  const CliRun result = run("보고서", "--preset report --json-lines");
  EXPECT_EQ(result.status, 1);
  // In this mode the failure goes to standard output as JSON, where a program reading the lines
  // will find it.
  EXPECT_EQ(
      result.out,
      "{\"error\":{\"code\":\"invalid_code\",\"message\":\"초대 코드가 올바르지 않아요. 설정에서 "
      "다시 확인해 주세요.\"}}\n");
}

// An answer shown on a terminal must not command it; into a file or a pipe it is the
// service's bytes as they came.
TEST_F(CliAgainstStub, OnATerminalTheAnswerIsCleanedIntoAFileItIsNot) {
  store_settings({{"inviteCode", "the-code"}});
  // The literal is broken before "2J" because a \x escape takes in every hex digit that follows,
  // and the 2 would become part of \x9b. The bytes \xc2\x9b are U+009B, the one-character form of
  // escape plus bracket, and \xe2\x80\xae is U+202E, a direction override.
  const std::string raw =
      "회의 자료를 \x1b[31m보내\x1b[0m 드립니다.\x1b]0;title\x07"
      "\x1b]52;c;ZWNobyBjbGlwYm9hcmQtd3JpdHRlbg==\x07\xc2\x9b"
      "2J\xe2\x80\xae끝\x7f";
  const CliRun shown = run_on_terminal("회의 자료 [[escapes]]", "--preset report");
  EXPECT_EQ(shown.status, 0);
  // Just the control characters disappear, and the printable rest of each sequence stays: \x1b[31m
  // is shown as [31m. U+009B, U+202E and the delete character at the end go as well.
  EXPECT_EQ(shown.out,
            "회의 자료를 [31m보내[0m 드립니다.]0;title]52;c;ZWNobyBjbGlwYm9hcmQtd3JpdHRlbg==2J끝");

  const CliRun filed = run("회의 자료 [[escapes]]", "--preset report");
  EXPECT_EQ(filed.status, 0) << filed.err;
  EXPECT_EQ(filed.out, raw);

  // The service's error code and message are its words too.
  const CliRun refused = run_on_terminal("회의 자료 [[escape-error]]", "--preset report");
  EXPECT_EQ(refused.status, 1);
  // Standard error shares the terminal, so the failure line turns up in out. Its closing line feed
  // is kept.
  EXPECT_EQ(refused.out, "bad[2J: ]52;c;ZXZpbA==요청을 처리할 수 없어요.\n");
  const CliRun logged = run("회의 자료 [[escape-error]]", "--preset report");
  EXPECT_EQ(logged.err, "bad\x1b[2J: \x1b]52;c;ZXZpbA==\x07요청을 처리할 수 없어요.\xe2\x80\xae\n");
}

TEST_F(CliAgainstStub, UsageErrorsExitWithTwo) {
  // No arguments, an option without its value, and an unknown option. No settings are stored here,
  // so the arguments must be judged before the invite code is looked for: a missing code would
  // exit with 1.
  for (const char* arguments : {"", "--preset", "--preset report --bogus"}) {
    const CliRun result = run("x", arguments);
    EXPECT_EQ(result.status, 2) << arguments;
    EXPECT_NE(result.err.find("usage: corvane-rewrite"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvane
