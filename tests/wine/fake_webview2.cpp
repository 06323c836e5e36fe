/*
 * Plays the browser's side of the WebView2 COM interfaces. Setters store what they are given, the
 * web view logs calls by name and can be told to fail one, and a test raises events by invoking
 * the handlers the shell registered. Controller creation, script registration and suspension
 * finish in tasks posted to the MessageWindow, so a test has to pump messages to see their
 * results, and the shared pending count tells how many are still due. The environment makes
 * controllers, each with its own web view, to which it passes visibility changes that bear on
 * suspending and waking.
 */
#include "fake_webview2.hpp"

#include <cstring>
#include <utility>

namespace corvane::win::testing {
namespace {

// The runtime hands out strings the caller frees with CoTaskMemFree.
LPWSTR co_string(const std::wstring& text) {
  // The extra character is the terminating null, which the copy takes along: L"ab" needs 3
  // wchar_t.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// The COM rule for out parameters: the reference added here belongs to the caller, who must
// release it, while the fake keeps its own. A null object is handed out as null with S_OK.
template <typename Interface>
HRESULT hand_out(Interface* object, Interface** out) {
  if (out == nullptr) return E_POINTER;
  *out = object;
  if (object != nullptr) object->AddRef();
  return S_OK;
}

// Delivers a completion later, from the message loop, as the runtime does: the task holds owner
// and handler until it has run, and counts in pending until then.
template <typename Handler, typename Deliver>
HRESULT post_completion(MessageWindow& queue, const Pending& pending, IUnknown* owner,
                        Handler* handler, Deliver deliver) {
  // Both references are taken before posting, because the caller may let go of its handler as soon
  // as this returns. The task captures bare pointers, so each path below has to release them by
  // hand.
  owner->AddRef();
  handler->AddRef();
  ++*pending;
  const bool posted = queue.post([pending, owner, handler, deliver = std::move(deliver)] {
    // Counted down before the handler runs, so a handler that asks for another completion takes
    // the count from 0 to 1, not from 1 to 2.
    --*pending;
    deliver(handler);
    handler->Release();
    // The owner goes last: deliver may reach it through a bare this.
    owner->Release();
  });
  // When the queue does not take the task, the count and both references are undone here, and the
  // caller gets the error instead of a completion.
  if (!posted) {
    --*pending;
    handler->Release();
    owner->Release();
    return E_UNEXPECTED;
  }
  return S_OK;
}

}  // namespace

std::string read_stream(IStream* stream) {
  std::string content;
  if (stream == nullptr) return content;
  // A stream just written to stands at its end, so reading starts with a rewind. This moves the
  // stream's own position, which is left at the end afterwards.
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  ULONG read = 0;
  // Reaching the end may still be reported as success, so the byte count ends the loop: 5000 bytes
  // can come as 4096, then 904, then 0. Appending by length keeps zero bytes in the content.
  while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &read)) && read > 0) {
    content.append(buffer, read);
  }
  return content;
}

// Each setter fills an optional that is empty until then, so a test can tell a setting the shell
// never touched from one it set to FALSE.
HRESULT FakeSettings::put_AreDevToolsEnabled(BOOL value) {
  dev_tools = value;
  return S_OK;
}
HRESULT FakeSettings::put_AreDefaultContextMenusEnabled(BOOL value) {
  context_menus = value;
  return S_OK;
}
HRESULT FakeSettings::put_IsStatusBarEnabled(BOOL value) {
  status_bar = value;
  return S_OK;
}
HRESULT FakeSettings::put_IsWebMessageEnabled(BOOL value) {
  web_messages = value;
  return S_OK;
}

HRESULT FakeSettings::put_IsZoomControlEnabled(BOOL value) {
  zoom_control = value;
  return S_OK;
}
HRESULT FakeSettings::put_AreBrowserAcceleratorKeysEnabled(BOOL value) {
  accelerator_keys = value;
  return S_OK;
}
HRESULT FakeSettings::put_IsPinchZoomEnabled(BOOL value) {
  pinch_zoom = value;
  return S_OK;
}
HRESULT FakeSettings::put_IsSwipeNavigationEnabled(BOOL value) {
  swipe_navigation = value;
  return S_OK;
}

HRESULT FakeNavigationCompletedArgs::get_IsSuccess(BOOL* success) {
  *success = success_;
  return S_OK;
}

HRESULT FakeProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  *kind = kind_;
  return S_OK;
}

