// The WebView2 shell's wiring, on real Win32 windows, the real message window and the real
// embedded page, against a recording fake of the runtime (which Wine does not have): what each
// web view is given before it loads, what the page may fetch and send, what it may not open,
// and how the host windows drive their web views.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/page_scripts.hpp"
#include "fake_webview2.hpp"
#include "message_pump.hpp"
#include "platform/windows/app_context.hpp"
#include "platform/windows/host_window.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/webview2_shell.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_foreground_activation.hpp"

namespace corvane::win {
namespace {

using testing::FakeController;
using testing::FakeEnvironment;

constexpr WindowLabel kLabels[] = {WindowLabel::Popup, WindowLabel::Settings};

std::string name_of(WindowLabel label) { return std::string(window_label_name(label)); }

std::wstring title_of(HWND window) {
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  return title;
}

std::wstring title_for(WindowLabel label) {
  return to_wide(label == WindowLabel::Popup ? kPopupWindow.title : kSettingsWindow.title);
}

// Sets or removes an environment variable of the C runtime for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    _putenv_s(name, value != nullptr ? value : "");
  }
  ~ScopedVariable() { _putenv_s(name_, old_ ? old_->c_str() : ""); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Recorded {
  std::vector<std::pair<WindowLabel, std::string>> page_messages;
  std::vector<WindowLabel> focus_lost;
  std::vector<WindowLabel> close_requested;
  std::vector<WindowLabel> foreground_refused;
  int session_endings = 0;
};

class WebView2ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto window = MessageWindow::create(L"corvane.webview2-shell-test");
    ASSERT_TRUE(window.has_value()) << window.error();
    queue_ = std::move(*window);
    auto context = build_app_context();
    ASSERT_TRUE(context.has_value()) << context.error();
    context_ = *context;
  }
  void TearDown() override {
    shell_.reset();
    environment_.reset();
  }

  // A new environment, prepared by the test, and a shell started on it. Each later environment
  // the shell asks for (a rebuild) is a fresh one and becomes environment_.
  std::expected<void, std::string> start(const std::function<void(FakeEnvironment&)>& prepare = {},
                                         ForegroundCalls foreground = {}) {
    shell_.reset();
    environment_.reset(new FakeEnvironment(*queue_));
    environments_made_ = 0;
    log_.clear();
    if (prepare) prepare(*environment_);
    WebView2ShellParts parts{
        .create_environment = [this]() -> std::expected<ICoreWebView2Environment*, std::string> {
          if (environments_made_++ > 0) environment_.reset(new FakeEnvironment(*queue_));
          environment_->AddRef();
          return environment_.get();
        },
        .foreground = std::move(foreground),
        .log = [this](std::string_view line) { log_.emplace_back(line); },
        .settings_suspend_delay = suspend_delay_,
    };
    auto shell = create_webview2_shell(std::move(parts), *queue_, context_);
    if (!shell) return std::unexpected(shell.error());
    shell_ = std::move(*shell);
    shell_->set_handlers(ShellHandlers{
        .page_message = [this](
                            WindowLabel from,
                            std::string text) { recorded_.page_messages.emplace_back(from, text); },
        .focus_lost = [this](WindowLabel label) { recorded_.focus_lost.push_back(label); },
        .close_requested =
            [this](WindowLabel label) { recorded_.close_requested.push_back(label); },
        .foreground_refused =
            [this](WindowLabel label) { recorded_.foreground_refused.push_back(label); },
        .session_ending = [this] { ++recorded_.session_endings; },
    });
    return {};
  }

  // The controller hosted in label's window, told apart by the window's title.
  FakeController* controller(WindowLabel label) {
    for (const ComRef<FakeController>& c : environment_->controllers) {
      if (title_of(c->parent) == title_for(label)) return c.get();
    }
    return nullptr;
  }

  std::unique_ptr<MessageWindow> queue_;
  AppContext context_;
  ComRef<FakeEnvironment> environment_;
  std::unique_ptr<Shell> shell_;
  Recorded recorded_;
  int environments_made_ = 0;
  std::vector<std::string> log_;
  std::chrono::milliseconds suspend_delay_ = kSettingsSuspendDelay;  // set before start
};

// The exit status of a quit the shell asked for, taken off the queue; nullopt without one.
std::optional<WPARAM> take_quit() {
  MSG message;
  if (!PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return std::nullopt;
  return message.wParam;
}

TEST_F(WebView2ShellTest, EachWindowGetsAHiddenWebViewThatKnowsItsLabelBeforeThePageLoads) {
  ASSERT_TRUE(start().has_value());
  // The controllers arrive from the message loop; the shell has waited for both.
  EXPECT_EQ(*environment_->pending, 0);
  ASSERT_EQ(environment_->controllers.size(), 2u);

  for (const WindowLabel label : kLabels) {
    const std::string name = name_of(label);
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_TRUE(shell_->window_exists(label)) << name;
    EXPECT_FALSE(IsWindowVisible(c->parent)) << name;
    EXPECT_FALSE(c->visible) << name;
    EXPECT_EQ(c->webview->memory_target, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW) << name;

    const auto& calls = c->webview->calls;
    const std::wstring label_script = to_wide(page_label_script(name));
    // The runtime promises an added script only to documents created after the addition has
    // completed, so the page must not be loaded before that completion.
    std::optional<std::size_t> label_done_at, navigate_at;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!label_done_at && calls[i].method == "AddScriptToExecuteOnDocumentCreated completed" &&
          calls[i].argument == label_script) {
        label_done_at = i;
      }
      if (!navigate_at && calls[i].method == "Navigate") navigate_at = i;
    }
    ASSERT_TRUE(label_done_at.has_value()) << name << ": the label script was never added";
    ASSERT_TRUE(navigate_at.has_value()) << name << ": the page was never loaded";
    EXPECT_LT(*label_done_at, *navigate_at) << name;
    EXPECT_EQ(c->webview->arguments_of("Navigate"),
              std::vector<std::wstring>{L"https://corvane.invalid/index.html"})
        << name;
    EXPECT_EQ(c->webview->arguments_of("AddWebResourceRequestedFilter"),
              std::vector<std::wstring>{L"https://corvane.invalid/*"})
        << name;
    EXPECT_EQ(c->webview->settings->web_messages, std::optional<BOOL>(TRUE)) << name;

    RECT client{};
    GetClientRect(c->parent, &client);
    ASSERT_FALSE(c->bounds.empty()) << name;
    EXPECT_TRUE(EqualRect(&c->bounds.front(), &client)) << name;

    // Only the popup is see-through around its panel.
    if (label == WindowLabel::Popup) {
      ASSERT_TRUE(c->background.has_value());
      EXPECT_EQ(c->background->A, 0);
    } else {
      EXPECT_FALSE(c->background.has_value());
    }
  }
}

