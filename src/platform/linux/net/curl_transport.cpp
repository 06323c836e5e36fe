#include "platform/linux/net/curl_transport.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "platform/linux/net/curl_handles.hpp"

namespace corvane::linux_net {
namespace {

// The runtime thread sleeps in curl_multi_poll until a socket is ready, curl's own timer is
// due or post() wakes it; this bound is only a safety net for a missed wake-up.
constexpr int kIdlePollMilliseconds = 1000;

// A header line breaks apart on CR or LF and ends early on NUL; the rewrite client rejects
// worse bytes already, this keeps any other caller from injecting a header.
bool is_safe_header_part(const std::string& text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

struct Transfer {
  UrlHandle url;
  HeaderList headers;
  std::string body;
  std::shared_ptr<HttpExchange> exchange;
  // Declared last so it is cleaned up first, while the URL, headers and body it points at live.
  EasyHandle easy;
  bool head_delivered = false;
  bool abandoned = false;  // a callback returned false: no further callback for this exchange

  // The head is reported just before the first body piece or at the end, whichever comes
  // first; by then CURLINFO_RESPONSE_CODE is the final status (never a 1xx or a proxy's).
  bool deliver_head() {
    if (head_delivered) return !abandoned;
    head_delivered = true;
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (!exchange->on_head(static_cast<int>(status))) abandoned = true;
    return !abandoned;
  }
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length == 0) return 0;  // an empty body may be announced this way; nothing to deliver
  if (transfer->abandoned || !transfer->deliver_head()) return CURL_WRITEFUNC_ERROR;
  if (!transfer->exchange->on_body(std::string_view(data, length))) {
    transfer->abandoned = true;
    // Stops the transfer here: curl closes the connection instead of draining the rest.
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport(MultiHandle multi, CurlTransportOptions options)
      : multi_(std::move(multi)), options_(std::move(options)) {
    thread_ = std::thread([this] { run(); });
  }

  ~CurlTransport() override {
    stopping_.store(true);
    curl_multi_wakeup(multi_.get());
    thread_.join();
    for (auto& [easy, transfer] : transfers_) curl_multi_remove_handle(multi_.get(), easy);
    transfers_.clear();
  }

  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  void post(HttpRequest request, std::shared_ptr<HttpExchange> exchange) override {
    {
      std::lock_guard lock(submissions_mutex_);
      submissions_.emplace_back(std::move(request), std::move(exchange));
    }
    curl_multi_wakeup(multi_.get());
  }

  void look_again() override {
    look_requested_.store(true);
    curl_multi_wakeup(multi_.get());
  }

 private:
  using Submission = std::pair<HttpRequest, std::shared_ptr<HttpExchange>>;

  void run() {
    while (!stopping_.load()) {
      start_submitted();
      if (look_requested_.exchange(false)) drop_unwanted();
      int running = 0;
      curl_multi_perform(multi_.get(), &running);
      finish_completed();
      curl_multi_poll(multi_.get(), nullptr, 0, kIdlePollMilliseconds, nullptr);
    }
  }

  void start_submitted() {
    std::vector<Submission> taken;
    {
      std::lock_guard lock(submissions_mutex_);
      taken.swap(submissions_);
    }
    for (auto& [request, exchange] : taken) {
      auto transfer = prepare(std::move(request), exchange);
      if (!transfer) {
        // Nothing was sent: the URL or a header could not be used.
        exchange->on_connect_failure(transfer.error());
        continue;
      }
      CURL* easy = (*transfer)->easy.get();
      if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
        exchange->on_connect_failure("the transfer could not be started");
        continue;
      }
      transfers_.emplace(easy, std::move(*transfer));
    }
  }

  // An exchange nobody waits for any more is taken out of the multi handle mid-transfer. A
  // connection left half-read could not serve the next request, so curl closes it (a transfer
  // removed early is never put back into the cache); forbidding reuse says so explicitly, and
  // on a multiplexed connection it closes once the other streams are done with it.
  void drop_unwanted() {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      Transfer& transfer = *it->second;
      if (transfer.abandoned || transfer.exchange->still_wanted()) {
        ++it;
        continue;
      }
      CURL* easy = it->first;
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
      curl_multi_remove_handle(multi_.get(), easy);
      it = transfers_.erase(it);
    }
  }

