// Collects what one rewrite call delivers, from the runtime thread, for the test thread, and
// checks how a call failed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rewrite/rewrite.hpp"

namespace corvane::testing {

class CallRecorder {
 public:
  // Fails the send of the piece with this index (0-based) with the given text.
  void fail_send_at(std::size_t index, std::string text) {
    fail_at_ = index;
    fail_text_ = std::move(text);
  }

  ChunkSink sink() {
    return [this](std::string_view piece) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex_);
      if (fail_at_ && *fail_at_ == attempts_++) return std::unexpected(fail_text_);
      chunks_.emplace_back(piece);
      changed_.notify_all();
      return {};
    };
  }

  RewriteDone done() {
    return [this](std::expected<void, ServerError> outcome) {
      std::lock_guard lock(mutex_);
      ++done_count_;
      outcome_ = std::move(outcome);
      changed_.notify_all();
    };
  }

  // Generous bounds: they only turn a hang into a failure on a slow, shared machine.
  bool wait_for_chunks(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return chunks_.size() >= count; });
  }
  std::expected<void, ServerError> wait_for_done() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done_count_ > 0; })) {
      return std::unexpected(ServerError{"test", "the call never ended"});
    }
    return *outcome_;
  }

  std::vector<std::string> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::string text() const {
    std::string all;
    for (const auto& chunk : chunks()) all += chunk;
    return all;
  }
  int done_count() const {
    std::lock_guard lock(mutex_);
    return done_count_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> chunks_;
  std::optional<std::size_t> fail_at_;
  std::string fail_text_;
  std::size_t attempts_ = 0;
  int done_count_ = 0;
  std::optional<std::expected<void, ServerError>> outcome_;
};

// A call that failed with exactly this code and message.
inline void expect_failure(const std::expected<void, ServerError>& outcome, const std::string& code,
                           const std::string& message) {
  ASSERT_FALSE(outcome.has_value()) << "expected " << code;
  EXPECT_EQ(outcome.error().code, code);
  EXPECT_EQ(outcome.error().message, message);
}

}  // namespace corvane::testing
