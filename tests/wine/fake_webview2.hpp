// A recording stand-in for the WebView2 runtime, for the shell's wiring where the runtime does not
// exist (Wine): an environment whose controllers, web views, settings and event arguments remember
// what the shell asked of them and let a test raise the events the runtime would. Everything the
// shell does not call answers E_NOTIMPL (the generated stubs).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/com_handler.hpp"
#include "platform/windows/message_window.hpp"
#include "webview2_stubs.hpp"

namespace corvane::win::testing {

// The whole content of a stream, read from its start.
std::string read_stream(IStream* stream);

class FakeSettings final
    : public ComObject<StubICoreWebView2Settings6, &IID_ICoreWebView2Settings,
                       &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                       &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5,
                       &IID_ICoreWebView2Settings6> {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) override;

  std::optional<BOOL> dev_tools, context_menus, status_bar, web_messages, zoom_control,
      accelerator_keys, pinch_zoom, swipe_navigation;
};

class FakeNavigationCompletedArgs final
    : public ComObject<StubICoreWebView2NavigationCompletedEventArgs,
                       &IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  explicit FakeNavigationCompletedArgs(BOOL success) : success_(success) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override;

 private:
  BOOL success_;
};

class FakeProcessFailedArgs final : public ComObject<StubICoreWebView2ProcessFailedEventArgs,
                                                     &IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// What the shell answered a resource request with (only read back by the tests).
class FakeResponse final : public ComObject<StubICoreWebView2WebResourceResponse,
                                            &IID_ICoreWebView2WebResourceResponse> {
 public:
  ComRef<IStream> content;
  int status = 0;
  std::wstring headers;
};

class FakeRequest final
    : public ComObject<StubICoreWebView2WebResourceRequest, &IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;

 private:
  std::wstring uri_;
};

class FakeResourceRequestedArgs final
    : public ComObject<StubICoreWebView2WebResourceRequestedEventArgs,
                       &IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceRequestedArgs(std::wstring uri)
      : request_(new FakeRequest(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;

  ComRef<ICoreWebView2WebResourceResponse> response;  // what the handler answered, if anything

 private:
  ComRef<FakeRequest> request_;
};

class FakeMessageArgs final : public ComObject<StubICoreWebView2WebMessageReceivedEventArgs,
                                               &IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_, text_;
};

class FakeNavigationArgs final : public ComObject<StubICoreWebView2NavigationStartingEventArgs,
                                                  &IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;

  BOOL cancel = FALSE;

 private:
  std::wstring uri_;
};

class FakeNewWindowArgs final : public ComObject<StubICoreWebView2NewWindowRequestedEventArgs,
                                                 &IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;

  BOOL handled = FALSE;
  bool new_window_given = false;

 private:
  std::wstring uri_;
};

// Counts the completions a fake has posted and not yet delivered; shared, as a posted task can
// outlive the environment that counted it.
using Pending = std::shared_ptr<int>;

