/*
 * Checks the one-line summaries of bridge messages, which keep kind, command or key and id but
 * leave out the text and secrets they carry.
 */
#include "platform/linux/backend/bridge_trace.hpp"

#include <gtest/gtest.h>

namespace corvane::linux_backend {
namespace {

// A popup event's reason is the one payload value shown. Missing or wrongly typed fields become a
// question mark, an unlisted kind is unknown, and input that is no JSON object is malformed.
TEST(BridgeTrace, SummariesNameTheMessageAndNeverItsValues) {
  const struct {
    const char* message;
    const char* summary;
  } cases[] = {
      {R"({"kind":"invoke","id":7,"cmd":"rewrite","args":{"args":{"text":"비밀 문장"}}})",
       "invoke rewrite #7"},
      {R"({"kind":"store","id":8,"op":"set","key":"inviteCode","value":"CODE-1234"})",
       "store set inviteCode #8"},
      {R"({"kind":"resolve","id":8,"value":{"exists":true,"value":"CODE-1234"}})", "resolve #8"},
      {R"({"kind":"reject","id":9,"error":"이 조합은 쓸 수 없어요."})", "reject #9"},
      {R"({"kind":"channel","channel":3,"message":"조각"})", "channel 3"},
      {R"({"kind":"event","event":"popup:open","payload":{"text":"선택한 글","reason":"grabbed"}})",
       "event popup:open reason=grabbed"},
      {R"({"kind":"invoke","id":"x"})", "invoke ? #?"},
      {R"({"kind":"something"})", "unknown"},
      {R"([1,2])", "malformed"},
      {R"({"kind":"invoke",)", "malformed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summarise_bridge_message(c.message), c.summary) << c.message;
  }
}

}  // namespace
}  // namespace corvane::linux_backend