TEST_F(WebView2ShellTest, ServesTheEmbeddedPageOnItsOwnOriginOnly) {
  ASSERT_TRUE(start().has_value());
  struct Case {
    const wchar_t* uri;
    int status;        // 0: the request is left alone
    const char* file;  // the embedded file expected, for 200
    const char* mime;
  };
  const Case cases[] = {
      {L"https://corvane.invalid/index.html", 200, "index.html", "text/html; charset=utf-8"},
      {L"https://corvane.invalid/", 200, "index.html", "text/html; charset=utf-8"},
      {L"https://corvane.invalid/style.css", 200, "style.css", "text/css; charset=utf-8"},
      {L"https://corvane.invalid/bridge.js?v=2", 200, "bridge.js",
       "text/javascript; charset=utf-8"},
      {L"https://corvane.invalid/missing.js", 404, nullptr, nullptr},
      {L"https://corvane.invalid/index.html/", 404, nullptr, nullptr},
      {L"https://corvane.invalid.evil/index.html", 0, nullptr, nullptr},
      {L"https://corvane.invalidx/index.html", 0, nullptr, nullptr},
      {L"http://corvane.invalid/index.html", 0, nullptr, nullptr},
      {L"https://example.com/index.html", 0, nullptr, nullptr},
  };
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
      const std::string what = name_of(label) + " " + from_wide(k.uri);
      auto args = c->webview->request_resource(k.uri);
      if (k.status == 0) {
        EXPECT_FALSE(args->response) << what;
        continue;
      }
      ASSERT_TRUE(args->response) << what;
      auto* response = static_cast<testing::FakeResponse*>(args->response.get());
      EXPECT_EQ(response->status, k.status) << what;
      if (k.status != 200) {
        EXPECT_EQ(testing::read_stream(response->content.get()), "") << what;
        continue;
      }
      const EmbeddedAsset* asset = context_.find_page_file(k.file);
      ASSERT_NE(asset, nullptr) << what;
      ASSERT_FALSE(asset->bytes.empty()) << what;
      EXPECT_EQ(testing::read_stream(response->content.get()),
                std::string(asset->bytes.begin(), asset->bytes.end()))
          << what;
      EXPECT_NE(response->headers.find(L"Content-Type: " + to_wide(k.mime) + L"\r\n"),
                std::wstring::npos)
          << what << ": " << from_wide(response->headers);
    }
  }
}

TEST_F(WebView2ShellTest, PageMessagesAreTakenFromTheOwnOriginOnly) {
  ASSERT_TRUE(start().has_value());
  const std::string message = R"({"kind":"call","id":7,"text":"회의 자료 보내줘"})";
  const std::pair<const wchar_t*, bool> sources[] = {
      {L"https://corvane.invalid/index.html", true},
      {L"https://corvane.invalid.evil/index.html", false},
      {L"https://corvane.invalidx/index.html", false},
      {L"http://corvane.invalid/index.html", false},
      {L"https://example.com/index.html", false},
  };
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    for (const auto& [source, taken] : sources) {
      recorded_.page_messages.clear();
      c->webview->receive_message(source, to_wide(message));
      const std::vector<std::pair<WindowLabel, std::string>> expected =
          taken ? std::vector{std::pair{label, message}}
                : std::vector<std::pair<WindowLabel, std::string>>{};
      EXPECT_EQ(recorded_.page_messages, expected) << name_of(label) << " " << from_wide(source);
    }
  }
}

TEST_F(WebView2ShellTest, NavigationsElsewhereAreCancelledAndNoNewWindowOpens) {
  ASSERT_TRUE(start().has_value());
  const std::pair<const wchar_t*, bool> navigations[] = {
      {L"https://corvane.invalid/index.html", false},
      {L"https://corvane.invalid/index.html?again=1", false},
      {L"https://corvane.invalid.evil/index.html", true},
      {L"https://corvane.invalidx/", true},
      {L"https://example.com/", true},
      {L"file:///C:/windows/win.ini", true},
  };
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    for (const auto& [uri, cancelled] : navigations) {
      EXPECT_EQ(c->webview->start_navigation(uri)->cancel, cancelled ? TRUE : FALSE)
          << name_of(label) << " " << from_wide(uri);
    }
    for (const wchar_t* uri : {L"https://example.com/", L"https://corvane.invalid/index.html"}) {
      auto args = c->webview->request_new_window(uri);
      EXPECT_TRUE(args->handled) << name_of(label) << " " << from_wide(uri);
      EXPECT_FALSE(args->new_window_given) << name_of(label) << " " << from_wide(uri);
    }
  }
  EXPECT_EQ(environment_->controllers.size(), 2u);
}

