// HttpTransport on WinHTTP in asynchronous mode. WinHTTP completes every step on threads of its
// own pool; the callback only queues what happened, and one runtime thread of ours takes each
// step further and talks to the exchange, so an exchange sees its calls on one thread in order.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "platform/http_transport.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/winhttp_headers.hpp"
#include "platform/windows/winhttp_library.hpp"

namespace corvane {
namespace {

using win::WinHttpLibrary;

struct Exchange;

// The runtime thread, its queue and the shared session. It outlives the transport until the
// last exchange's handle is gone: exchanges in flight finish normally, and WinHTTP may still
// report on a request until its handle is closed.
class Runtime {
 public:
  Runtime(const WinHttpLibrary& http, HINTERNET session) : http_(http), session_(session) {}
  ~Runtime() { http_.CloseHandle(session_); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  const WinHttpLibrary& http() const { return http_; }
  HINTERNET session() const { return session_; }

  // The exchanges whose request handle is open; the runtime thread's alone.
  void track(Exchange* exchange) { live_.insert(exchange); }
  void untrack(Exchange* exchange) { live_.erase(exchange); }
  // Any thread. Many calls before the runtime gets to it make one look.
  void look_again() {
    if (!look_pending_.exchange(true)) post([this] { drop_unwanted(); });
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  void exchange_started() {
    std::lock_guard lock(mutex_);
    ++live_exchanges_;
  }
  void exchange_ended() {
    std::lock_guard lock(mutex_);
    --live_exchanges_;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
  }
  // Runs tasks until the transport is closed and no exchange is left.
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !tasks_.empty() || (closing_ && live_exchanges_ == 0); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  void drop_unwanted();

  const WinHttpLibrary& http_;
  HINTERNET session_;
  std::unordered_set<Exchange*> live_;
  std::atomic<bool> look_pending_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  int live_exchanges_ = 0;
  bool closing_ = false;
};

std::string winhttp_error_text(DWORD error) {
  const char* name = nullptr;
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: name = "name not resolved"; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: name = "cannot connect"; break;
    case ERROR_WINHTTP_CONNECTION_ERROR: name = "connection error"; break;
    case ERROR_WINHTTP_TIMEOUT: name = "timed out"; break;
    case ERROR_WINHTTP_SECURE_FAILURE: name = "TLS failure"; break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: name = "invalid server response"; break;
    case ERROR_WINHTTP_REDIRECT_FAILED: name = "redirect failed"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: name = "unsupported URL scheme"; break;
    case ERROR_WINHTTP_INVALID_URL: name = "invalid URL"; break;
    default: break;
  }
  std::string text = "WinHTTP error " + std::to_string(error);
  if (name != nullptr) text += std::string(" (") + name + ")";
  return text;
}

// One exchange. Owned by its request handle: deleted when WinHTTP reports that handle closed.
struct Exchange {
  Runtime* runtime = nullptr;
  std::shared_ptr<HttpExchange> sink;
  std::string body;  // must stay put until the request is sent
  std::wstring headers;
  std::vector<char> buffer;  // the read in flight writes here
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  bool head_seen = false;
  bool finished = false;  // no more calls to sink, whatever WinHTTP still reports
  // A body shorter than the length the head announced is a broken transfer, not an end.
  std::optional<unsigned long long> content_length;
  unsigned long long received = 0;

  // Ends the exchange: later reports are ignored and the handles are released; the request
  // handle's closing report deletes this object.
  void finish() {
    if (finished) return;
    finished = true;
    HINTERNET connection_handle = std::exchange(connection, nullptr);
    runtime->http().CloseHandle(std::exchange(request, nullptr));
    if (connection_handle != nullptr) runtime->http().CloseHandle(connection_handle);
  }

  void fail(DWORD error) {
    if (finished) return;
    const std::string detail = winhttp_error_text(error);
    std::shared_ptr<HttpExchange> receiver = sink;
    finish();
    if (head_seen) {
      receiver->on_stream_failure(detail);
    } else {
      receiver->on_connect_failure(detail);
    }
  }

  void ask_for_data() {
    // Asking how much is there first, then reading exactly that, hands over each piece as it
    // arrives; one large read would wait until its buffer is full.
    if (!runtime->http().QueryDataAvailable(request, nullptr)) fail(GetLastError());
  }

  void on_send_complete() {
    if (finished) return;
    if (!runtime->http().ReceiveResponse(request, nullptr)) fail(GetLastError());
  }

