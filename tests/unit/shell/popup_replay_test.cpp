// What a restarted page host is told to bring the popup back: only a popup shown when its host
// died comes back, with its last opening, place and size, once.
#include "platform/linux/backend/popup_replay.hpp"

#include <string>

#include <gtest/gtest.h>

namespace corvane::linux_backend {

using linux_host_protocol::HostOp;

namespace {

const std::string kOpen =
    R"({"kind":"event","event":"popup:open","payload":{"reason":"grabbed","text":"이거 보내줘"}})";
const std::string kLaterOpen =
    R"({"kind":"event","event":"popup:open","payload":{"reason":"manual","text":""}})";

void open_and_show(PopupReplay& replay, const std::string& opening) {
  replay.note_message(WindowLabel::Popup, opening);
  replay.note_sent(HostOp::Move, WindowLabel::Popup, "40 60");
  replay.note_sent(HostOp::Resize, WindowLabel::Popup, "480 360");
  replay.note_sent(HostOp::Show, WindowLabel::Popup, "");
}

TEST(PopupReplay, AShownPopupComesBackOnceWithItsLastOpeningPlaceAndSize) {
  PopupReplay replay;
  open_and_show(replay, kOpen);
  open_and_show(replay, kLaterOpen);
  // Neither other messages nor the settings window's frames change what comes back.
  replay.note_message(WindowLabel::Popup, R"({"kind":"channel","channel":7,"message":"조각"})");
  replay.note_message(WindowLabel::Settings, kOpen);
  replay.note_sent(HostOp::Hide, WindowLabel::Settings, "");
  replay.page_lost();

  EXPECT_FALSE(replay.take_on_page_loaded(WindowLabel::Settings));
  const auto back = replay.take_on_page_loaded(WindowLabel::Popup);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->open_message, kLaterOpen);
  ASSERT_EQ(back->frames.size(), 4u);
  EXPECT_EQ(back->frames[0].op, HostOp::Move);
  EXPECT_EQ(back->frames[0].payload, "40 60");
  EXPECT_EQ(back->frames[1].op, HostOp::Resize);
  EXPECT_EQ(back->frames[1].payload, "480 360");
  EXPECT_EQ(back->frames[2].op, HostOp::Show);
  EXPECT_EQ(back->frames[3].op, HostOp::Focus);
  // A second load of the page (or a third host) does not reopen it.
  EXPECT_FALSE(replay.take_on_page_loaded(WindowLabel::Popup));
}

TEST(PopupReplay, NothingComesBackForAPopupThatWasHiddenOrNeverOpened) {
  struct Case {
    const char* what;
    void (*before_loss)(PopupReplay&);
  };
  const Case cases[] = {
      {"never opened", [](PopupReplay&) {}},
      {"shown without an opening",
       [](PopupReplay& r) { r.note_sent(HostOp::Show, WindowLabel::Popup, ""); }},
      {"hidden after showing",
       [](PopupReplay& r) {
         open_and_show(r, kOpen);
         r.note_sent(HostOp::Hide, WindowLabel::Popup, "");
       }},
      {"malformed opening", [](PopupReplay& r) { open_and_show(r, "{\"kind\":\"event\""); }},
  };
  for (const Case& c : cases) {
    PopupReplay replay;
    c.before_loss(replay);
    replay.page_lost();
    EXPECT_FALSE(replay.take_on_page_loaded(WindowLabel::Popup)) << c.what;
  }
}

TEST(PopupReplay, APopupHiddenWhileTheNewHostLoadsStaysHidden) {
  PopupReplay replay;
  open_and_show(replay, kOpen);
  replay.page_lost();
  replay.note_sent(HostOp::Hide, WindowLabel::Popup, "");
  EXPECT_FALSE(replay.take_on_page_loaded(WindowLabel::Popup));
}

}  // namespace
}  // namespace corvane::linux_backend