TEST_F(WebView2ShellTest, DeveloperToolsAndTheContextMenuOnlyWhenTheEnvironmentAsks) {
  const std::pair<const char*, BOOL> cases[] = {{nullptr, FALSE}, {"0", FALSE}, {"1", TRUE}};
  for (const auto& [value, enabled] : cases) {
    const std::string what = value != nullptr ? std::string("CORVANE_DEVTOOLS=") + value : "unset";
    ScopedVariable variable("CORVANE_DEVTOOLS", value);
    ASSERT_TRUE(start().has_value()) << what;
    for (const WindowLabel label : kLabels) {
      FakeController* c = controller(label);
      ASSERT_NE(c, nullptr) << what;
      EXPECT_EQ(c->webview->settings->dev_tools, std::optional<BOOL>(enabled))
          << what << " " << name_of(label);
      EXPECT_EQ(c->webview->settings->context_menus, std::optional<BOOL>(enabled))
          << what << " " << name_of(label);
      // F12 and Ctrl+Shift+I are browser keys: on with the tools, off with the rest otherwise.
      EXPECT_EQ(c->webview->settings->accelerator_keys, std::optional<BOOL>(enabled))
          << what << " " << name_of(label);
    }
  }
}

TEST_F(WebView2ShellTest, PostToPageRunsTheBridgeScriptInThatPageAndRefusesWhatIsNotJson) {
  ASSERT_TRUE(start().has_value());
  const std::string message = R"({"kind":"event","name":"chunk","text":"안녕하세요"})";
  for (const WindowLabel label : kLabels) {
    const WindowLabel other =
        label == WindowLabel::Popup ? WindowLabel::Settings : WindowLabel::Popup;
    FakeController* mine = controller(label);
    FakeController* theirs = controller(other);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    mine->webview->calls.clear();
    theirs->webview->calls.clear();
    mine->webview->complete_navigation();
    theirs->webview->complete_navigation();

    ASSERT_TRUE(shell_->post_to_page(label, message).has_value()) << name_of(label);
    EXPECT_EQ(mine->webview->arguments_of("ExecuteScript"),
              std::vector<std::wstring>{to_wide(*page_receive_script(message))})
        << name_of(label);
    EXPECT_TRUE(theirs->webview->arguments_of("ExecuteScript").empty()) << name_of(label);

    for (const char* bad : {"{\"kind\":", "", "1); alert(1); (", "not json"}) {
      EXPECT_FALSE(shell_->post_to_page(label, bad).has_value()) << name_of(label) << " " << bad;
    }
    EXPECT_EQ(mine->webview->arguments_of("ExecuteScript").size(), 1u) << name_of(label);
  }
}

TEST_F(WebView2ShellTest, ShowHideAndFocusDriveTheWindowAndItsWebViewTogether) {
  ASSERT_TRUE(start().has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(shell_->show_window(label).has_value());
    EXPECT_TRUE(IsWindowVisible(c->parent)) << name_of(label);
    EXPECT_TRUE(c->visible) << name_of(label);
    EXPECT_EQ(c->webview->memory_target, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL)
        << name_of(label);

    ASSERT_TRUE(shell_->focus_window(label).has_value());
    // The activation itself moves the focus into the page too.
    EXPECT_GE(c->focus_moves, 1) << name_of(label);

    ASSERT_TRUE(shell_->hide_window(label).has_value());
    EXPECT_FALSE(IsWindowVisible(c->parent)) << name_of(label);
    EXPECT_FALSE(c->visible) << name_of(label);
    // A hidden view keeps little; it got its normal budget only while it was seen.
    EXPECT_EQ(c->webview->memory_target, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW)
        << name_of(label);
  }
}

TEST_F(WebView2ShellTest, ResizingAWindowFitsItsWebViewToTheClientArea) {
  ASSERT_TRUE(start().has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    const RECT before = c->bounds.back();
    ASSERT_TRUE(shell_->resize_window(label, 777, 655).has_value());
    RECT client{};
    GetClientRect(c->parent, &client);
    EXPECT_FALSE(EqualRect(&client, &before)) << name_of(label);
    EXPECT_TRUE(EqualRect(&c->bounds.back(), &client))
        << name_of(label) << ": " << c->bounds.back().right << "x" << c->bounds.back().bottom
        << " for a client area of " << client.right << "x" << client.bottom;
  }
}

