// The pure pieces of the exchange: endpoint, request, error body and status text.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "rewrite/endpoint.hpp"
#include "rewrite/error_body.hpp"
#include "rewrite/request.hpp"
#include "rewrite/status_text.hpp"

namespace corvane {
namespace {

// The path is appended to the variable with no trimming and no joining of slashes, so a trailing
// slash gives "//api/rewrite" and spaces stay where they are. A variable that is set but empty
// counts as given and leaves just "/api/rewrite".
TEST(Endpoint, TakesTheVariableExactlyAsWritten) {
  struct Case {
    std::optional<std::string> variable;
    std::string endpoint;
  };
  // An unset variable and one that is not valid UTF-8 lead to the same default. The bytes ED A0 80
  // in the last row have the shape of a three-byte character but would encode the surrogate
  // U+D800, which UTF-8 forbids, so a check of lead and continuation bytes alone is not enough.
  const Case cases[] = {
      {std::nullopt, "https://api.corvane.app/api/rewrite"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/rewrite"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080//api/rewrite"},
      {" http://x ", " http://x /api/rewrite"},
      {"", "/api/rewrite"},
      {"https://서버.example", "https://서버.example/api/rewrite"},
      // Not valid UTF-8: the built-in origin is used instead.
      {"http://\xff", "https://api.corvane.app/api/rewrite"},
      {"http://\xed\xa0\x80", "https://api.corvane.app/api/rewrite"},
  };
  for (const auto& c : cases) {
    // Naming the optional type gives both arms of the conditional a common type, to which nullopt
    // converts. The view borrows the string held in the case, which outlives the call.
    const auto variable = c.variable ? std::optional<std::string_view>(*c.variable) : std::nullopt;
    EXPECT_EQ(endpoint_for(variable), c.endpoint) << (c.variable ? *c.variable : "<unset>");
  }
}

// The members come out in alphabetical order with no white space between them. A missing note is
// written as null while an empty one stays "", and the spaces around the text are kept.
TEST(RequestBody, MembersInOrderCompactAndRawUtf8) {
  struct Case {
    RewriteArgs args;
    std::string body;
  };
  const Case cases[] = {
      {{"빨리 해줘", "request", std::nullopt, false},
       R"({"note":null,"preset":"request","regenerate":false,"text":"빨리 해줘"})"},
      {{"보고서 다 했어", "report", "", true},
       R"({"note":"","preset":"report","regenerate":true,"text":"보고서 다 했어"})"},
      {{"  a  ", "peer", "짧게", false},
       R"({"note":"짧게","preset":"peer","regenerate":false,"text":"  a  "})"},
      // Standard escaping: quotation mark, reverse solidus and control characters only.
      {{"say \"hi\"\\\n\t\x01\x7f/👍", "notice", std::nullopt, false},
       "{\"note\":null,\"preset\":\"notice\",\"regenerate\":false,"
       "\"text\":\"say \\\"hi\\\"\\\\\\n\\t\\u0001\x7f/👍\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_request_body(c.args), c.body);
}

TEST(RequestBody, RegenerateChangesOnlyThatMember) {
  RewriteArgs args{"회의실 3시로 바뀜", "notice", "정중하게", false};
  std::string plain = rewrite_request_body(args);
  args.regenerate = true;
  std::string again = rewrite_request_body(args);
  // Neither the text nor the note contains "false", so the first match is the value of regenerate.
  // Replacing its 5 characters must give the second body exactly, which shows that no other member
  // depends on the flag.
  const auto at = plain.find("false");
  ASSERT_NE(at, std::string::npos);
  plain.replace(at, 5, "true");
  EXPECT_EQ(plain, again);
}

TEST(HeaderValue, RejectsControlBytesButTabAndAllowsUtf8) {
  struct Case {
    std::string value;
    bool valid;
  };
  // The explicit length of 10 keeps the NUL inside the string: "Bearer a" is 8 bytes, then come
  // the NUL and the "b". Built from the bare literal, the value would end before the NUL and be
  // valid.
  const Case cases[] = {
      {"Bearer demo-code", true}, {"Bearer a\tb", true},   {"Bearer 초대코드", true},
      {"Bearer a\nb", false},     {"Bearer a\rb", false},  {std::string("Bearer a\0b", 10), false},
      {"Bearer a\x1f", false},    {"Bearer a\x7f", false}, {"Bearer ~ !", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_header_value(c.value), c.valid) << c.value;
}

TEST(Request, CarriesTheBearerCodeAndJsonType) {
  const RewriteArgs args{"t", "peer", std::nullopt, false};
  const auto request = build_rewrite_request("http://h/api/rewrite", "abc", args);
  // Stops the test here if no request was built, since the lines below dereference it.
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, "http://h/api/rewrite");
  // The size is asserted before the elements are read. The comparison is by position, so the order
  // of the headers is part of what is checked.
  ASSERT_EQ(request->headers.size(), 2u);
  EXPECT_EQ(request->headers[0],
            (std::pair<std::string, std::string>{"authorization", "Bearer abc"}));
  EXPECT_EQ(request->headers[1],
            (std::pair<std::string, std::string>{"content-type", "application/json"}));
  EXPECT_EQ(request->body, rewrite_request_body(args));

  // The line feed makes the authorization value invalid, and then no request is returned at all,
  // rather than one without the header.
  EXPECT_FALSE(build_rewrite_request("http://h/api/rewrite", "ab\nc", args));
}

// Both members must stand once at the top level and hold strings, which may be empty. Other
// members are ignored, so an "error" nested inside "extra" does not count as a second one. White
// space may surround the object, but anything else after it refuses the whole body.
TEST(ServiceErrorBody, AcceptsOnlyExactlyOnceStringMembers) {
  struct Case {
    std::string body;
    std::optional<ServerError> expected;
  };
  const ServerError invalid{"invalid_code",
                            "초대 코드가 올바르지 않아요. 설정에서 다시 확인해 주세요."};
  const Case cases[] = {
      {R"({"error":"invalid_code","message":"초대 코드가 올바르지 않아요. 설정에서 다시 확인해 주세요."})",
       invalid},
      {" \r\n\t{\"message\":\"m\",\"extra\":[1,{\"error\":2}],\"error\":\"e\"}\n ",
       ServerError{"e", "m"}},
      {R"({"error":"e","message":"m","more":{"message":null}})", ServerError{"e", "m"}},
      {R"({"error":"","message":""})", ServerError{"", ""}},
      {R"({"error":"e"})", std::nullopt},
      {R"({"message":"m"})", std::nullopt},
      {R"({"error":null,"message":"m"})", std::nullopt},
      {R"({"error":"e","message":5})", std::nullopt},
      {R"({"error":"e","message":{"text":"m"}})", std::nullopt},
      {R"({"error":["e"],"message":"m"})", std::nullopt},
      {R"({"error":"e","message":"m","error":"e"})", std::nullopt},
      {R"({"error":"e","message":"m","message":"n"})", std::nullopt},
      {R"({"error":"e","message":"m"} x)", std::nullopt},
      {R"({"error":"e","message":"m"}{})", std::nullopt},
      {R"({"error":"e","message":"m")", std::nullopt},
      {R"([{"error":"e","message":"m"}])", std::nullopt},
      {R"("error")", std::nullopt},
      {"", std::nullopt},
      {"<html><body>Internal Server Error</body></html>", std::nullopt},
      {"{\"error\":\"e\",\"message\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_service_error(c.body);
    // Asserted rather than expected: once both sides agree, a parsed value guarantees that
    // c.expected can be dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.body;
    if (parsed) {
      EXPECT_EQ(parsed->code, c.expected->code) << c.body;
      EXPECT_EQ(parsed->message, c.expected->message) << c.body;
    }
  }
}

// A code without a registered phrase still keeps its number in front of the placeholder. 418 and
// 306 belong to that group here, just like 599 and 299.
TEST(StatusText, RegisteredPhraseOrUnknown) {
  struct Case {
    int status;
    std::string text;
  };
  // Kept by hand: a table reads better than one case to a line.
  // clang-format off
  const Case cases[] = {
      {500, "500 Internal Server Error"},  {502, "502 Bad Gateway"},
      {401, "401 Unauthorized"},           {413, "413 Content Too Large"},
      {422, "422 Unprocessable Content"},  {429, "429 Too Many Requests"},
      {308, "308 Permanent Redirect"},     {103, "103 Early Hints"},
      {511, "511 Network Authentication Required"},
      {418, "418 <unknown status code>"},  {306, "306 <unknown status code>"},
      {599, "599 <unknown status code>"},  {299, "299 <unknown status code>"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);
  // The message wraps the whole status text, number and phrase, in parentheses.
  EXPECT_EQ(server_error_message(500), "서버 오류가 났어요 (500 Internal Server Error).");
}

}  // namespace
}  // namespace corvane
