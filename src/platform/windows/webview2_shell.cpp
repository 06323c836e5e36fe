#include "platform/windows/webview2_shell.hpp"

#include <windows.h>
#include <shellscalingapi.h>
#include <shlwapi.h>

#include <array>
#include <vector>

#include "WebView2.h"
#include "core/page_assets.hpp"
#include "core/page_scripts.hpp"
#include "core/restart_budget.hpp"
#include "platform/windows/app_context.hpp"
#include "platform/windows/com_handler.hpp"
#include "platform/windows/host_window.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_tray.hpp"
#include "platform/windows/win_error.hpp"

namespace corvane::win {
namespace {

// The page's private origin: a name that can never resolve, served only by our handler.
constexpr wchar_t kOrigin[] = L"https://corvane.invalid";
constexpr WindowConfig kWindowConfigs[] = {kPopupWindow, kSettingsWindow};

std::wstring take_string(LPWSTR text) {
  std::wstring result = text != nullptr ? text : L"";
  CoTaskMemFree(text);
  return result;
}

bool is_own_origin(const std::wstring& uri) {
  const std::wstring origin = kOrigin;
  return uri.size() > origin.size() && uri.compare(0, origin.size(), origin) == 0 &&
         uri[origin.size()] == L'/';
}

class WebViewWindow {
 public:
  WindowConfig config{};
  HWND window = nullptr;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> webview;
  bool ready = false;
  std::string failure;
  // Until the page's navigation has completed its bridge does not exist yet, and a script run
  // then would be lost: bridge scripts wait here, in order, until the page can take them.
  bool loaded = false;
  std::vector<std::wstring> waiting;
  // The suspension of a hidden page (see sleeps_when_hidden): the settle timer while one runs,
  // each with an id of its own so that a tick of one already killed is told apart; a TrySuspend
  // asked for and not answered yet; one that has succeeded and not been undone. A number per
  // attempt, so an answer to one given up on (the page woken, the web view replaced) is dropped.
  UINT_PTR settle_timer = 0;
  bool suspending = false;
  bool suspended = false;
  unsigned suspend_attempt = 0;
};

class WebView2Shell final : public Shell {
 public:
  WebView2Shell(WebView2ShellParts parts, MessageWindow& message_window, AppContext context)
      : parts_(std::move(parts)), message_window_(message_window), context_(context) {}
  ~WebView2Shell() override {
    *alive_ = false;  // a rebuild still queued finds the shell gone
    // Whoever installed the handlers may already be gone, and destroying an active popup
    // still sends it WM_ACTIVATE.
    handlers_ = {};
    tray_.reset();
    close_web_views();
    for (WebViewWindow& w : windows_) {
      if (w.window != nullptr) DestroyWindow(w.window);
    }
  }

  std::expected<void, std::string> start() {
    if (auto environment = use_new_environment(); !environment) return environment;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      // A window whose web view cannot even be asked for is settled as failed, and the other's
      // completion is still awaited below: it refers to this shell, which an early return
      // would destroy before it arrives.
      if (auto created = create_window(windows_[i], kWindowConfigs[i]); !created) {
        windows_[i].failure = created.error();
      }
    }
    // Both web views are created asynchronously; the setup hook must find them ready.
    MSG message;
    while (!all_settled() && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    for (const WebViewWindow& w : windows_) {
      if (!w.ready) return std::unexpected("a web view cannot be created: " + w.failure);
    }
    return {};
  }

  void set_handlers(ShellHandlers handlers) override { handlers_ = std::move(handlers); }
  bool post(std::function<void()> task) override { return message_window_.post(std::move(task)); }