TEST_F(WebView2ShellTest, CloseAsksTheProgramAndOnlyThePopupReportsLosingTheFocus) {
  ASSERT_TRUE(start().has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    recorded_ = {};
    ASSERT_TRUE(shell_->show_window(label).has_value());

    SendMessageW(c->parent, WM_CLOSE, 0, 0);
    EXPECT_EQ(recorded_.close_requested, std::vector{label}) << name_of(label);
    EXPECT_TRUE(IsWindow(c->parent)) << name_of(label);
    EXPECT_TRUE(IsWindowVisible(c->parent)) << name_of(label);  // the program decides

    SendMessageW(c->parent, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    EXPECT_TRUE(recorded_.focus_lost.empty()) << name_of(label);
    SendMessageW(c->parent, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    const std::vector<WindowLabel> expected =
        label == WindowLabel::Popup ? std::vector{label} : std::vector<WindowLabel>{};
    EXPECT_EQ(recorded_.focus_lost, expected) << name_of(label);
    ASSERT_TRUE(shell_->hide_window(label).has_value());
  }
}

// Windows may end the process right after WM_ENDSESSION, without the program's own exit path:
// the program hears of it then (what it writes is its own business).
TEST_F(WebView2ShellTest, TheSessionEndingIsReportedOnlyWhenTheSessionReallyEnds) {
  ASSERT_TRUE(start().has_value());
  // Told that the session may go on (the user cancelled it): nothing to report.
  SendMessageW(controller(WindowLabel::Popup)->parent, WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(recorded_.session_endings, 0);
  SendMessageW(controller(WindowLabel::Popup)->parent, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(recorded_.session_endings, 1);
}

// The program that installed the handlers is gone by the time its shell is destroyed.
TEST_F(WebView2ShellTest, DestroyingTheShellWithThePopupActiveCallsNoHandler) {
  ASSERT_TRUE(start().has_value());
  FakeController* popup = controller(WindowLabel::Popup);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(shell_->show_window(WindowLabel::Popup).has_value());
  SetActiveWindow(popup->parent);
  ASSERT_EQ(GetActiveWindow(), popup->parent);
  shell_.reset();
  EXPECT_TRUE(recorded_.focus_lost.empty());
  EXPECT_TRUE(recorded_.close_requested.empty());
  EXPECT_TRUE(popup->closed);
}

TEST_F(WebView2ShellTest, AWebViewThatCannotBeCreatedIsAnErrorWithNothingLeftPending) {
  struct Case {
    const char* what;
    WindowLabel label;
    bool at_once;  // refused by the call itself, not in its completion
  };
  const Case cases[] = {
      {"popup's completion fails", WindowLabel::Popup, false},
      {"settings' completion fails", WindowLabel::Settings, false},
      {"popup refused at once", WindowLabel::Popup, true},
      {"settings refused at once, the popup's completion still queued", WindowLabel::Settings,
       true},
  };
  for (const Case& k : cases) {
    const std::wstring title = title_for(k.label);
    auto error_for = [title](HWND parent) {
      return title_of(parent) == title ? HRESULT(E_ACCESSDENIED) : S_OK;
    };
    const auto started = start([&](FakeEnvironment& environment) {
      (k.at_once ? environment.refuse : environment.fail) = error_for;
    });
    ASSERT_FALSE(started.has_value()) << k.what;
    EXPECT_NE(started.error().find("controller creation failed"), std::string::npos)
        << k.what << ": " << started.error();
    // A completion delivered later would reach a shell that no longer exists.
    EXPECT_EQ(*environment_->pending, 0) << k.what;
    for (const ComRef<FakeController>& c : environment_->controllers) {
      EXPECT_TRUE(c->closed) << k.what;
    }
  }
}

// A web view that cannot serve the page, hear it, keep it home or tell it its window would show
// a blank or unguarded page: the start fails and says which, with the runtime's code.
TEST_F(WebView2ShellTest, AWebViewThatCannotBeWiredIsAnErrorThatSaysWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"AddWebResourceRequestedFilter", "the page's files cannot be served"},
      {"add_WebResourceRequested", "the page's files cannot be served"},
      {"add_WebMessageReceived", "the page's messages cannot be heard"},
      {"add_NavigationStarting", "navigation cannot be guarded"},
      {"add_NewWindowRequested", "new windows cannot be refused"},
      {"add_NavigationCompleted", "the page's loading cannot be followed"},
      {"add_ProcessFailed", "the web view's processes cannot be watched"},
      {"AddScriptToExecuteOnDocumentCreated", "the page cannot be told its window"},
      {"AddScriptToExecuteOnDocumentCreated completed", "the page cannot be told its window"},
      {"Navigate", "the page cannot load"},
  };
  for (const auto& [call, reason] : cases) {
    const auto started =
        start([call = call](FakeEnvironment& environment) { environment.failing_call = call; });
    ASSERT_FALSE(started.has_value()) << call;
    EXPECT_NE(started.error().find(reason), std::string::npos) << call << ": " << started.error();
    EXPECT_NE(started.error().find("0x80004005"), std::string::npos)
        << call << ": " << started.error();
    EXPECT_EQ(*environment_->pending, 0) << call;
  }
}

// The page's bridge exists only once its document has loaded: a message sent earlier (the
// first shortcut press right after the start, or while a page is reloaded) would be lost.
TEST_F(WebView2ShellTest, MessagesToAPageWaitUntilItHasLoadedAndKeepTheirOrder) {
  ASSERT_TRUE(start().has_value());
  const std::string first = R"({"kind":"event","name":"popup:open","payload":{"text":"첫째"}})";
  const std::string second = R"({"kind":"event","name":"chunk","payload":{"text":"둘째"}})";
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(shell_->post_to_page(label, first).has_value()) << name_of(label);
    ASSERT_TRUE(shell_->post_to_page(label, second).has_value()) << name_of(label);
    EXPECT_TRUE(c->webview->arguments_of("ExecuteScript").empty()) << name_of(label);

    c->webview->complete_navigation();
    const std::vector<std::wstring> both{to_wide(*page_receive_script(first)),
                                         to_wide(*page_receive_script(second))};
    EXPECT_EQ(c->webview->arguments_of("ExecuteScript"), both) << name_of(label);

    // A new document of our own (the page reloaded) holds them back again until it has loaded.
    c->webview->start_navigation(L"https://corvane.invalid/index.html");
    ASSERT_TRUE(shell_->post_to_page(label, first).has_value()) << name_of(label);
    EXPECT_EQ(c->webview->arguments_of("ExecuteScript").size(), 2u) << name_of(label);
    c->webview->complete_navigation();
    EXPECT_EQ(c->webview->arguments_of("ExecuteScript").size(), 3u) << name_of(label);
    // A navigation elsewhere is cancelled and leaves the loaded page taking messages.
    c->webview->start_navigation(L"https://example.com/");
    ASSERT_TRUE(shell_->post_to_page(label, second).has_value()) << name_of(label);
    EXPECT_EQ(c->webview->arguments_of("ExecuteScript").size(), 4u) << name_of(label);
  }
}

TEST_F(WebView2ShellTest, BrowserKeysZoomPinchAndSwipeAreOff) {
  ScopedVariable variable("CORVANE_DEVTOOLS", nullptr);
  ASSERT_TRUE(start().has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    const auto& settings = *c->webview->settings;
    EXPECT_EQ(settings.accelerator_keys, std::optional<BOOL>(FALSE)) << name_of(label);
    EXPECT_EQ(settings.zoom_control, std::optional<BOOL>(FALSE)) << name_of(label);
    EXPECT_EQ(settings.pinch_zoom, std::optional<BOOL>(FALSE)) << name_of(label);
    EXPECT_EQ(settings.swipe_navigation, std::optional<BOOL>(FALSE)) << name_of(label);
  }
}

// Alt+Tab or a taskbar click activates the host window; the keyboard must end up in the page.
TEST_F(WebView2ShellTest, ActivationAndFocusOfAWindowMoveTheKeyboardIntoItsPage) {
  ASSERT_TRUE(start().has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(shell_->show_window(label).has_value());
    const int before = c->focus_moves;
    SendMessageW(c->parent, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
    EXPECT_EQ(c->focus_moves, before + 1) << name_of(label);
    SendMessageW(c->parent, WM_SETFOCUS, 0, 0);
    EXPECT_EQ(c->focus_moves, before + 2) << name_of(label);
    SendMessageW(c->parent, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    EXPECT_EQ(c->focus_moves, before + 2) << name_of(label);
    ASSERT_TRUE(shell_->hide_window(label).has_value());
  }
}

TEST_F(WebView2ShellTest, EveryMoveOfAWindowIsToldToItsWebView) {
  ASSERT_TRUE(start().has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    const int before = c->position_notices;
    ASSERT_TRUE(shell_->move_window(label, Point{40, 50}).has_value());
    ASSERT_TRUE(shell_->move_window(label, Point{90, 70}).has_value());
    EXPECT_EQ(c->position_notices, before + 2) << name_of(label);
  }
}

TEST_F(WebView2ShellTest, ShowingAMinimisedSettingsWindowRestoresIt) {
  ASSERT_TRUE(start().has_value());
  FakeController* c = controller(WindowLabel::Settings);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value());
  ShowWindow(c->parent, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(c->parent));
  ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value());
  (void)shell_->focus_window(WindowLabel::Settings);
  EXPECT_FALSE(IsIconic(c->parent));
  EXPECT_TRUE(IsWindowVisible(c->parent));
  RECT client{};
  GetClientRect(c->parent, &client);
  EXPECT_GT(client.right, 0);
}

// The minimum is the page's size; the frame comes on top, as for the opening size.
TEST_F(WebView2ShellTest, TheSettingsWindowsMinimumIsItsClientArea) {
  ASSERT_TRUE(start().has_value());
  FakeController* c = controller(WindowLabel::Settings);
  ASSERT_NE(c, nullptr);
  RECT outer{}, client{};
  GetWindowRect(c->parent, &outer);
  GetClientRect(c->parent, &client);
  const int dpi = static_cast<int>(GetDpiForWindow(c->parent));
  MINMAXINFO limits{};
  SendMessageW(c->parent, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x,
            MulDiv(kSettingsWindow.min_width, dpi, 96) + (outer.right - outer.left - client.right));
  EXPECT_EQ(limits.ptMinTrackSize.y, MulDiv(kSettingsWindow.min_height, dpi, 96) +
                                         (outer.bottom - outer.top - client.bottom));
}

// What becomes of a window the system refuses the foreground is the program's decision: the
// shell logs the refusal and reports it.
TEST_F(WebView2ShellTest, AForegroundTheSystemRefusesIsReportedAndLogged) {
  ForegroundCalls refusing;
  refusing.set_foreground = [](HWND) { return FALSE; };
  refusing.get_foreground = [] { return HWND(nullptr); };
  refusing.attach_input = [](DWORD, DWORD, BOOL) { return FALSE; };
  ASSERT_TRUE(start({}, refusing).has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    recorded_ = {};
    log_.clear();
    ASSERT_TRUE(shell_->show_window(label).has_value());
    EXPECT_EQ(shell_->focus_window(label).has_value(), label == WindowLabel::Settings)
        << name_of(label);
    ASSERT_EQ(log_.size(), 1u) << name_of(label);
    EXPECT_NE(log_[0].find("refused the foreground"), std::string::npos) << log_[0];
    EXPECT_EQ(recorded_.foreground_refused, std::vector{label}) << name_of(label);
    ASSERT_TRUE(shell_->hide_window(label).has_value());
  }
}

TEST_F(WebView2ShellTest, FocusingAWindowMakesItTheForegroundWindowWithItsPageFocused) {
  ASSERT_TRUE(start().has_value());
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(shell_->show_window(label).has_value());
    const int before = c->focus_moves;
    ASSERT_TRUE(shell_->focus_window(label).has_value()) << name_of(label);
    EXPECT_EQ(GetForegroundWindow(), c->parent) << name_of(label);
    EXPECT_GT(c->focus_moves, before) << name_of(label);
    ASSERT_TRUE(shell_->hide_window(label).has_value());
  }
}