  std::expected<std::unique_ptr<Transfer>, std::string> prepare(
      HttpRequest request, const std::shared_ptr<HttpExchange>& exchange) const {
    auto transfer = std::make_unique<Transfer>();
    transfer->exchange = exchange;
    transfer->body = std::move(request.body);

    // curl's own parser decides what an absolute URL is. Without CURLU_GUESS_SCHEME a URL with
    // no scheme ("/api/rewrite") is refused instead of being guessed into http://.
    transfer->url.reset(curl_url());
    if (!transfer->url ||
        curl_url_set(transfer->url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
      return std::unexpected("the URL is not an absolute URL");
    }
    char* scheme = nullptr;
    if (curl_url_get(transfer->url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
      return std::unexpected("the URL has no scheme");
    }
    const std::string scheme_text = scheme;
    curl_free(scheme);
    if (scheme_text != "http" && scheme_text != "https") {
      return std::unexpected("the URL's scheme is neither http nor https");
    }
    const bool get = request.method == "GET";
    if (!get && request.method != "POST") {
      return std::unexpected("the method " + request.method + " is not one this client sends");
    }

    // "Expect:" with no value keeps curl from waiting for a 100 Continue before the body.
    curl_slist* list = curl_slist_append(nullptr, "Expect:");
    transfer->headers.reset(list);
    for (const auto& [name, value] : request.headers) {
      if (!is_safe_header_part(name) || !is_safe_header_part(value)) {
        // The detail names the header, never its value: that may be the invite code.
        return std::unexpected("the header " + name + " has an unusable value");
      }
      std::string line = name + ": " + value;
      list = curl_slist_append(transfer->headers.get(), line.c_str());
      if (list == nullptr) return std::unexpected("out of memory");
    }

    transfer->easy.reset(curl_easy_init());
    CURL* easy = transfer->easy.get();
    if (easy == nullptr) return std::unexpected("the transfer could not be created");
    curl_easy_setopt(easy, CURLOPT_CURLU, transfer->url.get());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (get) {
      // A model list: a GET has no body, whatever the caller left in it.
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(transfer->body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    if (options_.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file->c_str());
    return transfer;
  }

  void finish_completed() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      auto found = transfers_.find(easy);
      if (found == transfers_.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      transfers_.erase(found);
      curl_multi_remove_handle(multi_.get(), easy);
      report(*transfer, result);
    }
  }

  static void report(Transfer& transfer, CURLcode result) {
    if (transfer.abandoned) return;
    if (result == CURLE_OK) {
      if (transfer.deliver_head()) transfer.exchange->on_end();
      return;
    }
    const std::string detail = curl_easy_strerror(result);
    if (!transfer.head_delivered) {
      // A status line may have arrived before the body broke off: that is a failure while
      // reading the body, not a failure to connect.
      long status = 0;
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
      if (status == 0) {
        transfer.exchange->on_connect_failure(detail);
        return;
      }
      if (!transfer.deliver_head()) return;
    }
    transfer.exchange->on_stream_failure(detail);
  }

  MultiHandle multi_;
  const CurlTransportOptions options_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> look_requested_{false};
  // The hand-over queue between callers of post() and the runtime thread; everything else
  // belongs to the runtime thread alone.
  std::mutex submissions_mutex_;
  std::vector<Submission> submissions_;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
  std::thread thread_;
};

std::once_flag curl_global_once;
bool curl_global_ready = false;

}  // namespace

std::expected<std::shared_ptr<HttpTransport>, std::string> create_curl_transport(
    CurlTransportOptions options) {
  std::call_once(curl_global_once,
                 [] { curl_global_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!curl_global_ready) return std::unexpected("libcurl could not be initialised");
  MultiHandle multi(curl_multi_init());
  if (!multi) return std::unexpected("libcurl could not create its multi handle");
  return std::make_shared<CurlTransport>(std::move(multi), std::move(options));
}

}  // namespace corvane::linux_net

namespace corvane {

std::expected<std::shared_ptr<HttpTransport>, std::string> create_http_transport() {
  return linux_net::create_curl_transport({});
}

}  // namespace corvane
