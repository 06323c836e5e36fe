// A chat-completions stream read into text: which chunks carry text, how the answer ends, the
// errors a server sends inside it, and the leading think block wherever the pieces cut it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rewrite/answer_reader.hpp"
#include "rewrite/think_filter.hpp"

namespace corvane {
namespace {

// Builds one server-sent event; the blank line at its end is what closes it. Both arguments are
// pasted in as raw JSON, so a string needs its own quotes: R"("stop")" gives "stop", while the
// default gives a bare null.
std::string delta(std::string_view content_json, std::string_view finish = "null") {
  return R"(data: {"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)" +
         std::string(content_json) + R"(},"finish_reason":)" + std::string(finish) + "}]}\n\n";
}

// What one stream gave. per_piece has an entry for each piece that was fed, empty if it showed no
// text, so a test can see when text appeared as well as what it was. complete is set just when the
// reader declared the end itself; outcome then keeps its default, which is success.
struct Read {
  std::vector<std::string> per_piece;
  std::expected<void, ServerError> outcome;
  bool complete = false;
};

// Feeds the pieces until the reader fails or completes, then ends the body.
Read read_all(const std::vector<std::string>& pieces, std::string model = "qwen3:8b") {
  auto reader = make_chat_reader(std::move(model));
  Read read{{}, {}, false};
  for (const auto& piece : pieces) {
    std::string text;
    auto step = reader->read(piece, text);
    // Stored before the step is checked, because a piece can carry text and then an error, and
    // that text must still be delivered.
    read.per_piece.push_back(text);
    if (!step) {
      read.outcome = std::unexpected(step.error());
      return read;
    }
    // A completed reader gets no further pieces and no end() call, so complete and the result of
    // end() describe two different ways of finishing.
    if (reader->complete()) {
      read.complete = true;
      return read;
    }
  }
  // end() decides whether a body that stopped without completing was whole. It must not bring out
  // late text, hence the fresh string and the check that it stays empty.
  std::string text;
  read.outcome = reader->end(text);
  EXPECT_TRUE(text.empty());
  return read;
}

std::string joined(const Read& read) {
  std::string all;
  for (const auto& t : read.per_piece) all += t;
  return all;
}

// Twelve pieces go in and twelve entries come out, with text in the third and fourth alone.
// Reasoning fields are dropped even beside real content. Events with null or empty choices, data
// that is not JSON and JSON that is not an object are passed over without ending the call.
TEST(ChatReader, OnlyChoicesDeltaContentCarriesText) {
  const std::vector<std::string> pieces = {
      R"(data: {"choices":[{"index":0,"delta":{"role":"assistant"},"finish_reason":null}]})"
      "\n\n",
      R"(data: {"choices":[{"index":0,"delta":{"role":"assistant","content":null}}]})"
      "\n\n",
      delta(R"("보고")"),
      R"(data: {"choices":[{"delta":{"content":"드립니다","reasoning_content":"생각"}}]})"
      "\n\n",
      R"(data: {"choices":[{"delta":{"reasoning":"더 생각"}}]})"
      "\n\n",
      R"(data: {"object":"chat.completion.chunk"})"
      "\n\n",
      R"(data: {"choices":[],"usage":{"total_tokens":9}})"
      "\n\n",
      R"(data: {"choices":null,"usage":{"total_tokens":9}})"
      "\n\n",
      "data: not json at all\n\n",
      "data: [1,2]\n\n",
      delta(R"("")", R"("stop")"),
      "data: [DONE]\n\n",
  };
  const Read read = read_all(pieces);
  EXPECT_TRUE(read.complete);
  EXPECT_EQ(read.per_piece, (std::vector<std::string>{"", "", "보고", "드립니다", "", "", "", "",
                                                      "", "", "", ""}));
}

TEST(ChatReader, EndsAsTheStreamSays) {
  // [DONE] completes the answer at once: nothing after it is read as text.
  const Read done = read_all({delta(R"("가")") + "data: [DONE]\n\n" + delta(R"("나")")});
  EXPECT_TRUE(done.complete);
  EXPECT_EQ(joined(done), "가");

  // Without [DONE], a finish_reason seen means the answer was whole.
  const Read finished = read_all({delta(R"("가")"), delta(R"("나")", R"("stop")")});
  // complete stays false because no [DONE] came; the success is the verdict of end(), which rests
  // on the "stop" seen in the second piece.
  EXPECT_FALSE(finished.complete);
  EXPECT_TRUE(finished.outcome.has_value());
  EXPECT_EQ(joined(finished), "가나");

  // Neither: the connection broke off.
  const Read cut = read_all({delta(R"("가")")});
  ASSERT_FALSE(cut.outcome.has_value());
  EXPECT_EQ(cut.outcome.error().code, "network");
  EXPECT_EQ(cut.outcome.error().message, "응답을 받는 중에 연결이 끊겼어요.");
}

TEST(ChatReader, AnErrorInsideTheStreamEndsTheCallAfterTheTextBeforeIt) {
  struct Case {
    std::string event;
    std::string code;
    std::string message;
  };
  // The error may be an object or a bare string. The code follows from what the server says: the
  // words "not found" about a model, or the code rate_limit_exceeded, pick their own kinds, and
  // the first case, with a null code, falls to "server". A line feed in the message becomes a
  // space, so "upstream\nfailed" is shown as "upstream failed".
  const Case cases[] = {
      {R"(data: {"error":{"message":"upstream\nfailed","type":"server_error","code":null}})",
       "server", "모델 서버가 답하는 중에 오류를 알렸어요. (upstream failed)"},
      {R"(data: {"error":"model 'qwen3:8b' not found"})", "model_not_found",
       "모델을 찾을 수 없어요: qwen3:8b (model 'qwen3:8b' not found)"},
      {R"(data: {"error":{"message":"slow down","code":"rate_limit_exceeded"}})", "rate_limited",
       "요청이 너무 많아요. 잠시 뒤에 다시 시도해 주세요. (slow down)"},
  };
  for (const Case& c : cases) {
    // Text, error and more text arrive as one piece, so the reader itself must stop in the middle:
    // "앞" is delivered and "뒤" is not.
    const Read read = read_all({delta(R"("앞")") + c.event + "\n\n" + delta(R"("뒤")")});
    EXPECT_EQ(read.per_piece, std::vector<std::string>{"앞"});
    ASSERT_FALSE(read.outcome.has_value());
    EXPECT_EQ(read.outcome.error().code, c.code);
    EXPECT_EQ(read.outcome.error().message, c.message);
  }
}

TEST(ChatReader, RefusalsBecomeTheirCodesWithTheServersWordsInParentheses) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    std::string message;
  };
  const std::string key = "API 키가 맞지 않아요. 설정에서 확인해 주세요.";
  // The status alone does not decide: a 400 is model_not_found when its body carries that code and
  // "server" otherwise. The model named is the one the reader was made with, so the 404 shows
  // qwen3:8b although the server speaks of llama9. A body that is empty or not JSON adds no
  // parentheses, so an HTML page is not shown.
  const Case cases[] = {
      {401,
       R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"}})",
       "invalid_key", key + " (Incorrect API key provided)"},
      {403, "", "invalid_key", key},
      {404, R"({"error":"model \"llama9\" not found, try pulling it first"})", "model_not_found",
       "모델을 찾을 수 없어요: qwen3:8b (model \"llama9\" not found, try pulling it first)"},
      {400,
       R"({"error":{"message":"The model `qwen3:8b` does not exist","code":"model_not_found"}})",
       "model_not_found", "모델을 찾을 수 없어요: qwen3:8b (The model `qwen3:8b` does not exist)"},
      {429, R"({"error":{"message":"Rate limit reached"}})", "rate_limited",
       "요청이 너무 많아요. 잠시 뒤에 다시 시도해 주세요. (Rate limit reached)"},
      {500, "<html>oops</html>", "server", "서버 오류가 났어요 (500 Internal Server Error)."},
      {503, R"({"object":"error","message":"busy"})", "server",
       "서버 오류가 났어요 (503 Service Unavailable). (busy)"},
      {400, R"({"error":{"message":"bad temperature"}})", "server",
       "서버 오류가 났어요 (400 Bad Request). (bad temperature)"},
  };
  // One reader serves all the cases, so a refusal must not leave anything behind that colours the
  // next.
  auto reader = make_chat_reader("qwen3:8b");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const ServerError error = reader->refusal(c.status, c.body);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(ChatReader, AServersLongMessageIsCutAndItsControlsRemoved) {
  auto reader = make_chat_reader("m");
  const std::string long_words(1000, 'x');
  const ServerError error =
      reader->refusal(500, R"({"error":")" + long_words + R"(\u202e\u001b[31m"})");
  // The bound counts bytes, not characters. The cut falls inside the parentheses, so the closing
  // one is still there after the ellipsis.
  EXPECT_LT(error.message.size(), 300u);
  EXPECT_EQ(error.message.find('\x1b'), std::string::npos);
  EXPECT_TRUE(error.message.ends_with("…)"));
}

TEST(ThinkFilter, HidesALeadingThinkBlockWhereverItIsCutAndHoldsBackNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> shown;  // per piece
  };
  // Text is held back just while it could still be the opening tag. "<thi" shows nothing; with
  // "s>굵게" the tag is ruled out and "<this>굵게" comes out whole. With "nk>생각" it is a block, so
  // everything up to the closing tag is hidden, and so is the white space after it until the
  // answer's first text.
  const Case cases[] = {
      {"no block", {"안녕", "하세요"}, {"안녕", "하세요"}},
      {"a block in one piece", {"<think>음…</think>\n\n답입니다"}, {"답입니다"}},
      {"a block across pieces",
       {"<thi", "nk>생각", " 중</th", "ink>", "\n\n", "답", "입니다"},
       {"", "", "", "", "", "답", "입니다"}},
      {"white space before the block", {"\n<think>x</think>답"}, {"답"}},
      {"a tag that only starts like it", {"<thi", "s>굵게"}, {"", "<this>굵게"}},
      {"<thinking> is text", {"<thinking>"}, {"<thinking>"}},
      {"a lone < goes on once decided", {"<", "b>"}, {"", "<b>"}},
      {"a block later in the text is the text's own",
       {"답 <think>x</think>"},
       {"답 <think>x</think>"}},
      {"a block that never closes shows nothing", {"<think>계속", " 생각만"}, {"", ""}},
      {"white space inside the answer after the block stays",
       {"<think></think>", "  ", "가 나"},
       {"", "", "가 나"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new filter, since the decision about a leading block is made once per
    // answer.
    ThinkFilter filter;
    std::vector<std::string> shown;
    for (const auto& piece : c.pieces) {
      std::string out;
      filter.take(piece, out);
      shown.push_back(out);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace corvane
