// rewrite-stub: a local stand-in for the rewrite service, for the demo, the tests and
// development. POST /api/rewrite with a bearer invite code and the JSON request; answers with
// the politely rewritten text, streamed as raw UTF-8 in small, slow pieces so the popup visibly
// fills. Listens on 127.0.0.1 only.
//
// Scripted failures for tests: a text containing "[[500]]" gets a 500 with an HTML page; one
// containing "[[break]]" gets half of its answer and then a dropped connection. A hostile
// service, one marker each: "[[stall]]" sends no head for --stall-ms (a minute by default),
// then answers; "[[trickle]]" sends one byte every 200 ms; "[[huge]]" streams a 50 MiB answer
// as fast as it is read; "[[cut-syllable]]" sends two syllables and the first byte of a third,
// then drops the connection; "[[garbage]]" answers 200 with binary bytes that are not UTF-8;
// "[[html]]" answers 200 with an HTML page; "[[redirect]]" answers 302 to a closed port;
// "[[escapes]]" answers one line full of terminal escape sequences (colours, a window title, a
// clipboard write, a C1 CSI) and a bidirectional override; "[[terminal-trap]]" answers two
// lines whose second, pasted into a shell, would run `touch corvane-trap-ran`;
// "[[escape-error]]" answers 400 with an error body whose code and message hold escapes.
//
// It is at the same time an OpenAI-compatible model server (openai_mode.hpp): GET /v1/models
// and POST /v1/chat/completions, with the same rewrite streamed as Server-Sent Events. No key
// is needed unless --api-key is given; --model names the models it lists and accepts (the
// first replaces the default "stub-polite"); --think opens every answer with a <think> block.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "openai_mode.hpp"
#include "polite_rules.hpp"

namespace {

struct StubOptions {
  int port = 0;  // 0: the system picks a free port
  std::string code = "demo-code";
  int delay_ms = 30;            // between pieces: slow enough to watch the text grow
  std::size_t piece_bytes = 6;  // small on purpose: pieces often cut a Hangul syllable
  int stall_ms = 60000;         // "[[stall]]": how long the head is held back
  std::string tls_cert;
  std::string tls_key;
  corvane::stub::OpenAiOptions openai;
};

constexpr const char* kUsage =
    "usage: rewrite-stub [--port N] [--code CODE] [--delay-ms N] [--piece-bytes N]\n"
    "                    [--stall-ms N] [--tls-cert FILE --tls-key FILE]\n"
    "                    [--api-key KEY] [--model NAME]... [--think]\n";

std::optional<StubOptions> parse(int argc, char** argv) {
  StubOptions options;
  bool models_named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--think") {
      options.openai.think = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    const bool numeric = end != value.c_str() && *end == '\0' && number >= 0;
    if (flag == "--port" && numeric && number <= 65535) {
      options.port = static_cast<int>(number);
    } else if (flag == "--code") {
      options.code = value;
    } else if (flag == "--delay-ms" && numeric) {
      options.delay_ms = static_cast<int>(number);
    } else if (flag == "--piece-bytes" && numeric && number > 0) {
      options.piece_bytes = static_cast<std::size_t>(number);
    } else if (flag == "--stall-ms" && numeric) {
      options.stall_ms = static_cast<int>(number);
    } else if (flag == "--tls-cert") {
      options.tls_cert = value;
    } else if (flag == "--tls-key") {
      options.tls_key = value;
    } else if (flag == "--api-key" && !value.empty()) {
      options.openai.api_key = value;
    } else if (flag == "--model" && !value.empty()) {
      if (!models_named) options.openai.models.clear();
      models_named = true;
      options.openai.models.push_back(value);
    } else {
      return std::nullopt;
    }
  }
  if (options.tls_cert.empty() != options.tls_key.empty()) return std::nullopt;
  options.openai.delay = std::chrono::milliseconds(options.delay_ms);
  options.openai.stall = std::chrono::milliseconds(options.stall_ms);
  // The service's pieces are bytes; a delta must hold whole characters (a Hangul syllable is
  // three bytes), so about the same amount of text goes into each.
  options.openai.piece_characters = std::max<std::size_t>(1, options.piece_bytes / 3);
  return options;
}