HRESULT FakeRequest::get_Uri(LPWSTR* uri) {
  *uri = co_string(uri_);
  return S_OK;
}

// The interface is named because request_ holds the fake's own type, and deduction from the two
// arguments would conflict.
HRESULT FakeResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** out) {
  return hand_out<ICoreWebView2WebResourceRequest>(request_.get(), out);
}
HRESULT FakeResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* given) {
  // The caller keeps its own reference, so response needs one of its own.
  if (given != nullptr) given->AddRef();
  response.reset(given);
  return S_OK;
}

HRESULT FakeMessageArgs::get_Source(LPWSTR* source) {
  *source = co_string(source_);
  return S_OK;
}
HRESULT FakeMessageArgs::TryGetWebMessageAsString(LPWSTR* text) {
  *text = co_string(text_);
  return S_OK;
}

HRESULT FakeNavigationArgs::get_Uri(LPWSTR* uri) {
  *uri = co_string(uri_);
  return S_OK;
}
HRESULT FakeNavigationArgs::put_Cancel(BOOL value) {
  cancel = value;
  return S_OK;
}

HRESULT FakeNewWindowArgs::get_Uri(LPWSTR* uri) {
  *uri = co_string(uri_);
  return S_OK;
}
HRESULT FakeNewWindowArgs::put_Handled(BOOL value) {
  handled = value;
  return S_OK;
}
HRESULT FakeNewWindowArgs::put_NewWindow(ICoreWebView2*) {
  // Notes only that the call was made, whatever window was passed, null included.
  new_window_given = true;
  return S_OK;
}

// Decided anew at each query, so knows_suspend has to be set before the shell asks. An interface
// pointer it already holds goes on working.
HRESULT FakeWebView::QueryInterface(REFIID riid, void** object) {
  // ICoreWebView2_19 extends ICoreWebView2_3: a runtime without the one has neither.
  if (!knows_suspend && (riid == IID_ICoreWebView2_3 || riid == IID_ICoreWebView2_19)) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return Base::QueryInterface(riid, object);
}

HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** out) {
  return hand_out<ICoreWebView2Settings>(settings.get(), out);
}
HRESULT FakeWebView::record(const char* method, std::wstring argument) {
  // Logged before the failure is decided, so a call that answers E_FAIL still shows in calls. An
  // empty failing_ matches no method name.
  calls.push_back({method, std::move(argument)});
  return failing_ == method ? E_FAIL : S_OK;
}

HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  // A call that fails at once posts nothing, so its handler is never invoked.
  if (const HRESULT result = record("AddScriptToExecuteOnDocumentCreated", script);
      FAILED(result)) {
    return result;
  }
  if (handler == nullptr) return S_OK;
  return post_completion(
      queue_, pending_, this, handler,
      [this, text = std::wstring(script)](
          ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* completed) {
        // The completion is logged under a name of its own, so failing_ can let the call succeed
        // and only its completion fail.
        const HRESULT outcome = record("AddScriptToExecuteOnDocumentCreated completed", text);
        completed->Invoke(outcome, L"script-1");
      });
}
HRESULT FakeWebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) {
  // Counted, not refused: the script is logged but never run, and its handler is not invoked.
  if (suspended) ++scripts_while_suspended;
  return record("ExecuteScript", script);
}
HRESULT FakeWebView::Navigate(LPCWSTR uri) {
  // Waking comes before the log entry, so a navigation told to fail wakes the page as well. Reload
  // and Resume keep the same order.
  wake();
  return record("Navigate", uri);
}
HRESULT FakeWebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  return record("AddWebResourceRequestedFilter", uri);
}

// One counter serves all events of a web view. It is raised before use, so the first token is 1
// and 0 is never given out.
EventRegistrationToken FakeWebView::next_token() { return EventRegistrationToken{++tokens_}; }

// Shared by all event registrations. There is one slot for each event, so a later handler replaces
// the earlier one. A null argument is refused without a log entry, and a registration told to fail
// leaves slot and token as they were.
template <typename Handler>
HRESULT FakeWebView::keep(const char* method, Handler* handler, ComRef<Handler>& slot,
                          EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  if (const HRESULT result = record(method); FAILED(result)) return result;
  handler->AddRef();
  slot.reset(handler);
  *token = next_token();
  return S_OK;
}

