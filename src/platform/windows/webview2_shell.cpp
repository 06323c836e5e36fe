#include "platform/windows/webview2_shell.hpp"

#include <windows.h>
#include <shellscalingapi.h>

#include <array>
#include <vector>

#include "WebView2.h"
#include "core/page_origin.hpp"
#include "core/page_scripts.hpp"
#include "core/restart_budget.hpp"
#include "platform/windows/app_context.hpp"
#include "platform/windows/asset_origin.hpp"
#include "platform/windows/com_handler.hpp"
#include "platform/windows/host_window.hpp"
#include "platform/windows/web_window.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_tray.hpp"
#include "platform/windows/win_error.hpp"

namespace corvane::win {
namespace {

constexpr WindowConfig kWindowConfigs[] = {kPopupWindow, kSettingsWindow};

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
    for (WebWindow& w : windows_) {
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
    for (const WebWindow& w : windows_) {
      if (!w.ready) return std::unexpected("a web view cannot be created: " + w.failure);
    }
    return {};
  }

  void set_handlers(ShellHandlers handlers) override { handlers_ = std::move(handlers); }
  bool post(std::function<void()> task) override { return message_window_.post(std::move(task)); }

  bool window_exists(WindowLabel label) override { return find(label).window != nullptr; }
  std::expected<void, std::string> show_window(WindowLabel label) override {
    find(label).show();
    return {};
  }
  std::expected<void, std::string> hide_window(WindowLabel label) override {
    find(label).hide();
    rebuild_for_update_when_hidden();
    return {};
  }
  std::expected<void, std::string> focus_window(WindowLabel label) override {
    WebWindow& w = find(label);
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
    WebWindow& w = find(label);
    const auto script = page_receive_script(message);
    if (!script) return std::unexpected("a bridge message was not JSON");
    if (!w.deliver(to_wide(*script))) return std::unexpected("the page cannot be reached");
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
  WebWindow& find(WindowLabel label) {
    return label == WindowLabel::Popup ? windows_[0] : windows_[1];
  }
  bool all_settled() const {
    for (const WebWindow& w : windows_) {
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
    for (const WebWindow& w : windows_) {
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
    for (WebWindow& w : windows_) w.close_view();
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
    for (WebWindow& w : windows_) {
      if (auto created = create_controller(w); !created) {
        give_up("a web view cannot be made again: " + created.error());
        return;
      }
    }
  }

  // The page of w is shown again by reloading it after its renderer ended or hung.
  void reload(WebWindow& w, const std::string& why) {
    if (!budget_.take()) {
      give_up(why);
      return;
    }
    log(std::string("reloading the ") + std::string(window_label_name(w.config.label)) +
        " page: " + why);
    if (FAILED(w.reload())) schedule_rebuild(why + ", and the page cannot be reloaded");
  }

  void give_up(const std::string& why) {
    log("the web views keep failing (" + why + "); quitting");
    quit(1);
  }

  void on_process_failed(WebWindow& w, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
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

  void on_navigation_completed(WebWindow& w, BOOL success) {
    if (!success)
      log(std::string("a navigation in the ") + std::string(window_label_name(w.config.label)) +
          " page did not complete");
    w.page_loaded();
  }

  std::expected<void, std::string> create_window(WebWindow& w, const WindowConfig& config) {
    w.config = config;
    w.log = parts_.log;
    w.suspend_delay = parts_.settings_suspend_delay;
    auto window = create_host_window(config, &WebView2Shell::procedure, this);
    if (!window) return std::unexpected(window.error());
    w.window = *window;
    return create_controller(w);
  }

  std::expected<void, std::string> create_controller(WebWindow& w) {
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

  std::expected<void, std::string> configure(WebWindow& w) {
    if (const HRESULT got = w.controller->get_CoreWebView2(w.webview.put()); FAILED(got)) {
      return std::unexpected(hresult_error("no web view in the controller", got));
    }
    w.set_up_view();

    // A web view that cannot serve the page, hear it or keep it home is not one to show: each
    // step in order, the first failure named by what it takes away.
    ICoreWebView2* const view = w.webview.get();
    const std::wstring filter = page_request_filter();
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
          serve_asset(environment_.get(), context_, args);
          return S_OK;
        });
  }

  ComRef<ICoreWebView2WebMessageReceivedEventHandler> message_handler(const WebWindow& w) {
    return make_handler<ICoreWebView2WebMessageReceivedEventHandler,
                        &IID_ICoreWebView2WebMessageReceivedEventHandler>(
        [this, label = w.config.label](ICoreWebView2*,
                                       ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR source = nullptr;
          args->get_Source(&source);
          const std::wstring from = take_string(source);
          if (!is_own_page_uri(std::wstring_view(from), std::wstring_view(kPageOrigin)))
            return S_OK;  // only our own page
          LPWSTR text = nullptr;
          if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
          const std::string message = from_wide(take_string(text));
          if (handlers_.page_message) handlers_.page_message(label, message);
          return S_OK;
        });
  }

  static ComRef<ICoreWebView2NavigationStartingEventHandler> navigation_guard(WebWindow& w) {
    return make_handler<ICoreWebView2NavigationStartingEventHandler,
                        &IID_ICoreWebView2NavigationStartingEventHandler>(
        [&w](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          const std::wstring target = take_string(uri);
          if (!is_own_page_uri(std::wstring_view(target), std::wstring_view(kPageOrigin))) {
            args->put_Cancel(TRUE);
          } else {
            w.page_loading();
          }
          return S_OK;
        });
  }

  ComRef<ICoreWebView2NavigationCompletedEventHandler> load_handler(WebWindow& w) {
    return make_handler<ICoreWebView2NavigationCompletedEventHandler,
                        &IID_ICoreWebView2NavigationCompletedEventHandler>(
        [this, &w](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          BOOL success = FALSE;
          args->get_IsSuccess(&success);
          on_navigation_completed(w, success);
          return S_OK;
        });
  }

  ComRef<ICoreWebView2ProcessFailedEventHandler> failure_handler(WebWindow& w) {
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
      WebWindow& w) {
    return make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                        &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [&w](HRESULT result, LPCWSTR) {
          if (FAILED(result)) {
            w.failure = hresult_error("the page cannot be told its window", result);
            return S_OK;
          }
          const std::wstring start = page_start_uri();
          if (const HRESULT loading = w.webview->Navigate(start.c_str()); FAILED(loading)) {
            w.failure = hresult_error("the page cannot load", loading);
            return S_OK;
          }
          w.ready = true;
          return S_OK;
        });
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      for (WebWindow& w : self->windows_) {
        if (w.window != window) continue;
        if (auto handled = self->handle(w, message, wparam, lparam)) return *handled;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::optional<LRESULT> handle(WebWindow& w, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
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
      case WM_ENDSESSION:
        // Windows may end the process as soon as this returns; FALSE: the session goes on.
        if (wparam && handlers_.session_ending) handlers_.session_ending();
        return 0;
      case WM_CLOSE:
        // The program decides: it hides, it never destroys.
        if (handlers_.close_requested) handlers_.close_requested(w.config.label);
        return 0;
      default: return w.handle_message(message, wparam, lparam);
    }
  }

  WebView2ShellParts parts_;
  ComRef<ICoreWebView2Environment> environment_;
  unsigned generation_ = 0;  // counts environments: completions of an older one are dropped
  bool rebuild_scheduled_ = false;
  bool update_waiting_ = false;
  bool update_heard_ = false;
  EventRegistrationToken update_token_{};
  RestartBudget budget_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  MessageWindow& message_window_;
  AppContext context_;
  std::array<WebWindow, 2> windows_;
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