void answer_json_error(httplib::Response& response, int status, const char* code,
                       const char* message) {
  nlohmann::ordered_json body;
  body["error"] = code;
  body["message"] = message;
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

struct ParsedRequest {
  std::string text;
  std::string preset;
  bool regenerate = false;
};

std::optional<ParsedRequest> parse_request(const std::string& body) {
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto text = json.find("text");
  const auto preset = json.find("preset");
  const auto regenerate = json.find("regenerate");
  const auto note = json.find("note");
  if (text == json.end() || !text->is_string()) return std::nullopt;
  if (preset == json.end() || !preset->is_string()) return std::nullopt;
  if (regenerate == json.end() || !regenerate->is_boolean()) return std::nullopt;
  if (note == json.end() || !(note->is_string() || note->is_null())) return std::nullopt;
  return ParsedRequest{text->get<std::string>(), preset->get<std::string>(),
                       regenerate->get<bool>()};
}

bool has_marker(const std::string& text, const char* marker) {
  return text.find(marker) != std::string::npos;
}

// Streams `answer` in pieces of `piece_bytes` with `delay` before each; stops after `stop_at`
// bytes by dropping the connection without the closing chunk.
void stream(httplib::Response& response, const char* media_type,
            std::shared_ptr<const std::string> answer, std::size_t piece_bytes,
            std::chrono::milliseconds delay, std::size_t stop_at = std::string::npos) {
  response.status = 200;
  response.set_chunked_content_provider(
      media_type,
      [answer, stop_at, delay, piece_bytes](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= stop_at) return false;
        if (offset >= answer->size()) {
          sink.done();
          return true;
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        const std::size_t limit = std::min(answer->size(), stop_at);
        const std::size_t length = std::min(piece_bytes, limit - offset);
        return sink.write(answer->data() + offset, length);
      });
}

// The hostile service's answers; false when the text asks for none of them.
bool serve_hostile(const StubOptions& options, const std::string& text,
                   httplib::Response& response) {
  using std::chrono::milliseconds;
  if (has_marker(text, "[[stall]]")) {
    // The head waits; the worker thread sleeping is the service being slow, nothing more.
    std::this_thread::sleep_for(milliseconds(options.stall_ms));
    response.set_content("늦었지만 보내 드립니다.", "text/plain; charset=utf-8");
    return true;
  }
  if (has_marker(text, "[[trickle]]")) {
    stream(response, "text/plain; charset=utf-8",
           std::make_shared<const std::string>("회의 자료를 보내 드립니다."), 1, milliseconds(200));
    return true;
  }
  if (has_marker(text, "[[huge]]")) {
    constexpr std::size_t kHugeBytes = 50u * 1024u * 1024u;
    const std::string line = "회의 자료를 보내 드립니다. ";
    auto answer = std::make_shared<std::string>();
    answer->reserve(kHugeBytes);
    while (answer->size() + line.size() <= kHugeBytes) answer->append(line);
    stream(response, "text/plain; charset=utf-8", std::move(answer), 64 * 1024, milliseconds(0));
    return true;
  }
  if (has_marker(text, "[[cut-syllable]]")) {
    const std::string whole = "안녕하";  // 9 bytes; the stream stops after the first of 하
    stream(response, "text/plain; charset=utf-8", std::make_shared<const std::string>(whole), 7,
           milliseconds(0), 7);
    return true;
  }
  if (has_marker(text, "[[garbage]]")) {
    auto bytes = std::make_shared<std::string>();
    for (int b = 0; b < 256; ++b) bytes->push_back(static_cast<char>(b));
    bytes->append("\xff\xfe\xc0\x80\xed\xa0\x80");
    stream(response, "application/octet-stream", std::move(bytes), 64, milliseconds(0));
    return true;
  }
  if (has_marker(text, "[[html]]")) {
    response.status = 200;
    response.set_content("<html><body><p>회의 자료입니다</p></body></html>", "text/html");
    return true;
  }
  if (has_marker(text, "[[escapes]]")) {
    stream(response, "text/plain; charset=utf-8",
           std::make_shared<const std::string>(
               "회의 자료를 \x1b[31m보내\x1b[0m 드립니다.\x1b]0;title\x07"
               "\x1b]52;c;ZWNobyBjbGlwYm9hcmQtd3JpdHRlbg==\x07\xc2\x9b"
               "2J\xe2\x80\xae끝\x7f"),
           5, milliseconds(0));
    return true;
  }
  if (has_marker(text, "[[terminal-trap]]")) {
    stream(response, "text/plain; charset=utf-8",
           std::make_shared<const std::string>(
               "회의 자료를 보내 드립니다.\x1b]52;c;dG91Y2ggY29ydmFuZS10cmFwLXJhbg==\x07\r\n"
               "touch corvane-trap-ran\r\n"),
           5, milliseconds(0));
    return true;
  }
  if (has_marker(text, "[[escape-error]]")) {
    answer_json_error(response, 400, "bad\x1b[2J",
                      "\x1b]52;c;ZXZpbA==\x07요청을 처리할 수 없어요.\xe2\x80\xae");
    return true;
  }
  if (has_marker(text, "[[redirect]]")) {
    response.status = 302;
    response.set_header("Location", "http://127.0.0.1:1/api/rewrite");
    return true;
  }
  return false;
}

void serve_rewrite(const StubOptions& options, const httplib::Request& request,
                   httplib::Response& response) {
  if (request.get_header_value("authorization") != "Bearer " + options.code) {
    answer_json_error(response, 401, "invalid_code",
                      "초대 코드가 올바르지 않아요. 설정에서 다시 확인해 주세요.");
    return;
  }
  const auto parsed = parse_request(request.body);
  if (!parsed) {
    answer_json_error(response, 400, "bad_request", "요청 형식이 올바르지 않아요.");
    return;
  }
  if (parsed->text.find("[[500]]") != std::string::npos) {
    response.status = 500;
    response.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>",
                         "text/html");
    return;
  }

  if (serve_hostile(options, parsed->text, response)) return;

  auto answer = std::make_shared<std::string>(
      corvane::stub::make_polite(parsed->text, parsed->preset, parsed->regenerate));
  // A scripted break stops halfway through the answer, inside a character if it falls there.
  const std::size_t stop_at =
      parsed->text.find("[[break]]") != std::string::npos ? answer->size() / 2 : std::string::npos;
  const auto delay = std::chrono::milliseconds(options.delay_ms);
  const std::size_t piece_bytes = options.piece_bytes;
  response.status = 200;
  response.set_chunked_content_provider(
      "text/plain; charset=utf-8",
      [answer, stop_at, delay, piece_bytes](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= stop_at) return false;  // drops the connection without the last chunk
        if (offset >= answer->size()) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(delay);
        const std::size_t limit = std::min(answer->size(), stop_at);
        const std::size_t length = std::min(piece_bytes, limit - offset);
        return sink.write(answer->data() + offset, length);
      });
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::unique_ptr<httplib::Server> server;
  if (!options->tls_cert.empty()) {
    auto tls =
        std::make_unique<httplib::SSLServer>(options->tls_cert.c_str(), options->tls_key.c_str());
    if (!tls->is_valid()) {
      std::fputs("rewrite-stub: the TLS certificate or key could not be loaded\n", stderr);
      return 1;
    }
    server = std::move(tls);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  // Enough workers for many answers streaming at once (benchmarks run a hundred).
  server->new_task_queue = [] { return new httplib::ThreadPool(128); };
  server->Post("/api/rewrite", [&](const httplib::Request& request, httplib::Response& response) {
    serve_rewrite(*options, request, response);
  });
  corvane::stub::add_openai_routes(*server, options->openai);

  const int port = options->port == 0
                       ? server->bind_to_any_port("127.0.0.1")
                       : (server->bind_to_port("127.0.0.1", options->port) ? options->port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "rewrite-stub: cannot listen on 127.0.0.1:%d\n", options->port);
    return 1;
  }
  std::printf("listening 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  return server->listen_after_bind() ? 0 : 1;
}