HRESULT FakeWebView::add_WebResourceRequested(
    ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) {
  return keep("add_WebResourceRequested", handler, resource_requested_, token);
}
HRESULT FakeWebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep("add_WebMessageReceived", handler, message_received_, token);
}
HRESULT FakeWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep("add_NavigationStarting", handler, navigation_starting_, token);
}
HRESULT FakeWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                            EventRegistrationToken* token) {
  return keep("add_NewWindowRequested", handler, new_window_requested_, token);
}

HRESULT FakeWebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                             EventRegistrationToken* token) {
  return keep("add_NavigationCompleted", handler, navigation_completed_, token);
}
HRESULT FakeWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                       EventRegistrationToken* token) {
  return keep("add_ProcessFailed", handler, process_failed_, token);
}
HRESULT FakeWebView::Reload() {
  wake();
  return record("Reload");
}

// The count goes up even when the page is not suspended, because a suspension may have been asked
// for whose answer is still to come.
void FakeWebView::wake() {
  suspended = false;
  ++wakes_;
}

HRESULT FakeWebView::TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) {
  // Logged before the checks below, so attempts refused for a visible controller can be seen in
  // calls.
  if (const HRESULT result = record("TrySuspend"); FAILED(result)) return result;
  if (handler == nullptr) return E_POINTER;
  if (controller_visible_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // A held answer is not in the pending count until release_suspends posts it. The wake count is
  // stored as it was at the request, not at the release.
  if (hold_suspends) {
    handler->AddRef();
    held_suspends_.emplace_back(ComRef<ICoreWebView2TrySuspendCompletedHandler>(handler), wakes_);
    return S_OK;
  }
  return answer_suspend(handler, wakes_);
}

HRESULT FakeWebView::answer_suspend(ICoreWebView2TrySuspendCompletedHandler* handler,
                                    int wakes_at_request) {
  return post_completion(
      queue_, pending_, this, handler,
      [this, wakes_at_request](ICoreWebView2TrySuspendCompletedHandler* completed) {
        // With a failing suspend_error the handler is told FALSE, whatever suspend_succeeds says.
        const BOOL succeeded = SUCCEEDED(suspend_error) ? suspend_succeeds : FALSE;
        // If wakes_ was 2 at the request and a Resume has made it 3 since, the page stays awake,
        // though the handler is still told TRUE. The state is set before Invoke, so the handler
        // already sees it.
        if (succeeded && wakes_ == wakes_at_request) suspended = true;
        completed->Invoke(suspend_error, succeeded);
      });
}

void FakeWebView::release_suspends() {
  // Taken out first, so each held request is answered once. The answers still arrive through the
  // message loop. hold_suspends stays as it is, so later requests go on being held until the test
  // clears it.
  auto held = std::move(held_suspends_);
  held_suspends_.clear();
  for (const auto& [handler, wakes_at_request] : held) {
    answer_suspend(handler.get(), wakes_at_request);
  }
}

HRESULT FakeWebView::Resume() {
  wake();
  return record("Resume");
}

// Hiding does not suspend the page, it only lets a later TrySuspend through. The result of record
// is dropped, so a visibility change cannot be made to fail.
void FakeWebView::take_visibility(BOOL visible) {
  record("put_IsVisible", visible ? L"TRUE" : L"FALSE");
  controller_visible_ = visible;
  if (visible) wake();
}

// Invokes the handler directly, so the shell has reacted by the time this returns, with no
// pumping. Without a registered handler nothing happens. The other event raisers work the same
// way.
void FakeWebView::complete_navigation(bool success) {
  ComRef<FakeNavigationCompletedArgs> args(new FakeNavigationCompletedArgs(success ? TRUE : FALSE));
  if (navigation_completed_) navigation_completed_->Invoke(this, args.get());
}
void FakeWebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  ComRef<FakeProcessFailedArgs> args(new FakeProcessFailedArgs(kind));
  if (process_failed_) process_failed_->Invoke(this, args.get());
}

