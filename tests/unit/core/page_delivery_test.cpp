// The rules both shells share for talking to a page: which URIs are our own, and how what is sent
// before the page has loaded waits for it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/page_origin.hpp"
#include "core/page_outbox.hpp"

namespace corvane {
namespace {

TEST(PageOrigin, OnlyTheOriginAndPathsUnderItAreOurs) {
  struct Case {
    std::string_view uri;
    bool own;
  };
  constexpr std::string_view origin = "https://corvane.invalid";
  for (const Case& c :
       {Case{"https://corvane.invalid/index.html", true}, Case{"https://corvane.invalid/", true},
        Case{"https://corvane.invalid", true},
        Case{"https://corvane.invalid.example/index.html", false},
        Case{"https://corvane.invalidx/", false}, Case{"http://corvane.invalid/index.html", false},
        Case{"https://evil.example/https://corvane.invalid/", false}, Case{"", false}}) {
    EXPECT_EQ(is_own_page_uri(c.uri, origin), c.own) << c.uri;
  }
  // An empty origin is a prefix of everything, so it has to match nothing.
  EXPECT_FALSE(is_own_page_uri(std::string_view("anything"), std::string_view()));
}

TEST(PageOrigin, WideUrisFollowTheSameRule) {
  constexpr std::wstring_view origin = L"https://corvane.invalid";
  EXPECT_TRUE(is_own_page_uri(std::wstring_view(L"https://corvane.invalid/index.html"), origin));
  EXPECT_FALSE(is_own_page_uri(std::wstring_view(L"https://corvane.invalid.example/"), origin));
}

// Sends are held until loaded, which runs them through the callback it is given, oldest first;
// after that a send runs before it returns. Order holds across the switch: "c" lands after "a" and
// "b".
TEST(PageOutbox, HoldsUntilLoadedThenRunsInOrderAndLaterSendsRunAtOnce) {
  PageOutbox<std::string> outbox;
  std::vector<std::string> ran;
  const auto run = [&ran](const std::string& script) { ran.push_back(script); };
  outbox.send("a", run);
  outbox.send("b", run);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(outbox.holds_any());
  outbox.loaded(run);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(outbox.holds_any());
  outbox.send("c", run);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

// loading puts a loaded outbox back to holding, since the old document's readiness says nothing
// about the new one. discard drops what is held and leaves the outbox not loaded, so "for the next
// page" waits for loaded and "for the reload" never runs.
TEST(PageOutbox, ANewDocumentHoldsAgainAndAGonePageDropsWhatWasHeld) {
  PageOutbox<std::string> outbox;
  std::vector<std::string> ran;
  const auto run = [&ran](const std::string& script) { ran.push_back(script); };
  outbox.loaded(run);
  outbox.loading();
  outbox.send("for the reload", run);
  EXPECT_TRUE(ran.empty());
  outbox.discard();
  EXPECT_FALSE(outbox.is_loaded());
  outbox.send("for the next page", run);
  outbox.loaded(run);
  EXPECT_EQ(ran, (std::vector<std::string>{"for the next page"}));
}

}  // namespace
}  // namespace corvane