  bool window_exists(WindowLabel label) override { return find(label).window != nullptr; }
  std::expected<void, std::string> show_window(WindowLabel label) override {
    WebViewWindow& w = find(label);
    // The runtime would resume a suspended view as it becomes visible by itself; asked for
    // before, the page runs again before its first frame is shown rather than after.
    forget_suspend(w, true);
    // A minimised window shown again would stay a taskbar button.
    if (IsIconic(w.window)) ShowWindow(w.window, SW_RESTORE);
    ShowWindow(w.window, SW_SHOW);
    set_memory_target(w, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    if (w.controller) w.controller->put_IsVisible(TRUE);
    return {};
  }
  std::expected<void, std::string> hide_window(WindowLabel label) override {
    WebViewWindow& w = find(label);
    if (w.controller) w.controller->put_IsVisible(FALSE);
    set_memory_target(w, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    ShowWindow(w.window, SW_HIDE);
    arm_suspend(w);
    rebuild_for_update_when_hidden();
    return {};
  }
  // A hidden view is asked to keep little (the runtime trims its caches and may page it out);
  // it gets its normal budget back before it is seen. Only a hint: a runtime too old to take
  // it simply does not answer to the interface.
  static void set_memory_target(WebViewWindow& w, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    if (auto webview = query<ICoreWebView2_19>(w.webview.get(), IID_ICoreWebView2_19)) {
      webview->put_MemoryUsageTargetLevel(level);
    }
  }
  std::expected<void, std::string> focus_window(WindowLabel label) override {
    WebViewWindow& w = find(label);
    if (!bring_to_foreground(w.window, parts_.foreground)) {
      log(std::string("the system refused the foreground to the ") +
          std::string(window_label_name(label)) + " window");
      if (handlers_.foreground_refused) handlers_.foreground_refused(label);
      // A settings window left without the keyboard is still there for the user to click (its
      // taskbar button flashes); a popup without it is no popup at all.
      if (label == WindowLabel::Settings) return {};
      return std::unexpected("the system refused the foreground");
    }
    if (w.controller) w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return {};
  }
  std::expected<void, std::string> move_window(WindowLabel label, Point physical) override {
    if (!SetWindowPos(find(label).window, nullptr, physical.x, physical.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      return std::unexpected(last_error("move window"));
    }
    return {};
  }
  std::expected<void, std::string> resize_window(WindowLabel label, int width,
                                                 int height) override {
    if (!SetWindowPos(find(label).window, nullptr, 0, 0, width, height,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      return std::unexpected(last_error("resize window"));
    }
    return {};
  }
  std::optional<Point> pointer_position() override {
    POINT point;
    if (!GetCursorPos(&point)) return std::nullopt;
    return Point{point.x, point.y};
  }
  std::optional<Monitor> monitor_at(Point physical) override {
    return monitor_info(MonitorFromPoint(POINT{physical.x, physical.y}, MONITOR_DEFAULTTONEAREST));
  }
  std::optional<Monitor> primary_monitor() override {
    return monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  }

  std::expected<void, std::string> post_to_page(WindowLabel label,
                                                const std::string& message) override {
    WebViewWindow& w = find(label);
    const auto script = page_receive_script(message);
    if (!script) return std::unexpected("a bridge message was not JSON");
    if (!w.loaded || !w.webview) {
      w.waiting.push_back(to_wide(*script));
      return {};
    }
    if (FAILED(run_script(w, to_wide(*script)))) {
      return std::unexpected("the page cannot be reached");
    }
    return {};
  }

  std::expected<void, std::string> build_tray(const std::vector<TrayItem>& menu,
                                              TrayCallbacks callbacks) override {
    tray_ = std::make_unique<TrayIcon>(message_window_, context_.tray_png);
    return tray_->build(menu, std::move(callbacks));
  }

  void set_tray_checked(const std::string& id, bool checked) override {
    if (tray_) tray_->set_checked(id, checked);
  }

  void quit(int status) override { PostQuitMessage(status); }

 private:
  // ExecuteScript runs scripts in the order they were asked for, which keeps the bridge's order.
  // A suspended page would hold the script until something woke it, and one being suspended
  // would be paused under it: either is woken first, and settles again from now on.
  HRESULT run_script(WebViewWindow& w, const std::wstring& script) {
    const bool settling = w.settle_timer != 0 || w.suspending || w.suspended;
    if (settling) forget_suspend(w, true);
    const HRESULT result = w.webview->ExecuteScript(script.c_str(), nullptr);
    if (settling) arm_suspend(w);
    return result;
  }

  // Only the settings page is suspended while hidden: its timers and animations are worth
  // pausing over the hours it is closed, and waking it again is cheap next to opening a window.
  // The popup is summoned by a shortcut and must answer the first press at once.
  static bool sleeps_when_hidden(const WebViewWindow& w) {
    return w.config.label == WindowLabel::Settings;
  }

  // (Re)starts the settle delay of a hidden page that sleeps, unless it is already asleep.
  void arm_suspend(WebViewWindow& w) {
    if (!sleeps_when_hidden(w) || w.suspending || w.suspended || IsWindowVisible(w.window)) {
      return;
    }
    if (w.settle_timer != 0) KillTimer(w.window, w.settle_timer);
    w.settle_timer = ++timers_made_;
    const auto delay = static_cast<UINT>(parts_.settings_suspend_delay.count());
    // Without the timer the page merely stays awake.
    if (SetTimer(w.window, w.settle_timer, delay, nullptr) == 0) w.settle_timer = 0;
  }

  // Gives up on any suspension of w: its settle timer and an attempt under way (whose answer is
  // then dropped); with resume, a page that may be asleep is resumed.
  void forget_suspend(WebViewWindow& w, bool resume) {
    if (w.settle_timer != 0) KillTimer(w.window, w.settle_timer);
    w.settle_timer = 0;
    if (resume && (w.suspending || w.suspended)) {
      if (auto webview = query<ICoreWebView2_3>(w.webview.get(), IID_ICoreWebView2_3)) {
        webview->Resume();
      }
    }
    w.suspending = false;
    w.suspended = false;
    ++w.suspend_attempt;
  }

  // The page has been hidden and quiet for the settle delay. Suspending is only a saving: a
  // runtime too old for it, a refusal or a failure leaves the page awake, as it was.
  void on_settle_timer(WebViewWindow& w) {
    KillTimer(w.window, w.settle_timer);
    w.settle_timer = 0;
    // A page still loading, or with scripts waiting for it, is not done; its load arms the
    // timer again.
    if (IsWindowVisible(w.window) || !w.webview || !w.loaded || !w.waiting.empty()) return;
    auto webview = query<ICoreWebView2_3>(w.webview.get(), IID_ICoreWebView2_3);
    if (!webview) return;
    const unsigned attempt = ++w.suspend_attempt;
    const std::string name(window_label_name(w.config.label));
    auto completed = make_handler<ICoreWebView2TrySuspendCompletedHandler,
                                  &IID_ICoreWebView2TrySuspendCompletedHandler>(
        [this, &w, attempt, name, alive = alive_](HRESULT error, BOOL succeeded) -> HRESULT {
          if (!*alive || attempt != w.suspend_attempt || !w.suspending) return S_OK;
          w.suspending = false;
          if (FAILED(error)) {
            log(hresult_error(("the " + name + " page could not be suspended").c_str(), error));
          } else if (!succeeded) {
            log("the runtime did not suspend the " + name + " page");
          } else {
            w.suspended = true;
          }
          return S_OK;
        });
    // Marked before asking: the answer may come within the call.
    w.suspending = true;
    if (const HRESULT asked = webview->TrySuspend(completed.get()); FAILED(asked)) {
      w.suspending = false;
      log(hresult_error(("the " + name + " page cannot be suspended").c_str(), asked));
    }
  }

  WebViewWindow& find(WindowLabel label) {
    return label == WindowLabel::Popup ? windows_[0] : windows_[1];
  }
  bool all_settled() const {
    for (const WebViewWindow& w : windows_) {
      if (!w.ready && w.failure.empty()) return false;
    }
    return true;
  }

  std::optional<Monitor> monitor_info(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    UINT dpi_x = 96, dpi_y = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = 96;
    const RECT& r = info.rcWork;
    return Monitor{Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}, dpi_x / 96.0};
  }

  void log(std::string_view line) const {
    if (parts_.log) parts_.log(line);
  }

  // Takes a new environment from the factory and hears of runtime updates through it.
  std::expected<void, std::string> use_new_environment() {
    if (!parts_.create_environment) return std::unexpected("no WebView2 environment");
    auto created = parts_.create_environment();
    if (!created) return std::unexpected(created.error());
    environment_.reset(*created);
    auto updated = make_handler<ICoreWebView2NewBrowserVersionAvailableEventHandler,
                                &IID_ICoreWebView2NewBrowserVersionAvailableEventHandler>(
        [this](ICoreWebView2Environment*, IUnknown*) {
          update_waiting_ = true;
          rebuild_for_update_when_hidden();
          return S_OK;
        });
    // Without it the program runs on the runtime it started with, as before: no failure.
    update_heard_ =
        SUCCEEDED(environment_->add_NewBrowserVersionAvailable(updated.get(), &update_token_));
    if (!update_heard_) log("runtime updates cannot be heard of");
    return {};
  }

  // The environment may outlive the shell (the runtime holds it): its event must not reach us.
  void let_go_of_environment() {
    if (environment_ && update_heard_) {
      environment_->remove_NewBrowserVersionAvailable(update_token_);
    }
    update_heard_ = false;
    environment_.reset();
  }

  // A newer runtime only takes over once every web view of the old one is gone; rebuilt while
  // the user sees neither window, so nothing they are doing is lost.
  void rebuild_for_update_when_hidden() {
    if (!update_waiting_) return;
    for (const WebViewWindow& w : windows_) {
      if (w.window != nullptr && IsWindowVisible(w.window)) return;
    }
    update_waiting_ = false;
    schedule_rebuild("a newer WebView2 runtime is installed");
  }

  // Both web views again on a new environment, from the message loop (never inside one of
  // the runtime's own events). The windows stay, so the program can show and hide them
  // meanwhile; what it sends the pages waits until they have loaded.
  void schedule_rebuild(const std::string& why) {
    if (rebuild_scheduled_) return;
    if (!budget_.take()) {
      give_up(why);
      return;
    }
    rebuild_scheduled_ = true;
    log("rebuilding the web views: " + why);
    if (!message_window_.post([this, alive = alive_] {
          if (*alive) rebuild();
        })) {
      rebuild_scheduled_ = false;
    }
  }

  // Every web view closed and let go of, and their environment with them; the windows stay.
  void close_web_views() {
    for (WebViewWindow& w : windows_) {
      forget_suspend(w, false);
      if (w.controller) w.controller->Close();
      w.controller.reset();
      w.webview.reset();
      w.ready = false;
      w.loaded = false;
      w.failure.clear();
    }
    let_go_of_environment();
  }

  void rebuild() {
    rebuild_scheduled_ = false;
    ++generation_;
    close_web_views();
    if (auto environment = use_new_environment(); !environment) {
      give_up("the WebView2 environment cannot be made again: " + environment.error());
      return;
    }
    for (WebViewWindow& w : windows_) {
      if (auto created = create_controller(w); !created) {
        give_up("a web view cannot be made again: " + created.error());
        return;
      }
    }
  }

  // The page of w is shown again by reloading it after its renderer ended or hung.
  void reload(WebViewWindow& w, const std::string& why) {
    if (!budget_.take()) {
      give_up(why);
      return;
    }
    log(std::string("reloading the ") + std::string(window_label_name(w.config.label)) +
        " page: " + why);
    // The new document settles afresh once loaded. Resumed first: only some calls resume a
    // suspended page by themselves.
    forget_suspend(w, true);
    w.loaded = false;
    if (FAILED(w.webview->Reload())) schedule_rebuild(why + ", and the page cannot be reloaded");
  }

  void give_up(const std::string& why) {
    log("the web views keep failing (" + why + "); quitting");
    quit(1);
  }

  void on_process_failed(WebViewWindow& w, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        // Every web view of the environment is dead with it; both report it, one rebuild.
        schedule_rebuild("the WebView2 browser process ended");
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        reload(w, "its renderer ended");
        return;
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        reload(w, "its renderer stopped answering");
        return;
      default:
        // The runtime starts GPU, utility and other helper processes again by itself.
        log("a WebView2 helper process ended (kind " + std::to_string(static_cast<int>(kind)) +
            ")");
        return;
    }
  }

  void on_navigation_completed(WebViewWindow& w, BOOL success) {
    // A failed load (or a navigation elsewhere, which is cancelled) leaves whatever document
    // there is; holding the scripts back would only let them pile up.
    if (!success)
      log(std::string("a navigation in the ") + std::string(window_label_name(w.config.label)) +
          " page did not complete");
    w.loaded = true;
    std::vector<std::wstring> waiting = std::move(w.waiting);
    w.waiting.clear();
    for (const std::wstring& script : waiting) {
      if (FAILED(run_script(w, script))) log("a bridge message could not reach its page");
    }
    // A page loaded while hidden (at the start, after a rebuild or a reload) settles as one
    // just hidden does.
    arm_suspend(w);
  }

  std::expected<void, std::string> create_window(WebViewWindow& w, const WindowConfig& config) {
    w.config = config;
    auto window = create_host_window(config, &WebView2Shell::procedure, this);
    if (!window) return std::unexpected(window.error());
    w.window = *window;
    return create_controller(w);
  }

  std::expected<void, std::string> create_controller(WebViewWindow& w) {
    const unsigned generation = generation_;
    auto completed = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, &w, generation](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
          // From an environment already given up on: not ours to keep.
          if (generation != generation_) {
            if (SUCCEEDED(result) && controller != nullptr) controller->Close();
            return S_OK;
          }
          if (FAILED(result) || controller == nullptr) {
            w.failure =
                hresult_error("controller creation failed", FAILED(result) ? result : E_POINTER);
            return S_OK;
          }
          controller->AddRef();
          w.controller.reset(controller);
          // Ready only once the page is on its way (see configure).
          if (auto configured = configure(w); !configured) w.failure = configured.error();
          return S_OK;
        });
    const HRESULT started = environment_->CreateCoreWebView2Controller(w.window, completed.get());
    if (FAILED(started))
      return std::unexpected(hresult_error("controller creation failed", started));
    return {};
  }

