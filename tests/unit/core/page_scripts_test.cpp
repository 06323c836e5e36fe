#include "core/page_scripts.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PageScripts, TheLabelScriptNamesTheWindow) {
  EXPECT_EQ(page_label_script("popup"), "window.__corvane = {label: \"popup\"};");
}

// The message becomes script text: anything that is not one JSON text could run as code.
TEST(PageScripts, OnlyAJsonTextBecomesAReceiveScript) {
  struct Case {
    const char* message;
    std::optional<std::string> script;
  };
  const auto receiving = [](const char* message) {
    return std::string(
               "((m) => { const c = (window.__corvane ??= {}); if (typeof c.receive === "
               "'function') c.receive(m); else (c.early ??= []).push(m); })(") +
           message + ");";
  };
  const Case cases[] = {
      {R"({"kind":"event","name":"popup:open"})",
       receiving(R"({"kind":"event","name":"popup:open"})")},
      {R"({"text":"});alert(1);({"})", receiving(R"({"text":"});alert(1);({"})")},
      {R"({"a":1});alert(1);({"b":2})", std::nullopt},
      {"alert(1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_receive_script(c.message), c.script) << c.message;
}

TEST(PageScripts, DeveloperToolsOnlyForOne) {
  struct Case {
    const char* value;  // nullptr: unset
    bool wanted;
  };
  for (const Case c : {Case{nullptr, false}, Case{"1", true}, Case{"0", false}, Case{"yes", false},
                       Case{"", false}}) {
#ifdef _WIN32
    _putenv_s("CORVANE_DEVTOOLS", c.value != nullptr ? c.value : "");
#else
    if (c.value != nullptr) {
      setenv("CORVANE_DEVTOOLS", c.value, 1);
    } else {
      unsetenv("CORVANE_DEVTOOLS");
    }
#endif
    EXPECT_EQ(page_developer_tools_wanted(), c.wanted) << (c.value ? c.value : "(unset)");
  }
#ifndef _WIN32
  unsetenv("CORVANE_DEVTOOLS");
#endif
}

}  // namespace
}  // namespace corvane