// A renderer that ended or hung leaves the engine's error page: the page is loaded again, a
// bounded number of times a minute, and what is sent meanwhile reaches the new document.
TEST_F(WebView2ShellTest, AFailedRendererIsReloadedFourTimesAMinuteThenTheProgramQuits) {
  ASSERT_TRUE(start().has_value());
  FakeController* c = controller(WindowLabel::Popup);
  ASSERT_NE(c, nullptr);
  c->webview->complete_navigation();
  const COREWEBVIEW2_PROCESS_FAILED_KIND kinds[] = {
      COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
      COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
      COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
      COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
  };
  const std::string message = R"({"kind":"event","name":"popup:open","payload":{}})";
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    c->webview->fail_process(kinds[i]);
    EXPECT_EQ(c->webview->arguments_of("Reload").size(), i + 1);
    const std::size_t delivered = c->webview->arguments_of("ExecuteScript").size();
    ASSERT_TRUE(shell_->post_to_page(WindowLabel::Popup, message).has_value());
    EXPECT_EQ(c->webview->arguments_of("ExecuteScript").size(), delivered);
    c->webview->complete_navigation();
    EXPECT_EQ(c->webview->arguments_of("ExecuteScript").size(), delivered + 1);
  }
  EXPECT_EQ(take_quit(), std::nullopt);
  // A helper process (the GPU's) is restarted by the runtime itself.
  c->webview->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  EXPECT_EQ(c->webview->arguments_of("Reload").size(), 4u);
  EXPECT_EQ(take_quit(), std::nullopt);

  c->webview->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(c->webview->arguments_of("Reload").size(), 4u);
  EXPECT_EQ(take_quit(), std::optional<WPARAM>(1));
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("quitting"), std::string::npos) << log_.back();
}

