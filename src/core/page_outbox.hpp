// What the backend sends a page before the page can take it: held until the page has loaded,
// then run in the order it was sent. One rule for both shells (the Linux page host's web
// windows and the Windows web views); each runs a script its own way.
#pragma once

#include <utility>
#include <vector>

namespace corvane {

template <typename Script>
class PageOutbox {
 public:
  // Runs the script at once when the page has loaded, otherwise holds it.
  template <typename Run>
  void send(Script script, Run&& run) {
    if (!loaded_) {
      held_.push_back(std::move(script));
      return;
    }
    run(script);
  }

  // A new document is on its way: what is sent from now on waits for it.
  void loading() { loaded_ = false; }

  // The page is gone with what it was meant to receive (its process ended): whatever a new page
  // needs is brought back by whoever decides, so nothing held survives.
  void discard() {
    loaded_ = false;
    held_.clear();
  }

  // The page has loaded: everything held runs now, in order, and later sends run at once.
  template <typename Run>
  void loaded(Run&& run) {
    loaded_ = true;
    std::vector<Script> held = std::move(held_);
    held_.clear();
    for (const Script& script : held) run(script);
  }

  bool is_loaded() const { return loaded_; }
  bool holds_any() const { return !held_.empty(); }

 private:
  bool loaded_ = false;
  std::vector<Script> held_;
};

}  // namespace corvane