  std::expected<void, std::string> configure(WebViewWindow& w) {
    if (const HRESULT got = w.controller->get_CoreWebView2(w.webview.put()); FAILED(got)) {
      return std::unexpected(hresult_error("no web view in the controller", got));
    }
    RECT bounds;
    GetClientRect(w.window, &bounds);
    w.controller->put_Bounds(bounds);
    // Hidden, unless it is a rebuild under a window the user has open.
    w.controller->put_IsVisible(IsWindowVisible(w.window) ? TRUE : FALSE);
    if (!IsWindowVisible(w.window)) {
      set_memory_target(w, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    }
    if (w.config.transparent) {
      // Transparent under the page, whose own background is transparent too: with a host
      // window that draws nothing, only the panel is painted and the desktop shows around it.
      if (auto controller2 =
              query<ICoreWebView2Controller2>(w.controller.get(), IID_ICoreWebView2Controller2)) {
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
      }
    }
    ComRef<ICoreWebView2Settings> settings;
    if (SUCCEEDED(w.webview->get_Settings(settings.put()))) {
      const BOOL developer = page_developer_tools_wanted() ? TRUE : FALSE;
      settings->put_AreDevToolsEnabled(developer);
      settings->put_AreDefaultContextMenusEnabled(developer);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      // A browser's keys, zoom and gestures have no place in these two windows: F5 or
      // Ctrl+Shift+R would reload the page (losing a rewrite or settings being typed), Ctrl+P
      // print it, Ctrl+F search it, Ctrl+wheel or a pinch zoom it. Editing keys stay. Each
      // switch is only there on a runtime new enough to know it.
      settings->put_IsZoomControlEnabled(FALSE);
      // Developer tools open by their keys when they are wanted at all.
      if (auto settings3 =
              query<ICoreWebView2Settings3>(settings.get(), IID_ICoreWebView2Settings3)) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(developer);
      }
      if (auto settings5 =
              query<ICoreWebView2Settings5>(settings.get(), IID_ICoreWebView2Settings5)) {
        settings5->put_IsPinchZoomEnabled(FALSE);
      }
      if (auto settings6 =
              query<ICoreWebView2Settings6>(settings.get(), IID_ICoreWebView2Settings6)) {
        settings6->put_IsSwipeNavigationEnabled(FALSE);
      }
    }

    // A web view that cannot serve the page, hear it or keep it home is not one to show: each
    // step in order, the first failure named by what it takes away.
    ICoreWebView2* const view = w.webview.get();
    const std::wstring filter = std::wstring(kOrigin) + L"/*";
    // The label before the page: its scripts read it as they run, and the runtime promises an
    // added script only to documents created after the addition has completed. So the page is
    // loaded from that completion, which also settles the window.
    const std::wstring label_script = to_wide(page_label_script(window_label_name(w.config.label)));
    EventRegistrationToken token;
    const std::pair<const char*, std::function<HRESULT()>> steps[] = {
        {"the page's files cannot be served",
         [&] {
           return view->AddWebResourceRequestedFilter(filter.c_str(),
                                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
         }},
        {"the page's files cannot be served",
         [&] { return view->add_WebResourceRequested(serving_handler().get(), &token); }},
        {"the page's messages cannot be heard",
         [&] { return view->add_WebMessageReceived(message_handler(w).get(), &token); }},
        {"navigation cannot be guarded",
         [&] { return view->add_NavigationStarting(navigation_guard(w).get(), &token); }},
        {"the page's loading cannot be followed",
         [&] { return view->add_NavigationCompleted(load_handler(w).get(), &token); }},
        {"the web view's processes cannot be watched",
         [&] { return view->add_ProcessFailed(failure_handler(w).get(), &token); }},
        {"new windows cannot be refused",
         [&] { return view->add_NewWindowRequested(new_window_refusal().get(), &token); }},
        {"the page cannot be told its window",
         [&] {
           return view->AddScriptToExecuteOnDocumentCreated(label_script.c_str(),
                                                            page_loader(w).get());
         }},
    };
    for (const auto& [lost, step] : steps) {
      if (const HRESULT result = step(); FAILED(result)) {
        return std::unexpected(hresult_error(lost, result));
      }
    }
    return {};
  }

  // The handlers of a web view's events, each holding what it needs of the shell and window.
  ComRef<ICoreWebView2WebResourceRequestedEventHandler> serving_handler() {
    return make_handler<ICoreWebView2WebResourceRequestedEventHandler,
                        &IID_ICoreWebView2WebResourceRequestedEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          serve_asset(args);
          return S_OK;
        });
  }

