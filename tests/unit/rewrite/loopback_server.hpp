// A real HTTP(S) server on 127.0.0.1 for the rewrite client's tests. Each request takes the
// next scripted answer; a streamed answer sends exactly the pieces the test pushes, when it
// pushes them, so a test can act between two pieces.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <httplib.h>

namespace corvane::testing {

// One step of a streamed body.
struct Piece {
  std::string bytes;
};
struct EndBody {};
struct BreakConnection {};
using BodyStep = std::variant<Piece, EndBody, BreakConnection>;

// Steps handed from the test thread to the server thread that streams the answer.
class BodyScript {
 public:
  void push(BodyStep step) {
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(step));
    }
    ready_.notify_all();
  }
  void push_piece(std::string bytes) { push(Piece{std::move(bytes)}); }

  BodyStep pop() {
    std::unique_lock lock(mutex_);
    // A test that forgets to end its body must not hang the run: give up after a while.
    if (!ready_.wait_for(lock, std::chrono::seconds(20), [&] { return !steps_.empty(); })) {
      return BreakConnection{};
    }
    BodyStep step = std::move(steps_.front());
    steps_.pop_front();
    return step;
  }

  // True once the server has tried to write after the client went away.
  bool client_gone() const { return client_gone_.load(); }
  void mark_client_gone() { client_gone_.store(true); }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<BodyStep> steps_;
  std::atomic<bool> client_gone_{false};
};

struct ScriptedAnswer {
  int status = 200;
  std::shared_ptr<BodyScript> body = std::make_shared<BodyScript>();
};

struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
  int remote_port = -1;

  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
};

class LoopbackServer {
 public:
  LoopbackServer() : server_(std::make_unique<httplib::Server>()) { start(); }
  LoopbackServer(const std::filesystem::path& cert, const std::filesystem::path& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())), scheme_("https") {
    start();
  }
  ~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

  // The answer for the next request that arrives.
  std::shared_ptr<BodyScript> answer_next(int status) {
    ScriptedAnswer answer;
    answer.status = status;
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
    return answer.body;
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void start() {
    // Enough worker threads that a hundred answers can stream at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(128); };
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      serve(request, response);
    };
    server_->Post(".*", handle);
    server_->Get(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Without a bound socket the accept loop ends at once and the wait below would never end.
    if (port_ < 0) throw std::runtime_error("the loopback server could not bind a port");
    thread_ = std::thread([this] {
      server_->listen_after_bind();
      loop_ended_.store(true);
    });
    // stop() is ignored until the accept loop runs, so a server torn down at once would
    // never stop; wait for the loop. It starts within milliseconds: 5 s only turns a loop
    // that never starts into a failure instead of a hung run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running()) {
      if (loop_ended_.load()) {
        thread_.join();
        throw std::runtime_error("the loopback server stopped before it served");
      }
      if (std::chrono::steady_clock::now() >= give_up) {
        // The thread may still enter the loop and use this object, so nothing here can be
        // torn down safely; end the process with a reason instead.
        std::fputs("the loopback server did not start within 5 s\n", stderr);
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void serve(const httplib::Request& request, httplib::Response& response) {
    ScriptedAnswer answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(SeenRequest{request.method, request.path, request.headers, request.body,
                                      request.remote_port});
      if (answers_.empty()) {
        response.status = 503;
        return;
      }
      answer = answers_.front();
      answers_.pop_front();
    }
    response.status = answer.status;
    auto script = answer.body;
    response.set_chunked_content_provider(
        "text/plain; charset=utf-8", [script](std::size_t, httplib::DataSink& sink) {
          BodyStep step = script->pop();
          if (auto* piece = std::get_if<Piece>(&step)) {
            if (!sink.write(piece->bytes.data(), piece->bytes.size())) {
              script->mark_client_gone();
              return false;
            }
            return true;
          }
          if (std::holds_alternative<EndBody>(step)) {
            sink.done();
            return true;
          }
          return false;  // BreakConnection: the socket closes without the last chunk
        });
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  int port_ = 0;
  std::atomic<bool> loop_ended_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<ScriptedAnswer> answers_;
  std::vector<SeenRequest> requests_;
};

}  // namespace corvane::testing