// With the browser process gone every web view of its environment is dead: a new environment
// and two new web views in the same windows, while the program goes on showing and sending.
TEST_F(WebView2ShellTest, AnEndedBrowserProcessRebuildsTheEnvironmentAndBothWebViews) {
  ASSERT_TRUE(start().has_value());
  ComRef<FakeController> old_popup(controller(WindowLabel::Popup));
  ComRef<FakeController> old_settings(controller(WindowLabel::Settings));
  old_popup->AddRef();
  old_settings->AddRef();
  const HWND popup_window = old_popup->parent;
  ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value());

  old_popup->webview->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  old_settings->webview->fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  const std::string message = R"({"kind":"event","name":"popup:open","payload":{}})";
  ASSERT_TRUE(shell_->post_to_page(WindowLabel::Popup, message).has_value());
  testing::pump_until([&] {
    return environments_made_ == 2 && environment_->controllers.size() == 2 &&
           *environment_->pending == 0;
  });
  EXPECT_EQ(environments_made_, 2);  // one rebuild for the two reports
  EXPECT_TRUE(old_popup->closed);
  EXPECT_TRUE(old_settings->closed);
  ASSERT_EQ(environment_->controllers.size(), 2u);
  FakeController* popup = controller(WindowLabel::Popup);
  FakeController* settings = controller(WindowLabel::Settings);
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(popup->parent, popup_window);  // the same windows
  EXPECT_EQ(popup->webview->arguments_of("Navigate"),
            std::vector<std::wstring>{L"https://corvane.invalid/index.html"});
  EXPECT_FALSE(popup->visible);
  EXPECT_TRUE(settings->visible);  // the open settings window shows its new page

  popup->webview->complete_navigation();
  EXPECT_EQ(popup->webview->arguments_of("ExecuteScript"),
            std::vector<std::wstring>{to_wide(*page_receive_script(message))});
  ASSERT_TRUE(shell_->show_window(WindowLabel::Popup).has_value());
  EXPECT_TRUE(popup->visible);
  EXPECT_EQ(take_quit(), std::nullopt);
  ASSERT_TRUE(shell_->hide_window(WindowLabel::Popup).has_value());
  ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value());
}

// A newer runtime takes over only when the old one's web views are gone; the user must not
// lose what either window shows, so it waits until both are hidden.
TEST_F(WebView2ShellTest, ANewRuntimeIsTakenOnceBothWindowsAreHidden) {
  ASSERT_TRUE(start().has_value());
  ASSERT_TRUE(shell_->show_window(WindowLabel::Popup).has_value());
  ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value());
  environment_->announce_new_version();
  testing::pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(environments_made_, 1);

  ASSERT_TRUE(shell_->hide_window(WindowLabel::Popup).has_value());
  testing::pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(environments_made_, 1);

  ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value());
  testing::pump_until([&] { return environments_made_ == 2 && *environment_->pending == 0; });
  EXPECT_EQ(environments_made_, 2);
  EXPECT_EQ(environment_->controllers.size(), 2u);
  for (const WindowLabel label : kLabels) {
    FakeController* c = controller(label);
    ASSERT_NE(c, nullptr) << name_of(label);
    EXPECT_EQ(c->webview->arguments_of("Navigate").size(), 1u) << name_of(label);
  }
  // Once taken, the announcement is spent: hiding again rebuilds nothing.
  ASSERT_TRUE(shell_->hide_window(WindowLabel::Popup).has_value());
  testing::pump_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(environments_made_, 2);
  // The runtime may keep the environment past the shell: its announcement reaches nobody.
  shell_.reset();
  environment_->announce_new_version();
}

// The settle delay the suspension tests use in place of the real one, so they pump for a few
// tens of milliseconds rather than sleep for seconds; kSettled is far beyond it.
constexpr std::chrono::milliseconds kShortDelay{20};
constexpr std::chrono::milliseconds kSettled = 15 * kShortDelay;

void pump_for(std::chrono::milliseconds bound) {
  testing::pump_until([] { return false; }, bound);
}

// What matters to a suspension among the calls a web view got from index from on: "TrySuspend",
// "Resume", "put_IsVisible TRUE|FALSE" and "ExecuteScript <script>", in order.
std::vector<std::string> suspension_story(const testing::FakeWebView& webview,
                                          std::size_t from = 0) {
  std::vector<std::string> story;
  for (std::size_t i = from; i < webview.calls.size(); ++i) {
    const auto& [method, argument] = webview.calls[i];
    if (method == "TrySuspend" || method == "Resume") story.push_back(method);
    if (method == "put_IsVisible" || method == "ExecuteScript") {
      story.push_back(method + " " + from_wide(argument));
    }
  }
  return story;
}

std::string script_call(const std::string& message) {
  return "ExecuteScript " + *page_receive_script(message);
}

std::size_t suspend_requests(const testing::FakeWebView& webview) {
  return webview.arguments_of("TrySuspend").size();
}