  ComRef<ICoreWebView2WebMessageReceivedEventHandler> message_handler(const WebViewWindow& w) {
    return make_handler<ICoreWebView2WebMessageReceivedEventHandler,
                        &IID_ICoreWebView2WebMessageReceivedEventHandler>(
        [this, label = w.config.label](ICoreWebView2*,
                                       ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR source = nullptr;
          args->get_Source(&source);
          if (!is_own_origin(take_string(source))) return S_OK;  // only our own page
          LPWSTR text = nullptr;
          if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
          const std::string message = from_wide(take_string(text));
          if (handlers_.page_message) handlers_.page_message(label, message);
          return S_OK;
        });
  }

  static ComRef<ICoreWebView2NavigationStartingEventHandler> navigation_guard(WebViewWindow& w) {
    return make_handler<ICoreWebView2NavigationStartingEventHandler,
                        &IID_ICoreWebView2NavigationStartingEventHandler>(
        [&w](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          if (!is_own_origin(take_string(uri))) {
            args->put_Cancel(TRUE);
          } else {
            w.loaded = false;  // a new document of ours, whose bridge does not exist yet
          }
          return S_OK;
        });
  }

  ComRef<ICoreWebView2NavigationCompletedEventHandler> load_handler(WebViewWindow& w) {
    return make_handler<ICoreWebView2NavigationCompletedEventHandler,
                        &IID_ICoreWebView2NavigationCompletedEventHandler>(
        [this, &w](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          BOOL success = FALSE;
          args->get_IsSuccess(&success);
          on_navigation_completed(w, success);
          return S_OK;
        });
  }

