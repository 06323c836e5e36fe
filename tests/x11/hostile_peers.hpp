// Clipboard peers that do what no honest program does, written out in raw Xlib: an owner whose
// TARGETS list is huge or names atoms that do not exist, and a requestor whose MULTIPLE request
// names a huge number of pairs. Shared by the X11 tests and the fault bench.
#pragma once

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "raw_client.hpp"

namespace corvane::testing {

// Owns CLIPBOARD and answers TARGETS with `targets` as given (atom values, real or not), a
// target of `answers` with its bytes, and any other with `answer`, typed as the target asked
// for. Counts what it was asked for.
class ListOwner {
 public:
  ListOwner(std::vector<long> targets, std::vector<std::uint8_t> answer,
            std::map<Atom, std::vector<std::uint8_t>> answers = {})
      : targets_(std::move(targets)),
        answer_(std::move(answer)),
        answers_(std::move(answers)),
        client_([this](RawClient& c, XEvent& e) { on_event(c, e); }) {}
  bool own() {
    if (!client_.ok()) return false;
    clipboard_ = client_.atom("CLIPBOARD");
    targets_atom_ = client_.atom("TARGETS");
    if (!client_.own(clipboard_)) return false;
    client_.start();
    return true;
  }
  RawClient& client() { return client_; }
  // Before own(): offers `name` (after the targets given) answered with `data`.
  void offer(const std::string& name, std::vector<std::uint8_t> data) {
    const Atom atom = client_.atom(name);
    targets_.push_back(static_cast<long>(atom));
    answers_[atom] = std::move(data);
  }
  // Before own(): offers `name` and refuses every request for it.
  void refuse(const std::string& name) {
    const Atom atom = client_.atom(name);
    targets_.push_back(static_cast<long>(atom));
    refused_.push_back(atom);
  }
  // How many conversions other than TARGETS the owner was asked for.
  unsigned conversions() {
    std::lock_guard lock(mutex_);
    return conversions_;
  }
  unsigned asked_for(Atom target) {
    std::lock_guard lock(mutex_);
    return asked_[target];
  }

 private:
  void on_event(RawClient& c, XEvent& e) {
    if (e.type != SelectionRequest) return;
    const XSelectionRequestEvent& request = e.xselectionrequest;
    if (request.target == targets_atom_) {
      c.put_atoms(request.requestor, request.property, XA_ATOM, targets_);
    } else {
      std::lock_guard lock(mutex_);
      ++conversions_;
      ++asked_[request.target];
      if (std::find(refused_.begin(), refused_.end(), request.target) != refused_.end()) {
        c.notify(request, None);
        return;
      }
      auto it = answers_.find(request.target);
      c.put(request.requestor, request.property, request.target,
            it == answers_.end() ? answer_ : it->second);
    }
    c.notify(request, request.property);
  }
  std::vector<long> targets_;
  std::vector<std::uint8_t> answer_;
  std::map<Atom, std::vector<std::uint8_t>> answers_;
  std::vector<Atom> refused_;
  Atom clipboard_ = None;
  Atom targets_atom_ = None;
  std::mutex mutex_;
  unsigned conversions_ = 0;
  std::map<Atom, unsigned> asked_;
  RawClient client_;
};

// `count` atoms that exist on the server, named `prefix` and a number, interned in one batch.
inline std::vector<long> interned_atoms(Display* display, const std::string& prefix,
                                        std::size_t count) {
  std::vector<std::string> names;
  std::vector<char*> pointers;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  for (auto& n : names) pointers.push_back(n.data());
  std::vector<Atom> atoms(count);
  XInternAtoms(display, pointers.data(), static_cast<int>(count), False, atoms.data());
  return {atoms.begin(), atoms.end()};
}

// Atom values no server has handed out: each one's name lookup is an error.
inline std::vector<long> bogus_atoms(std::size_t count) {
  std::vector<long> atoms(count);
  for (std::size_t i = 0; i < count; ++i) atoms[i] = static_cast<long>(0x1F000000 + i);
  return atoms;
}

// Sends one MULTIPLE request for `pairs` (target, property) pairs to the CLIPBOARD owner and
// waits for the answer; how long it took, or nothing when none came within `bound`.
inline std::optional<std::chrono::milliseconds> multiple_request(RawClient& requestor,
                                                                 const std::vector<long>& pairs,
                                                                 std::chrono::milliseconds bound) {
  const Atom clipboard = requestor.atom("CLIPBOARD");
  const Atom multiple = requestor.atom("MULTIPLE");
  const Atom property = requestor.atom("HOSTILE_MULTIPLE");
  requestor.put_atoms(requestor.window(), property, requestor.atom("ATOM_PAIR"), pairs);
  const auto start = std::chrono::steady_clock::now();
  XConvertSelection(requestor.display(), clipboard, multiple, property, requestor.window(),
                    CurrentTime);
  XFlush(requestor.display());
  XEvent event;
  const auto deadline = start + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (requestor.wait_for([](const XEvent& e) { return e.type == SelectionNotify; }, event)) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
  }
  return std::nullopt;
}

}  // namespace corvane::testing
