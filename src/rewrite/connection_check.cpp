/*
 * Checks a model server by asking for its model list and turns what happens into one outcome and
 * sentence. start_connection_check rejects bad input on the spot and otherwise posts a GET whose
 * answer a ModelListCall collects behind the state's gate. The call gathers the body, and its end,
 * an oversized body or a failure leads to finish, which hands over the result once.
 */
#include "rewrite/connection_check.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "rewrite/chat_event.hpp"
#include "rewrite/chat_request.hpp"
#include "rewrite/clear_text.hpp"
#include "rewrite/direct_errors.hpp"
#include "rewrite/gated_exchange.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/status_text.hpp"

namespace corvane {
namespace {

// Hosted services list a few hundred models with long descriptions, a megabyte or two; past
// this the answer is not a model list we could show.
constexpr std::size_t kMaxListBytes = 16u << 20;
// More models than any list a person picks from; the rest are not shown.
constexpr std::size_t kMaxModels = 5000;

constexpr std::string_view kOk = "ok";

ConnectionCheck outcome(std::string_view kind, std::string message) {
  return ConnectionCheck{std::string(kind), {}, std::move(message)};
}

bool has_http_scheme(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon + 3 == url.size()) return false;
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https";
}

// The body may be empty or not JSON; then the sentence stands without the server's words in
// parentheses.
ConnectionCheck refusal(int status, std::string_view body) {
  ServerSaid said;
  std::string words;
  if (read_server_error(body, said)) {
    const std::string shown = shown_server_message(said.message);
    if (!shown.empty()) words = " (" + shown + ")";
  }
  if (status == 401 || status == 403) {
    return outcome("invalid_key", "서버가 API 키를 받아 주지 않았어요. 키를 확인해 주세요." + words);
  }
  return outcome("server", "서버가 모델 목록 대신 오류로 답했어요 (" + status_text(status) +
                               "). 주소가 맞는지 확인해 주세요." + words);
}

class ModelListCall final : public HttpExchange {
 public:
  ModelListCall(std::string model, std::function<void(ConnectionCheck)> on_done)
      : model_(std::move(model)), on_done_(std::move(on_done)) {}

  bool on_head(int status) override {
    // Error statuses go on as well, because refusal wants the server's message from the body.
    status_ = status;
    return true;
  }
  bool on_body(std::string_view bytes) override {
    const bool success = status_ >= 200 && status_ <= 299;
    // A model list may take 16 MiB, an error body 1 MiB (1 << 20 = 1048576 bytes).
    const std::size_t bound = success ? kMaxListBytes : std::size_t{1} << 20;
    // Compared by subtraction: body_ never grows past bound, so the difference cannot wrap,
    // whatever the size of the new piece.
    if (bytes.size() > bound - body_.size()) {
      // An oversized error body is not parsed, since it would be cut off; the status alone makes
      // the sentence.
      finish(success ? unreadable() : refusal(status_, {}));
      return false;
    }
    body_.append(bytes);
    return true;
  }
  void on_end() override {
    if (status_ >= 200 && status_ <= 299) {
      // The result is built before finish runs, which matters because finish empties body_.
      finish(read_model_list(body_, model_));
    } else {
      finish(refusal(status_, body_));
    }
  }
  void on_connect_failure(const std::string&) override { finish(unreachable()); }
  void on_stream_failure(const std::string&) override { finish(unreachable()); }

  static ConnectionCheck unreachable() {
    return outcome("unreachable",
                   "이 주소에서 응답하는 서버가 없어요. 주소와 서버가 켜져 있는지 확인해 주세요.");
  }
  static ConnectionCheck unreadable() {
    return outcome("server",
                   "서버가 답했지만 모델 목록을 읽을 수 없어요. 주소가 맞는지 확인해 주세요.");
  }

 private:
  void finish(ConnectionCheck check) {
    // Later callbacks find no on_done_ and do nothing, so a failure reported after an oversized
    // body cannot answer twice.
    if (!on_done_) return;
    auto done = std::move(on_done_);
    // A moved-from std::function has an unspecified state, so it is cleared explicitly for the
    // test above to hold.
    on_done_ = nullptr;
    // The swap gives the buffer's memory back before the callback runs; clear() would keep its
    // capacity.
    std::string().swap(body_);
    done(std::move(check));
  }

  const std::string model_;
  std::function<void(ConnectionCheck)> on_done_;
  int status_ = 0;
  std::string body_;
};

}  // namespace

ConnectionCheck read_model_list(std::string_view body, std::string_view model) {
  const nlohmann::json list = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  const auto data = list.is_object() ? list.find("data") : list.end();
  // The object test comes first: a failed parse gives a discarded value, which is no object and
  // ends here too.
  if (!list.is_object() || data == list.end() || !data->is_array()) {
    return ModelListCall::unreadable();
  }
  ConnectionCheck check;
  for (const auto& entry : *data) {
    if (check.models.size() == kMaxModels) break;
    // An entry that is no object or has no string id is skipped; one odd entry does not spoil the
    // list.
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id != entry.end() && id->is_string()) check.models.push_back(sanitize_utf8(id->get<std::string>()));
  }
  // With no model given, a readable list is enough: {"data": []} is ok with 0 models. When the
  // model is missing, the models found are still returned beside the message.
  if (!model.empty() && std::ranges::find(check.models, model) == check.models.end()) {
    check.outcome = "model_missing";
    check.message = "서버에 연결됐지만 이 모델은 목록에 없어요: ";
    check.message += model;
    return check;
  }
  check.outcome = kOk;
  check.message = "서버에 연결됐어요. 모델 " + std::to_string(check.models.size()) + "개를 찾았어요.";
  return check;
}

void start_connection_check(RewriteState& state, ConnectionCheckRequest given,
                            std::function<void(ConnectionCheck)> on_done) {
  std::string base(trim_white_space(given.base_url));
  while (base.ends_with('/')) base.pop_back();
  const std::string model(trim_white_space(given.model));
  if (!has_http_scheme(base)) {
    on_done(outcome("bad_address",
                    "서버 주소가 올바르지 않아요. http:// 또는 https://로 시작하는 주소를 넣어 "
                    "주세요."));
    return;
  }
  HttpRequest request;
  request.method = "GET";
  request.url = base + std::string(kModelsPath);
  // Comes before the key goes into the headers. Without a key, plain http to another machine is
  // allowed.
  if (given.key && sends_in_clear_off_machine(request.url)) {
    on_done(outcome("insecure", std::string(rewrite_messages::kInsecureKey)));
    return;
  }
  if (!add_model_server_headers(request, given.key, "application/json")) {
    on_done(outcome("invalid_key", "API 키에 쓸 수 없는 문자가 들어 있어요. 키를 다시 넣어 주세요."));
    return;
  }
  if (!state.http_client) {
    on_done(ModelListCall::unreachable());
    return;
  }
  // From here the call owns on_done. The returns above run it themselves, on the calling thread,
  // so it must not be moved any earlier.
  auto call = std::make_shared<ModelListCall>(model, std::move(on_done));
  state.http_client->post(std::move(request),
                          std::make_shared<GatedCall>(state.gate, std::move(call)));
}

}  // namespace corvane
