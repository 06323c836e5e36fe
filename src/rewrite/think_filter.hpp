// Reasoning models may open their answer with a <think>…</think> block. It is never shown or
// pasted, wherever the pieces cut it. Nothing else is held back: only white space at the very
// start and a possible "<think>" still being decided (a few bytes) wait for the next piece.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

class ThinkFilter {
 public:
  // Appends to out what of this piece of content is shown.
  void take(std::string_view content, std::string& out);

 private:
  enum class State { Deciding, Thinking, AfterThinking, Passing };
  void decide(std::string& out);
  void think(std::string& out);
  void after_thinking(std::string_view rest, std::string& out);

  State state_ = State::Deciding;
  std::string held_;
};

}  // namespace corvane