class FakeWebView final : public ComObject<StubICoreWebView2_19, &IID_ICoreWebView2,
                                           &IID_ICoreWebView2_3, &IID_ICoreWebView2_19> {
  using Base = ComObject<StubICoreWebView2_19, &IID_ICoreWebView2, &IID_ICoreWebView2_3,
                         &IID_ICoreWebView2_19>;

 public:
  // One call the shell made, in order: "AddScriptToExecuteOnDocumentCreated", "Navigate",
  // "ExecuteScript", "Reload", "TrySuspend", "Resume", "AddWebResourceRequestedFilter" or an
  // "add_…" registration, with its text argument; "AddScriptToExecuteOnDocumentCreated
  // completed" when that completion arrives; and the controller's "put_IsVisible" (L"TRUE" or
  // L"FALSE"), so that its order against the web view's own calls can be read.
  struct Call {
    std::string method;
    std::wstring argument;
  };

  // failing: the name of one call that answers E_FAIL, or of the completion above to deliver
  // E_FAIL; empty for none.
  FakeWebView(MessageWindow& queue, Pending pending, std::string failing)
      : queue_(queue), pending_(std::move(pending)), failing_(std::move(failing)) {}

  // Without knows_suspend, refuses ICoreWebView2_3 and the later interface it has.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
  put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override;
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  // As the runtime: refused with HRESULT_FROM_WIN32(ERROR_INVALID_STATE) while the controller is
  // visible, else answered from the message loop with suspend_error and suspend_succeeds (as
  // they are then). A Resume, a show or a navigation asked for after it undoes the suspension,
  // the runtime taking its calls in order, though the answer still reports it.
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE Resume() override;

  // The controller's put_IsVisible; being shown resumes a suspended page, as in the runtime.
  void take_visibility(BOOL visible);
  // Posts the answers of the TrySuspend calls held back (see hold_suspends).
  void release_suspends();

  // Raise an event as the runtime would; the arguments afterwards hold the shell's answer.
  ComRef<FakeResourceRequestedArgs> request_resource(const std::wstring& uri);
  void receive_message(const std::wstring& source, const std::wstring& text);
  ComRef<FakeNavigationArgs> start_navigation(const std::wstring& uri);
  ComRef<FakeNewWindowArgs> request_new_window(const std::wstring& uri);
  void complete_navigation(bool success = true);
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  // The arguments of every call of method, in order.
  std::vector<std::wstring> arguments_of(const std::string& method) const;

  ComRef<FakeSettings> settings{new FakeSettings()};
  std::vector<Call> calls;
  // The last memory target the shell asked for; none until it asks.
  std::optional<COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL> memory_target;
  // false: a runtime older than suspension (before ICoreWebView2_3).
  bool knows_suspend = true;
  // The answer a TrySuspend gets: an error, or S_OK with whether the page was suspended.
  HRESULT suspend_error = S_OK;
  BOOL suspend_succeeds = TRUE;
  // true: TrySuspend answers wait, unposted, until release_suspends.
  bool hold_suspends = false;
  bool suspended = false;
  int scripts_while_suspended = 0;  // ExecuteScript calls a suspended page got

 private:
  EventRegistrationToken next_token();
  // Records the call; its result, E_FAIL when it is the failing one.
  HRESULT record(const char* method, std::wstring argument = {});
  template <typename Handler>
  HRESULT keep(const char* method, Handler* handler, ComRef<Handler>& slot,
               EventRegistrationToken* token);
  // What resumes a suspended page; counted, so an answer can tell whether one came after it.
  void wake();
  HRESULT answer_suspend(ICoreWebView2TrySuspendCompletedHandler* handler, int wakes_at_request);

  MessageWindow& queue_;
  Pending pending_;
  std::string failing_;

  ComRef<ICoreWebView2WebResourceRequestedEventHandler> resource_requested_;
  ComRef<ICoreWebView2WebMessageReceivedEventHandler> message_received_;
  ComRef<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  ComRef<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  ComRef<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  ComRef<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  std::int64_t tokens_ = 0;
  BOOL controller_visible_ = TRUE;  // as FakeController starts
  int wakes_ = 0;
  std::vector<std::pair<ComRef<ICoreWebView2TrySuspendCompletedHandler>, int>> held_suspends_;
};

class FakeController final
    : public ComObject<StubICoreWebView2Controller2, &IID_ICoreWebView2Controller,
                       &IID_ICoreWebView2Controller2> {
 public:
  FakeController(HWND parent, MessageWindow& queue, Pending pending, std::string failing)
      : parent(parent), webview(new FakeWebView(queue, std::move(pending), std::move(failing))) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;

  const HWND parent;
  ComRef<FakeWebView> webview;
  std::vector<RECT> bounds;  // every put_Bounds
  BOOL visible = TRUE;       // as the runtime starts a controller
  std::optional<COREWEBVIEW2_COLOR> background;
  int focus_moves = 0;
  int position_notices = 0;  // NotifyParentWindowPositionChanged calls
  bool closed = false;
};

class FakeEnvironment final
    : public ComObject<StubICoreWebView2Environment, &IID_ICoreWebView2Environment> {
 public:
  // Completions are posted to queue, so they arrive from the message loop as the runtime's do.
  explicit FakeEnvironment(MessageWindow& queue) : queue_(queue) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) override;

  // Raise the event as the runtime does when a newer runtime has been installed; nothing when
  // its handler was removed.
  void announce_new_version();

  // An error for a creation for this parent: returned at once (refuse) or passed to its
  // completion (fail). S_OK: no error.
  std::function<HRESULT(HWND parent)> refuse, fail;
  // A web view call that fails in every web view (see FakeWebView).
  std::string failing_call;
  // false: web views of a runtime older than suspension (see FakeWebView::knows_suspend).
  bool knows_suspend = true;

  std::vector<ComRef<FakeController>> controllers;  // every one handed out
  Pending pending = std::make_shared<int>(0);

 private:
  MessageWindow& queue_;
  ComRef<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_version_;
};

}  // namespace corvane::win::testing