TEST_F(WebView2ShellTest, OnlyTheSettingsPageIsSuspendedAndOnlyOnceItHasSettledHidden) {
  suspend_delay_ = kShortDelay;
  ASSERT_TRUE(start().has_value());
  FakeController* popup = controller(WindowLabel::Popup);
  FakeController* settings = controller(WindowLabel::Settings);
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(settings, nullptr);
  for (const WindowLabel label : kLabels) {
    controller(label)->webview->complete_navigation();
    ASSERT_TRUE(shell_->show_window(label).has_value());
  }
  for (const WindowLabel label : kLabels) ASSERT_TRUE(shell_->hide_window(label).has_value());
  // Not as it is hidden: the page may still be finishing what was done just before.
  EXPECT_EQ(suspend_requests(*settings->webview), 0u);

  testing::pump_until([&] { return settings->webview->suspended; });
  EXPECT_TRUE(settings->webview->suspended);
  // Both were hidden together with the same delay: the popup's time has passed too.
  EXPECT_EQ(suspend_requests(*popup->webview), 0u);
  EXPECT_FALSE(popup->webview->suspended);
  EXPECT_EQ(popup->webview->memory_target, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  // Asleep, it is left alone: no attempt after attempt.
  pump_for(kSettled);
  EXPECT_EQ(suspend_requests(*settings->webview), 1u);
  EXPECT_TRUE(log_.empty()) << log_.front();
}

// Hidden before its page has loaded (at the start, or while it is reloaded): a page suspended
// while loading would keep what is sent to it waiting for its load.
TEST_F(WebView2ShellTest, ASettingsPageIsOnlySuspendedOnceItHasLoadedAndTakenWhatWaitedForIt) {
  suspend_delay_ = kShortDelay;
  ASSERT_TRUE(start().has_value());
  FakeController* settings = controller(WindowLabel::Settings);
  ASSERT_NE(settings, nullptr);
  const std::string message = R"({"kind":"event","name":"settings:changed","payload":{}})";
  ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value());
  pump_for(kSettled);
  EXPECT_EQ(suspend_requests(*settings->webview), 0u);
  ASSERT_TRUE(shell_->post_to_page(WindowLabel::Settings, message).has_value());
  pump_for(kSettled);
  EXPECT_EQ(suspend_requests(*settings->webview), 0u);

  const std::size_t mark = settings->webview->calls.size();
  settings->webview->complete_navigation();
  testing::pump_until([&] { return settings->webview->suspended; });
  EXPECT_EQ(suspension_story(*settings->webview, mark),
            (std::vector<std::string>{script_call(message), "TrySuspend"}));
  EXPECT_TRUE(settings->webview->suspended);
}

TEST_F(WebView2ShellTest, ShowingTheSettingsWindowKeepsItsPageAwakeOrResumesItBeforeItIsSeen) {
  suspend_delay_ = kShortDelay;
  ASSERT_TRUE(start().has_value());
  FakeController* settings = controller(WindowLabel::Settings);
  ASSERT_NE(settings, nullptr);
  settings->webview->complete_navigation();

  // Opened again before the page has settled: it never sleeps.
  ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value());
  ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value());
  ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value());
  pump_for(kSettled);
  EXPECT_EQ(suspend_requests(*settings->webview), 0u);

  // Opened after: resumed, and only then made visible. Every later hiding settles again.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value());
    testing::pump_until([&] { return settings->webview->suspended; });
    ASSERT_TRUE(settings->webview->suspended) << "round " << round;
    const std::size_t mark = settings->webview->calls.size();
    ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value());
    EXPECT_EQ(suspension_story(*settings->webview, mark),
              (std::vector<std::string>{"Resume", "put_IsVisible TRUE"}))
        << "round " << round;
    EXPECT_FALSE(settings->webview->suspended) << "round " << round;
  }
  EXPECT_EQ(suspend_requests(*settings->webview), 2u);
}

// The program talks to the settings page while it is closed too (a setting changed from the
// tray, the answer to something the page asked just before): no message may wait on a sleeping
// page, whether it is asleep already or its suspension is only under way.
TEST_F(WebView2ShellTest, AMessageForASleepingSettingsPageWakesItFirstAndItSleepsAgainLater) {
  const std::string first = R"({"kind":"event","name":"settings:changed","payload":{"n":1}})";
  const std::string second = R"({"kind":"event","name":"settings:changed","payload":{"n":2}})";
  for (const bool answered : {true, false}) {
    const std::string what = answered ? "asleep" : "suspension under way";
    suspend_delay_ = kShortDelay;
    ASSERT_TRUE(start().has_value()) << what;
    FakeController* settings = controller(WindowLabel::Settings);
    ASSERT_NE(settings, nullptr) << what;
    testing::FakeWebView& page = *settings->webview;
    page.complete_navigation();
    page.hold_suspends = !answered;
    ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value()) << what;
    testing::pump_until([&] { return answered ? page.suspended : suspend_requests(page) == 1; });
    ASSERT_EQ(suspend_requests(page), 1u) << what;

    const std::size_t mark = page.calls.size();
    ASSERT_TRUE(shell_->post_to_page(WindowLabel::Settings, first).has_value()) << what;
    ASSERT_TRUE(shell_->post_to_page(WindowLabel::Settings, second).has_value()) << what;
    EXPECT_EQ(suspension_story(page, mark),
              (std::vector<std::string>{"Resume", script_call(first), script_call(second)}))
        << what;
    EXPECT_EQ(page.scripts_while_suspended, 0) << what;

    // The answer to the attempt given up on comes late and must not count as asleep; the page
    // settles from the messages on and is suspended again.
    page.hold_suspends = false;
    page.release_suspends();
    testing::pump_until([&] { return page.suspended && suspend_requests(page) == 2; });
    EXPECT_TRUE(page.suspended) << what;
    EXPECT_EQ(suspend_requests(page), 2u) << what;
  }
}

