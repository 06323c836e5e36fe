// The bridge protocol as the pages speak it: malformed input, store operations, answers.
#include <gtest/gtest.h>

#include "app/bridge_message.hpp"
#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Each parameter is one raw message text, passed on unparsed, so the table can hold text that is
// no JSON at all beside JSON of the wrong shape.
class MalformedMessages : public ::testing::TestWithParam<std::string> {};

TEST_P(MalformedMessages, AreDroppedWithNothingRunAndNothingAnswered) {
  Harness h;
  h.send(GetParam());
  // Answers land in this log as well as window calls, so an empty log also shows that no reject
  // was sent.
  EXPECT_TRUE(h.shell.log.empty());
  EXPECT_TRUE(h.shortcuts.calls.empty());
  EXPECT_TRUE(h.capture.calls.empty());
  // `hide_popup`, the command most rows name, would move the counter to 1, so 0 shows that it
  // never ran.
  EXPECT_EQ(h.app->rewrite_state().generation.load(), 0u);
}

// The ids "7", -1, 1.5 and null leave nothing a reject could be addressed to, so those messages
// are dropped. `kind` is matched with its letter case, and "resolve", a kind the backend sends, is
// not taken from a page. Further down, one row lacks the last closing brace, one has text after a
// complete object, and the last holds bytes that are not UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMessages,
    ::testing::Values("", "not json", "[]", "null", "7", "{}", R"({"kind":"invoke"})",
                      R"({"kind":"invoke","id":"7","cmd":"hide_popup","args":{}})",
                      R"({"kind":"invoke","id":-1,"cmd":"hide_popup","args":{}})",
                      R"({"kind":"invoke","id":1.5,"cmd":"hide_popup","args":{}})",
                      R"({"kind":"invoke","id":null,"cmd":"hide_popup","args":{}})",
                      R"({"kind":"Invoke","id":1,"cmd":"hide_popup","args":{}})",
                      R"({"kind":"resolve","id":1,"value":null})",
                      R"({"kind":5,"id":1,"cmd":"hide_popup"})",
                      R"({"id":1,"cmd":"hide_popup","args":{}})",
                      R"({"kind":"invoke","id":1,"cmd":"hide_popup","args":{})",
                      R"({"kind":"store","id":2,"op":"get","key":"slots"} trailing)",
                      std::string("{\"kind\":\"invoke\",\"id\":1,\"cmd\":\"copy_text\","
                                  "\"args\":{\"text\":\"\xff\xfe\"}}")));

// Once the kind and the id can be read, a fault further in is answered under that id instead of
// being dropped in silence.
TEST(BadRequests, WithAUsableIdAreRejectedWithAClearText) {
  struct Case {
    std::string message;
    std::string error;
  };
  for (const Case& c : {
           Case{R"({"kind":"invoke","id":3})", "malformed call: `cmd` must be a string"},
           Case{R"({"kind":"invoke","id":3,"cmd":7})", "malformed call: `cmd` must be a string"},
           Case{R"({"kind":"invoke","id":3,"cmd":"copy_text","args":["a"]})",
                "malformed call: `args` must be a JSON object"},
           Case{R"({"kind":"store","id":3,"op":"delete","key":"a"})",
                "malformed store request: unknown op `delete`"},
           Case{R"({"kind":"store","id":3,"op":"get"})",
                "malformed store request: `key` must be a string"},
           Case{R"({"kind":"store","id":3,"op":"set","key":"a"})",
                "malformed store request: `set` needs a `value`"},
       }) {
    // The rows share id 3, so each gets its own harness; otherwise an earlier answer could be
    // taken for the current one.
    Harness h;
    h.send(c.message);
    EXPECT_EQ(without_id(h.answer_to(3, WindowLabel::Settings)), rejected(c.error)) << c.message;
    EXPECT_TRUE(h.capture.calls.empty());
  }
}

TEST(Bridge, CommandsWithoutArgumentsMayOmitArgs) {
  Harness h;
  h.send(R"({"kind":"invoke","id":4,"cmd":"get_shortcut"})");
  EXPECT_EQ(without_id(h.answer_to(4, WindowLabel::Settings)), resolved("shift+control+Space"));
}

