#include "rewrite/think_filter.hpp"

namespace corvane {
namespace {

constexpr std::string_view kOpen = "<think>";
constexpr std::string_view kClose = "</think>";
// White space before the block is held while deciding; past this much it is the answer's own.
constexpr std::size_t kMaxLeadingWhiteSpace = 64;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t leading_space(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_ascii_space(text[n])) ++n;
  return n;
}

}  // namespace

void ThinkFilter::take(std::string_view content, std::string& out) {
  switch (state_) {
    case State::Passing: out.append(content); return;
    case State::AfterThinking: after_thinking(content, out); return;
    case State::Deciding:
      held_.append(content);
      decide(out);
      return;
    case State::Thinking:
      held_.append(content);
      think(out);
      return;
  }
}

void ThinkFilter::decide(std::string& out) {
  const std::size_t space = leading_space(held_);
  const std::string_view rest = std::string_view(held_).substr(space);
  if (rest.empty() && space <= kMaxLeadingWhiteSpace) return;
  if (!rest.empty() && rest.size() < kOpen.size() && kOpen.starts_with(rest)) return;
  if (rest.starts_with(kOpen)) {
    held_.erase(0, space + kOpen.size());
    state_ = State::Thinking;
    think(out);
    return;
  }
  state_ = State::Passing;
  out.append(held_);
  std::string().swap(held_);
}

void ThinkFilter::think(std::string& out) {
  const std::size_t close = held_.find(kClose);
  if (close == std::string::npos) {
    // Only the tail that may yet become "</think>" is kept.
    if (held_.size() >= kClose.size()) held_.erase(0, held_.size() - (kClose.size() - 1));
    return;
  }
  const std::string rest = held_.substr(close + kClose.size());
  std::string().swap(held_);
  state_ = State::AfterThinking;
  after_thinking(rest, out);
}

void ThinkFilter::after_thinking(std::string_view rest, std::string& out) {
  // The blank lines between the block and the answer are the block's, not the answer's.
  rest.remove_prefix(leading_space(rest));
  if (rest.empty()) return;
  state_ = State::Passing;
  out.append(rest);
}

}  // namespace corvane