ComRef<FakeResourceRequestedArgs> FakeWebView::request_resource(const std::wstring& uri) {
  ComRef<FakeResourceRequestedArgs> args(new FakeResourceRequestedArgs(uri));
  if (resource_requested_) resource_requested_->Invoke(this, args.get());
  // Returned after the handler has run. A null response in it means that the shell gave no answer
  // or had no handler.
  return args;
}
void FakeWebView::receive_message(const std::wstring& source, const std::wstring& text) {
  ComRef<FakeMessageArgs> args(new FakeMessageArgs(source, text));
  if (message_received_) message_received_->Invoke(this, args.get());
}
// Only raises the event: no Navigate is logged, and a cancel shows only in the returned arguments.
ComRef<FakeNavigationArgs> FakeWebView::start_navigation(const std::wstring& uri) {
  ComRef<FakeNavigationArgs> args(new FakeNavigationArgs(uri));
  if (navigation_starting_) navigation_starting_->Invoke(this, args.get());
  return args;
}
ComRef<FakeNewWindowArgs> FakeWebView::request_new_window(const std::wstring& uri) {
  ComRef<FakeNewWindowArgs> args(new FakeNewWindowArgs(uri));
  if (new_window_requested_) new_window_requested_->Invoke(this, args.get());
  return args;
}

// Matches the whole name, so completions logged under their longer name are left out, while calls
// that failed are included.
std::vector<std::wstring> FakeWebView::arguments_of(const std::string& method) const {
  std::vector<std::wstring> found;
  for (const Call& call : calls) {
    if (call.method == method) found.push_back(call.argument);
  }
  return found;
}

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** out) {
  return hand_out<ICoreWebView2>(webview.get(), out);
}
HRESULT FakeWebView::put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
  // Not passed through record: it does not appear in calls and cannot be told to fail.
  memory_target = level;
  return S_OK;
}
HRESULT FakeController::put_IsVisible(BOOL value) {
  visible = value;
  webview->take_visibility(value);
  return S_OK;
}
HRESULT FakeController::put_Bounds(RECT value) {
  bounds.push_back(value);
  return S_OK;
}
HRESULT FakeController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) {
  ++focus_moves;
  return S_OK;
}
HRESULT FakeController::Close() {
  // Only a flag: the web view goes on answering calls and raising events after it.
  closed = true;
  return S_OK;
}
HRESULT FakeController::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  background = color;
  return S_OK;
}
HRESULT FakeController::NotifyParentWindowPositionChanged() {
  ++position_notices;
  return S_OK;
}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  // An unset function means no refusal. A refused creation returns its error here and its handler
  // is never invoked.
  if (refuse) {
    if (const HRESULT refused = refuse(parent); FAILED(refused)) return refused;
  }
  return post_completion(
      queue_, pending, this, handler,
      [this, parent](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* completed) {
        // Asked at delivery, not at the call, so a test can still set fail between the two.
        const HRESULT outcome = fail ? fail(parent) : S_OK;
        if (FAILED(outcome)) {
          completed->Invoke(outcome, nullptr);
        } else {
          // failing_call is copied when the controller is made, so changing it later affects only
          // controllers still to come.
          controllers.emplace_back(new FakeController(parent, queue_, pending, failing_call));
          // Set before the completion runs, because the shell may query the web view's interfaces
          // inside it.
          controllers.back()->webview->knows_suspend = knows_suspend;
          // The reference in controllers stays with the environment, so a test can inspect the
          // controller even after the shell has let go of it.
          completed->Invoke(S_OK, controllers.back().get());
        }
      });
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR,
                                                   LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** out) {
  // The new object's first reference goes to the caller, so hand_out, which would add another, is
  // not used.
  auto* response = new FakeResponse();
  // The stream is shared, not copied, so reading it through either holder moves the same position.
  // Null content is accepted.
  if (content != nullptr) content->AddRef();
  response->content.reset(content);
  response->status = status;
  response->headers = headers != nullptr ? headers : L"";
  *out = response;
  return S_OK;
}

}  // namespace corvane::win::testing

namespace corvane::win::testing {

HRESULT FakeEnvironment::add_NewBrowserVersionAvailable(
    ICoreWebView2NewBrowserVersionAvailableEventHandler* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  handler->AddRef();
  // One handler at a time under the fixed token 1: a second registration replaces the first.
  new_version_.reset(handler);
  *token = EventRegistrationToken{1};
  return S_OK;
}

HRESULT FakeEnvironment::remove_NewBrowserVersionAvailable(EventRegistrationToken token) {
  // Any token but the fixed one is refused, and the handler then stays registered.
  if (token.value != 1) return E_INVALIDARG;
  new_version_.reset();
  return S_OK;
}

void FakeEnvironment::announce_new_version() {
  // The event arguments are null, so a handler under test must not use them.
  if (new_version_) new_version_->Invoke(this, nullptr);
}

}  // namespace corvane::win::testing
