// corvane-rewrite on a direct connection: the real client as a process of its own against a
// loopback model server of the test's, with the connection from the settings file, the key from
// CORVANE_API_KEY and the administrator's policy from a file.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.hpp"
#include "temp_folder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing_support::read_file;

// The content goes between the quotes as it is, so it must not contain quotes, backslashes or line
// feeds.
std::string chunk(std::string_view content) {
  return R"(data: {"choices":[{"index":0,"delta":{"content":")" + std::string(content) +
         R"("},"finish_reason":null}]})" + "\n\n";
}

class CliDirect : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, which is why it gets the string's own
    // writable buffer.
    std::string pattern = (fs::temp_directory_path() / "corvane-cli-direct-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    fs::create_directories(folder_ / "config" / "com.corvane.desktop");
    // The stored base URL ends in a slash on purpose; the streaming test expects the path
    // /v1/chat/completions, with no doubled slash.
    std::ofstream(folder_ / "config" / "com.corvane.desktop" / "settings.json") << json{
        {"connection",
         {{"kind", "openai"}, {"baseUrl", server_.base_url() + "/v1/"}, {"model", "m"}}},
        {"apiKey", "sk-stored"}}.dump();
  }
  // The error code keeps a failed clean-up from throwing.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  struct Run {
    int status = -1;
    std::string out;
    std::string err;
  };
  // environment: extra NAME='value' assignments for the client's command line.
  Run run(const std::string& arguments, const std::string& environment) {
    // Both strings reach the shell unquoted, so it splits arguments into words and reads
    // environment as assignments for this one command. Values with spaces need their own quotes.
    // The output files are read after system() returns, when the client has ended and they are
    // complete.
    std::ofstream(folder_ / "in.txt", std::ios::binary) << "자료 보내줘";
    const std::string command =
        "XDG_CONFIG_HOME='" + (folder_ / "config").string() + "' " + environment + " '" +
        CORVANE_REWRITE + "' " + arguments + " <'" + (folder_ / "in.txt").string() + "' >'" +
        (folder_ / "out.txt").string() + "' 2>'" + (folder_ / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    // A client ended by a signal has no exit status and is reported as -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(folder_ / "out.txt"),
            read_file(folder_ / "err.txt")};
  }

  // As a member it exists before SetUp runs, which needs its address for the settings file.
  testing::LoopbackServer server_;
  fs::path folder_;
};

TEST_F(CliDirect, StreamsFromTheModelServerWithTheKeyFromTheEnvironment) {
  // The whole answer is queued beforehand because run() blocks until the client has exited.
  auto body = server_.answer_next(200);
  body->push_piece(chunk("자료를 ") + chunk("보내 주시겠어요?"));
  body->push_piece("data: [DONE]\n\n");
  body->push(testing::EndBody{});
  const Run result = run("--preset request --json-lines", "CORVANE_API_KEY='sk-env'");
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::vector<json> parsed;
  for (std::string line; std::getline(lines, line);) parsed.push_back(json::parse(line));
  ASSERT_GE(parsed.size(), 2u);
  EXPECT_EQ(parsed.back(), json::parse(R"({"ok":null})"));
  std::string text;
  // Stops one short of the end: the last line is the outcome object, not a string of text.
  for (std::size_t i = 0; i + 1 < parsed.size(); ++i) text += parsed[i].get<std::string>();
  EXPECT_EQ(text, "자료를 보내 주시겠어요?");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  // The settings file holds sk-stored, so this shows the variable taking precedence.
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-env");
  // The user's text is the second message of the request.
  EXPECT_EQ(json::parse(requests[0].body)["messages"][1]["content"], "자료 보내줘");
}

TEST_F(CliDirect, ARefusedKeyExitsWithOneAndNamesItsCode) {
  auto body = server_.answer_next(401);
  body->push_piece(R"({"error":{"message":"bad key"}})");
  body->push(testing::EndBody{});
  const Run result = run("--preset peer", "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "invalid_key: API 키가 맞지 않아요. 설정에서 확인해 주세요. (bad key)\n");
  ASSERT_EQ(server_.requests().size(), 1u);
  // With no assignment on the command line, the key comes from the settings file.
  EXPECT_EQ(server_.requests()[0].header("authorization"), "Bearer sk-stored");
}

TEST_F(CliDirect, UnderAForbiddingPolicyTheServiceIsUsedInstead) {
  std::ofstream(folder_ / "policy.json") << R"({"allowDirectConnection": false})";
  const Run result =
      run("--preset peer", "CORVANE_POLICY_FILE='" + (folder_ / "policy.json").string() + "'");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "no_code: 설정에서 초대 코드를 먼저 입력해 주세요.\n");
  // The stored connection points at this server and the settings have no invite code. The call
  // ends with no_code, and the empty list proves that the forbidden route was not tried first.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace corvane
