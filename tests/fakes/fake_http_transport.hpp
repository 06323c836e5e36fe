// The HttpTransport seam in memory: the test plays the service's part.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::testing {

// Keeps every exchange the rewrite command starts so a test can play the service's part.
class FakeHttpTransport final : public HttpTransport {
 public:
  void post(HttpRequest request, std::shared_ptr<HttpExchange> exchange) override {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
    exchanges.push_back(std::move(exchange));
  }
  std::shared_ptr<HttpExchange> exchange(std::size_t index) {
    std::lock_guard lock(mutex);
    return exchanges.at(index);
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return exchanges.size();
  }
  void look_again() override { ++look_agains; }

  std::atomic<int> look_agains{0};

  std::mutex mutex;
  std::vector<HttpRequest> requests;
  std::vector<std::shared_ptr<HttpExchange>> exchanges;
};

}  // namespace corvane::testing