// Suspending is a saving, never a condition: whatever keeps it from happening is told to the
// log when it is the runtime's answer, and the page stays as it was, taking messages at once.
TEST_F(WebView2ShellTest, ASuspensionThatDoesNotHappenIsLoggedAndLeavesThePageAsItWas) {
  struct Case {
    const char* what;
    std::function<void(FakeEnvironment&)> prepare;
    std::function<void(testing::FakeWebView&)> answer;
    const char* logged;  // in the one line logged; nullptr: nothing is
  };
  const Case cases[] = {
      {"a runtime older than suspension",
       [](FakeEnvironment& environment) { environment.knows_suspend = false; },
       {},
       nullptr},
      {"refused when asked",
       [](FakeEnvironment& environment) { environment.failing_call = "TrySuspend"; },
       {},
       "(0x80004005)"},
      {"failed in its answer",
       {},
       [](testing::FakeWebView& page) {
         page.suspend_error = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
       },
       "(0x8007139F)"},
      {"declined in its answer",
       {},
       [](testing::FakeWebView& page) { page.suspend_succeeds = FALSE; },
       "did not suspend"},
  };
  const std::string message = R"({"kind":"event","name":"settings:changed","payload":{}})";
  for (const Case& k : cases) {
    suspend_delay_ = kShortDelay;
    ASSERT_TRUE(start(k.prepare).has_value()) << k.what;
    FakeController* settings = controller(WindowLabel::Settings);
    ASSERT_NE(settings, nullptr) << k.what;
    testing::FakeWebView& page = *settings->webview;
    if (k.answer) k.answer(page);
    page.complete_navigation();
    ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value()) << k.what;
    testing::pump_until([&] { return !log_.empty(); }, kSettled);
    pump_for(kSettled);  // and no attempt after attempt

    if (k.logged == nullptr) {
      EXPECT_TRUE(log_.empty()) << k.what << ": " << log_.front();
    } else {
      ASSERT_EQ(log_.size(), 1u) << k.what;
      EXPECT_NE(log_[0].find("settings page"), std::string::npos) << k.what << ": " << log_[0];
      EXPECT_NE(log_[0].find(k.logged), std::string::npos) << k.what << ": " << log_[0];
    }
    EXPECT_EQ(suspend_requests(page), k.logged != nullptr ? 1u : 0u) << k.what;
    EXPECT_FALSE(page.suspended) << k.what;
    const std::size_t mark = page.calls.size();
    ASSERT_TRUE(shell_->post_to_page(WindowLabel::Settings, message).has_value()) << k.what;
    EXPECT_EQ(suspension_story(page, mark), std::vector<std::string>{script_call(message)})
        << k.what;
    ASSERT_TRUE(shell_->show_window(WindowLabel::Settings).has_value()) << k.what;
    EXPECT_TRUE(settings->visible) << k.what;
  }
}

// A suspension asked of a web view that is then replaced (the browser process ended) or whose
// page is reloaded (its renderer ended) is over: the new page settles on its own once loaded.
TEST_F(WebView2ShellTest, ARebuildOrReloadDuringASuspensionLeavesTheNewPageToSettleOnItsOwn) {
  const std::pair<const char*, COREWEBVIEW2_PROCESS_FAILED_KIND> cases[] = {
      {"rebuilt", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"reloaded", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
  };
  for (const auto& [what, kind] : cases) {
    suspend_delay_ = kShortDelay;
    ASSERT_TRUE(start().has_value()) << what;
    ComRef<FakeController> old(controller(WindowLabel::Settings));
    ASSERT_TRUE(old) << what;
    old->AddRef();
    old->webview->complete_navigation();
    old->webview->hold_suspends = true;
    ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value()) << what;
    testing::pump_until([&] { return suspend_requests(*old->webview) == 1; });
    ASSERT_EQ(suspend_requests(*old->webview), 1u) << what;

    const bool rebuilt = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    old->webview->fail_process(kind);
    if (rebuilt) {
      testing::pump_until([&] {
        return environments_made_ == 2 && environment_->controllers.size() == 2 &&
               *environment_->pending == 0;
      });
    }
    FakeController* settings = controller(WindowLabel::Settings);
    ASSERT_NE(settings, nullptr) << what;
    ASSERT_EQ(settings != old.get(), rebuilt) << what;
    testing::FakeWebView& page = *settings->webview;
    const std::size_t mark = page.calls.size();
    // The old attempt is answered only now, as a success.
    old->webview->hold_suspends = false;
    old->webview->release_suspends();
    pump_for(kSettled);
    EXPECT_TRUE(suspension_story(page, mark).empty()) << what;  // not before it has loaded

    page.complete_navigation();
    testing::pump_until([&] { return page.suspended; });
    EXPECT_TRUE(page.suspended) << what;
    EXPECT_EQ(suspend_requests(page), rebuilt ? 1u : 2u) << what;
    EXPECT_EQ(take_quit(), std::nullopt) << what;
  }
}

// The runtime may answer after the shell is gone (the program quitting meanwhile).
TEST_F(WebView2ShellTest, ASuspensionAnsweredAfterTheShellIsGoneReachesNothingOfIt) {
  suspend_delay_ = kShortDelay;
  ASSERT_TRUE(start().has_value());
  ComRef<FakeController> settings(controller(WindowLabel::Settings));
  ASSERT_TRUE(settings);
  settings->AddRef();
  settings->webview->complete_navigation();
  settings->webview->hold_suspends = true;
  ASSERT_TRUE(shell_->hide_window(WindowLabel::Settings).has_value());
  testing::pump_until([&] { return suspend_requests(*settings->webview) == 1; });
  ASSERT_EQ(suspend_requests(*settings->webview), 1u);
  settings->webview->suspend_error = E_FAIL;  // an answer a live shell would log

  shell_.reset();
  log_.clear();
  settings->webview->release_suspends();
  testing::pump_until([&] { return *environment_->pending == 0; });
  EXPECT_EQ(*environment_->pending, 0);
  EXPECT_TRUE(log_.empty()) << log_.front();
}

}  // namespace
}  // namespace corvane::win