  ComRef<ICoreWebView2ProcessFailedEventHandler> failure_handler(WebViewWindow& w) {
    return make_handler<ICoreWebView2ProcessFailedEventHandler,
                        &IID_ICoreWebView2ProcessFailedEventHandler>(
        [this, &w](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
          if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) on_process_failed(w, kind);
          return S_OK;
        });
  }

  static ComRef<ICoreWebView2NewWindowRequestedEventHandler> new_window_refusal() {
    return make_handler<ICoreWebView2NewWindowRequestedEventHandler,
                        &IID_ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          args->put_Handled(TRUE);  // handled by opening nothing
          return S_OK;
        });
  }

  // Loads the page once the window's label script is in place, and settles the window.
  static ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> page_loader(
      WebViewWindow& w) {
    return make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                        &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [&w](HRESULT result, LPCWSTR) {
          if (FAILED(result)) {
            w.failure = hresult_error("the page cannot be told its window", result);
            return S_OK;
          }
          const std::wstring start = std::wstring(kOrigin) + L"/index.html";
          if (const HRESULT loading = w.webview->Navigate(start.c_str()); FAILED(loading)) {
            w.failure = hresult_error("the page cannot load", loading);
            return S_OK;
          }
          w.ready = true;
          return S_OK;
        });
  }

  void serve_asset(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put()))) return;
    LPWSTR raw_uri = nullptr;
    request->get_Uri(&raw_uri);
    std::wstring uri = take_string(raw_uri);
    if (!is_own_origin(uri)) return;
    const auto path = page_asset_path(from_wide(uri), from_wide(kOrigin));
    const EmbeddedAsset* asset = path ? context_.find_page_file(*path) : nullptr;
    if (!environment_) return;  // between two environments: the request dies with its web view

    ComRef<ICoreWebView2WebResourceResponse> response;
    if (asset == nullptr) {
      environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
    } else {
      IStream* body =
          SHCreateMemStream(asset->bytes.data(), static_cast<UINT>(asset->bytes.size()));
      std::string lines;
      for (const auto& [name, value] : page_asset_headers(asset->mime)) {
        lines += (lines.empty() ? "" : "\r\n") + name + ": " + value;
      }
      const std::wstring headers = to_wide(lines);
      environment_->CreateWebResourceResponse(body, 200, L"OK", headers.c_str(), response.put());
      if (body != nullptr) body->Release();
    }
    if (response) args->put_Response(response.get());
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      for (WebViewWindow& w : self->windows_) {
        if (w.window != window) continue;
        if (auto handled = self->handle(w, message, wparam, lparam)) return *handled;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::optional<LRESULT> handle(WebViewWindow& w, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_SIZE:
        if (w.controller) {
          RECT bounds;
          GetClientRect(w.window, &bounds);
          w.controller->put_Bounds(bounds);
        }
        return 0;
      case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
          if (w.config.label == WindowLabel::Popup && handlers_.focus_lost) {
            handlers_.focus_lost(w.config.label);
          }
          return std::nullopt;
        }
        // Activated (Alt+Tab, a taskbar click): the keyboard goes into the page, never to the
        // host window, which the default handling would give it and which has no use for it.
        if (w.controller) {
          w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
          return 0;
        }
        return std::nullopt;
      case WM_SETFOCUS:
        if (w.controller) w.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_TIMER:
        if (w.settle_timer == 0 || wparam != w.settle_timer) return std::nullopt;
        on_settle_timer(w);
        return 0;
      case WM_MOVE:
        // Drop-downs, the IME's candidate window and accessibility rectangles are placed from
        // where the web view believes its window is.
        if (w.controller) w.controller->NotifyParentWindowPositionChanged();
        return 0;
      case WM_ENDSESSION:
        // Windows may end the process as soon as this returns; FALSE: the session goes on.
        if (wparam && handlers_.session_ending) handlers_.session_ending();
        return 0;
      case WM_CLOSE:
        // The program decides: it hides, it never destroys.
        if (handlers_.close_requested) handlers_.close_requested(w.config.label);
        return 0;
      case WM_GETMINMAXINFO:
        if (w.config.min_width > 0) {
          // The minimum is the page's, so the frame comes on top of it.
          const SIZE least = frame_size_for_client(w.config, w.config.min_width,
                                                   w.config.min_height, GetDpiForWindow(w.window));
          auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
          limits->ptMinTrackSize.x = least.cx;
          limits->ptMinTrackSize.y = least.cy;
        }
        return 0;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(w.window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      default: return std::nullopt;
    }
  }

  WebView2ShellParts parts_;
  ComRef<ICoreWebView2Environment> environment_;
  unsigned generation_ = 0;   // counts environments: completions of an older one are dropped
  UINT_PTR timers_made_ = 0;  // the last settle timer's id
  bool rebuild_scheduled_ = false;
  bool update_waiting_ = false;
  bool update_heard_ = false;
  EventRegistrationToken update_token_{};
  RestartBudget budget_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  MessageWindow& message_window_;
  AppContext context_;
  std::array<WebViewWindow, 2> windows_;
  ShellHandlers handlers_;
  std::unique_ptr<TrayIcon> tray_;
};

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> create_webview2_shell(
    WebView2ShellParts parts, MessageWindow& message_window, const AppContext& context) {
  auto shell = std::make_unique<WebView2Shell>(std::move(parts), message_window, context);
  if (auto started = shell->start(); !started) return std::unexpected(started.error());
  return shell;
}

}  // namespace corvane::win
