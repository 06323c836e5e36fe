// The stub's polite rewrite over the casual work messages the demo uses: every one comes out
// changed, in the register its preset asks for.
#include <string>

#include <gtest/gtest.h>

#include "polite_rules.hpp"

namespace corvane::stub {
namespace {

TEST(StubPoliteRules, RewritesEveryDemoMessage) {
  struct Case {
    std::string text;
    std::string preset;
    std::string polite;
  };
  const Case cases[] = {
      {"내일 회의 취소됨", "notice", "내일 회의 취소되었습니다."},
      {"빨리 해줘", "request", "가능한 한 빨리 해 주시겠어요?"},
      {"이거 오늘까지 보내줘", "request", "이 자료를 오늘까지 보내 주시겠어요?"},
      {"보고서 다 했어", "report", "보고서 모두 마쳤습니다."},
      {"자료 확인했어. 수정할 거 몇 개 있음", "peer",
       "자료 확인했어요. 수정할 부분이 몇 개 있어요."},
      {"회의실 3시로 바뀜", "notice", "회의실 3시로 바뀌었습니다."},
      {"견적서 늦어져서 미안. 내일 보낼게", "client",
       "견적서 늦어져서 죄송합니다. 내일 보내 드리겠습니다."},
      {"점심 뭐 먹을래?", "peer", "점심 뭐 드실래요?"},
      {"이번 주 금요일까지 가능?", "client", "이번 주 금요일까지 가능하실까요?"},
      {"서버 점검 때문에 오후에 시스템 안 됨", "notice",
       "서버 점검 관계로 오후에 시스템 사용이 어렵습니다."},
      {"지난번 건 어떻게 됐어?", "report", "지난번 건은 어떻게 진행되었는지 궁금합니다."},
      {"계약서 검토 부탁해", "request", "계약서 검토 부탁드립니다."},
      {"오늘 좀 늦을 듯", "report", "오늘 조금 늦을 것 같습니다."},
      {"첨부파일 확인 바람", "notice", "첨부파일 확인 부탁드립니다."},
      {"그 일정으론 어려울 것 같아", "client", "그 일정으로는 어려울 것 같습니다."},
      {"Q3 매출 자료 공유함. 👍 확인 부탁", "peer", "Q3 매출 자료 공유해요. 👍 확인 부탁해요."},
      {"다음 주 월요일 10시에 미팅 ㄱㄱ\n장소는 2층 회의실", "notice",
       "다음 주 월요일 10시에 미팅을 진행합니다.\n장소는 2층 회의실입니다."},
      // The peer register puts the right copula after a noun with and without a final consonant.
      {"장소는 회의실\n담당은 나", "peer", "장소는 회의실이에요.\n담당은 나예요."},
      {"", "report", ""},
      {"Sounds good!", "peer", "Sounds good!"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_polite(c.text, c.preset, false), c.polite) << c.text;
}

TEST(StubPoliteRules, RegenerateChoosesTheOtherWording) {
  EXPECT_EQ(make_polite("빨리 해줘", "request", true), "가능한 한 빨리 해 주실 수 있을까요?");
  EXPECT_EQ(make_polite("이번 주 금요일까지 가능?", "client", true),
            "이번 주 금요일까지 가능할지 여쭙습니다.");
  EXPECT_EQ(make_polite("내일 회의 취소됨", "notice", true),
            make_polite("내일 회의 취소됨", "notice", false));
}

}  // namespace
}  // namespace corvane::stub