TEST(Bridge, AnswersOnlyTheCallingPageEchoingItsId) {
  Harness h;
  // This id does not fit in 32 bits, so narrowing it anywhere on the way would change the echo.
  h.send(R"({"kind":"invoke","id":123456789012,"cmd":"open_accessibility_settings","args":{}})",
         WindowLabel::Popup);
  ASSERT_EQ(h.shell.pages.size(), 1u);
  EXPECT_EQ(h.shell.pages[0].first, WindowLabel::Popup);
  // Compared as raw text, which also fixes the member order and the plain integer form of the id.
  EXPECT_EQ(h.shell.pages[0].second, R"({"kind":"resolve","id":123456789012,"value":null})");
}

// `exists` keeps an absent key apart from one that holds null: `slots` before its set gives false
// with null, `lastSlotId` after being set to null gives true with null.
TEST(Store, GetSetSaveOnTheOneSharedStore) {
  Harness h;
  EXPECT_EQ(without_id(h.store({{"op", "get"}, {"key", "slots"}})),
            resolved({{"exists", false}, {"value", nullptr}}));
  const json slots = json::array({{{"id", 1}, {"label", "팀장님"}}});
  EXPECT_EQ(without_id(h.store({{"op", "set"}, {"key", "slots"}, {"value", slots}})),
            resolved(nullptr));
  // The other page sees the same store at once.
  EXPECT_EQ(without_id(h.store({{"op", "get"}, {"key", "slots"}}, WindowLabel::Popup)),
            resolved({{"exists", true}, {"value", slots}}));
  EXPECT_EQ(without_id(h.store({{"op", "set"}, {"key", "lastSlotId"}, {"value", nullptr}})),
            resolved(nullptr));
  EXPECT_EQ(without_id(h.store({{"op", "get"}, {"key", "lastSlotId"}})),
            resolved({{"exists", true}, {"value", nullptr}}));
  EXPECT_EQ(without_id(h.store({{"op", "save"}})), resolved(nullptr));
  // The file is read right after the answer to `save`, so the write has to be finished by then.
  EXPECT_EQ(h.on_disk()["slots"], slots);
}

TEST(Store, PagesAndBackendShareOneInstance) {
  Harness h;
  // A plain store write has to be enough for `get_shortcut` to return the new value; a copy kept
  // by the command would go stale here.
  h.store({{"op", "set"}, {"key", "shortcut"}, {"value", "control+alt+KeyJ"}});
  EXPECT_EQ(without_id(h.invoke("get_shortcut")), resolved("control+alt+KeyJ"));
  // The code goes through its own command, and the backend's lookup sees it.
  EXPECT_EQ(without_id(h.invoke("set_secret", {{"name", "inviteCode"}, {"value", "abc"}})),
            resolved(nullptr));
  // Without a code the start would show the settings window, so the empty log depends on the hook
  // finding what `set_secret` stored.
  ASSERT_TRUE(h.app->setup_hook());
  EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{}) << "a stored code: silent start";
}

TEST(Encoding, StringsAreEscapedExactlyAsTheJsonLibraryDoes) {
  // The text with a zero byte needs its explicit length, as construction from a plain literal
  // would stop at "nul". The last two entries are invalid UTF-8: a lead byte with nothing after
  // it, and an encoded surrogate.
  for (const std::string& text :
       {std::string(""), std::string("plain"), std::string("따옴표 \" 역슬래시 \\ /"),
        std::string("\b\f\n\r\t"), std::string("\x01\x1f\x7f"), std::string("nul\0in", 6),
        std::string("이모지 😀 and \u2028"), std::string("broken \xc3"),
        std::string("\xed\xa0\x80")}) {
    // The comparison leaves non-ASCII text as it is, while the failure output escapes it, so that
    // invisible characters can be read there.
    EXPECT_EQ(to_json_string(text), json(text).dump(-1, ' ', false, json::error_handler_t::replace))
        << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
  }
}

TEST(Encoding, ChannelMessagesKeepTextExactAndReplaceBrokenBytes) {
  EXPECT_EQ(encode_channel(3, "조각 \"q\"\n"),
            R"({"kind":"channel","channel":3,"message":"조각 \"q\"\n"})");
  // EF BF BD is the UTF-8 form of U+FFFD, which takes the place of the single broken byte.
  EXPECT_EQ(encode_channel(0, "a\xff"),
            "{\"kind\":\"channel\",\"channel\":0,\"message\":\"a\xEF\xBF\xBD\"}");
  // The error parameter is JSON text, not a plain string: `to_json_string` supplies the quotes
  // without which the result would not parse.
  EXPECT_EQ(json::parse(encode_reject(9, to_json_string("x"))),
            (json{{"kind", "reject"}, {"id", 9}, {"error", "x"}}));
}

}  // namespace
}  // namespace corvane::testing