  void on_headers() {
    if (finished) return;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!runtime->http().QueryHeaders(
            request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      fail(GetLastError());
      return;
    }
    wchar_t length_text[32];
    DWORD length_size = sizeof(length_text);
    if (runtime->http().QueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH,
                                     WINHTTP_HEADER_NAME_BY_INDEX, length_text, &length_size,
                                     WINHTTP_NO_HEADER_INDEX)) {
      wchar_t* end = nullptr;
      const unsigned long long length = wcstoull(length_text, &end, 10);
      if (end != length_text) content_length = length;
    }
    head_seen = true;
    if (!sink->on_head(static_cast<int>(status))) {
      finish();
      return;
    }
    ask_for_data();
  }

  void on_data_available(DWORD available) {
    if (finished) return;
    if (available == 0) {
      end_of_body();
      return;
    }
    buffer.resize(available);
    if (!runtime->http().ReadData(request, buffer.data(), available, nullptr)) {
      fail(GetLastError());
    }
  }

  void on_read_complete(DWORD length) {
    if (finished) return;
    if (length == 0) {
      end_of_body();
      return;
    }
    received += length;
    if (!sink->on_body(std::string_view(buffer.data(), length))) {
      finish();
      return;
    }
    ask_for_data();
  }

  void end_of_body() {
    std::shared_ptr<HttpExchange> receiver = sink;
    const bool truncated = content_length && received < *content_length;
    finish();
    if (truncated) {
      receiver->on_stream_failure("the connection closed before the whole body arrived");
    } else {
      receiver->on_end();
    }
  }
};

// An exchange nobody waits for any more is ended without a word to it: closing its request
// handle stops what WinHTTP has under way for it and closes the connection rather than keeping
// a half-read one for the next request.
void Runtime::drop_unwanted() {
  look_pending_.store(false);
  for (Exchange* exchange : live_) {
    if (!exchange->finished && !exchange->sink->still_wanted()) exchange->finish();
  }
}

void CALLBACK on_winhttp_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD info_length) {
  auto* exchange = reinterpret_cast<Exchange*>(context);
  if (exchange == nullptr) return;  // the session or a connection handle
  Runtime* runtime = exchange->runtime;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      runtime->post([exchange] { exchange->on_send_complete(); });
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      runtime->post([exchange] { exchange->on_headers(); });
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
      const DWORD available = *static_cast<DWORD*>(info);
      runtime->post([exchange, available] { exchange->on_data_available(available); });
      break;
    }
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      runtime->post([exchange, info_length] { exchange->on_read_complete(info_length); });
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const DWORD error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      runtime->post([exchange, error] { exchange->fail(error); });
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // The last report for the request: nothing queued after this refers to it.
      runtime->post([exchange, runtime] {
        runtime->untrack(exchange);
        delete exchange;
        runtime->exchange_ended();
      });
      break;
    default: break;
  }
}

constexpr DWORD kReportedStatuses =
    WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
    WINHTTP_CALLBACK_FLAG_DATA_AVAILABLE | WINHTTP_CALLBACK_FLAG_READ_COMPLETE |
    WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_HANDLES;

class WinHttpTransport final : public HttpTransport {
 public:
  explicit WinHttpTransport(Runtime* runtime) : runtime_(runtime) {}
  ~WinHttpTransport() override { runtime_->close(); }
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  void post(HttpRequest request, std::shared_ptr<HttpExchange> exchange) override {
    runtime_->exchange_started();
    // The task holds the runtime, not the transport: the transport may be gone by the time it
    // runs, while the runtime lives on until this exchange has ended.
    runtime_->post([runtime = runtime_, request = std::move(request),
                    exchange = std::move(exchange)]() mutable {
      start(runtime, std::move(request), std::move(exchange));
    });
  }

  void look_again() override { runtime_->look_again(); }

 private:
  // On the runtime thread. Failures before the request handle carries our context are
  // reported here; later ones arrive through the status callback.
  static void start(Runtime* runtime, HttpRequest request, std::shared_ptr<HttpExchange> sink) {
    auto exchange = std::make_unique<Exchange>();
    exchange->runtime = runtime;
    exchange->sink = std::move(sink);
    exchange->body = std::move(request.body);
    const WinHttpLibrary& http = runtime->http();
    auto give_up = [&](const std::string& detail) {
      if (exchange->request != nullptr) http.CloseHandle(exchange->request);
      if (exchange->connection != nullptr) http.CloseHandle(exchange->connection);
      exchange->sink->on_connect_failure(detail);
      runtime->exchange_ended();
    };

    const std::wstring url = win::to_wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (url.empty() || !http.CrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0) {
      give_up("unusable URL");
      return;
    }
    const bool get = request.method == "GET";
    if (!get && request.method != "POST") {
      give_up("the method " + request.method + " is not one this client sends");
      return;
    }
    // A model list: a GET has no body, whatever the caller left in it.
    if (get) exchange->body.clear();
    for (const auto& [name, value] : request.headers) {
      // A line break in a header would smuggle in a header of its own.
      if (name.find_first_of("\r\n") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        give_up("unusable header value");
        return;
      }
      // The invite code may hold any byte from 0x80 up, which must go out unchanged.
      static const win::HeaderWire wire = win::system_header_wire();
      exchange->headers += win::header_units(name + ": " + value + "\r\n", wire);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    exchange->connection = http.Connect(runtime->session(), host.c_str(), parts.nPort, 0);
    if (exchange->connection == nullptr) {
      give_up(winhttp_error_text(GetLastError()));
      return;
    }
    const wchar_t* accept_any[] = {L"*/*", nullptr};
    exchange->request = http.OpenRequest(
        exchange->connection, get ? L"GET" : L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
        accept_any, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (exchange->request == nullptr) {
      give_up(winhttp_error_text(GetLastError()));
      return;
    }
    // Never to another address: a redirect would carry the bearer and the user's text wherever
    // the answer points. The session's policy says so already; this request says it again, so
    // a WinHTTP that inherits the one and not the other still follows none. Its 3xx answer is
    // then the answer, as on Linux. Set before the handle carries our context, so a failure
    // here is still ours alone to clean up.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    if (!http.SetOption(exchange->request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                        sizeof(no_redirects))) {
      give_up(winhttp_error_text(GetLastError()));
      return;
    }
    Exchange* raw = exchange.get();
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(raw);
    if (!http.SetOption(raw->request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
      give_up(winhttp_error_text(GetLastError()));
      return;
    }
    // From here the request handle owns the exchange; its closing report deletes it.
    exchange.release();
    runtime->track(raw);
    const DWORD body_length = static_cast<DWORD>(raw->body.size());
    if (!http.SendRequest(raw->request, raw->headers.c_str(),
                          static_cast<DWORD>(raw->headers.size()),
                          raw->body.empty() ? WINHTTP_NO_REQUEST_DATA : raw->body.data(),
                          body_length, body_length, context)) {
      raw->fail(GetLastError());
    }
  }

  Runtime* runtime_;
};

}  // namespace

std::expected<std::shared_ptr<HttpTransport>, std::string> create_http_transport() {
  auto library = win::winhttp_library();
  if (!library) return std::unexpected("cannot start WinHTTP: " + library.error());
  const WinHttpLibrary& http = **library;
  // The system's own proxy settings (Windows 8.1 and later), else WinHTTP's defaults.
  HINTERNET session = http.Open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session == nullptr) {
    session = http.Open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  }
  if (session == nullptr) {
    return std::unexpected("cannot start WinHTTP: " + winhttp_error_text(GetLastError()));
  }
  auto refuse = [&](DWORD error) -> std::unexpected<std::string> {
    http.CloseHandle(session);
    return std::unexpected("cannot start WinHTTP: " + winhttp_error_text(error));
  };
  // WinHTTP's own defaults would end a quiet stream after 30 s; like the Linux transport, an
  // exchange waits as long as the connection stays open (0 means no limit, inherited by requests).
  http.SetTimeouts(session, 0, 0, 0, 0);
  // Redirects are never followed (see start()); a WinHTTP that cannot be told so is not used.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!http.SetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never))) {
    return refuse(GetLastError());
  }
  // Set on the session before any connection exists, so every request handle inherits it.
  if (http.SetStatusCallback(session, on_winhttp_status, kReportedStatuses, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    return refuse(GetLastError());
  }
  auto* runtime = new Runtime(http, session);
  // The thread owns the runtime and ends by itself once the last exchange is gone.
  std::thread([runtime] {
    runtime->run();
    delete runtime;
  }).detach();
  return std::make_shared<WinHttpTransport>(runtime);
}

}  // namespace corvane
