// The Shell seam in memory: windows, pages, the tray and the UI thread's queue. It records what
// it was asked to do, in order, so a test can check the sequence a user would see.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop.hpp"

namespace corvane::testing {

class FakeShell final : public Shell {
 public:
  void set_handlers(ShellHandlers given) override { handlers = std::move(given); }

  bool post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (!accept_posts) return false;
    queue_.push_back(std::move(task));
    ++posts_;
    return true;
  }
  // Every task ever posted, run or not: a test that waits for a worker's post compares it with
  // the count before it acted, since a drain on the way (each send drains) may have run it already.
  std::size_t posted() {
    std::lock_guard lock(mutex_);
    return posts_;
  }

  // Runs queued UI tasks, including those they queue, until none is left.
  void drain() {
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  bool window_exists(WindowLabel label) override {
    return label == WindowLabel::Popup ? popup_exists : settings_exists;
  }
  std::expected<void, std::string> show_window(WindowLabel label) override {
    return act("show " + std::string(window_label_name(label)));
  }
  std::expected<void, std::string> hide_window(WindowLabel label) override {
    return act("hide " + std::string(window_label_name(label)));
  }
  std::expected<void, std::string> focus_window(WindowLabel label) override {
    return act("focus " + std::string(window_label_name(label)));
  }
  std::expected<void, std::string> move_window(WindowLabel label, Point at) override {
    return act("move " + std::string(window_label_name(label)) + " " + std::to_string(at.x) + "," +
               std::to_string(at.y));
  }
  std::expected<void, std::string> resize_window(WindowLabel label, int width,
                                                 int height) override {
    return act("resize " + std::string(window_label_name(label)) + " " + std::to_string(width) +
               "x" + std::to_string(height));
  }
  std::optional<Point> pointer_position() override { return pointer; }
  std::optional<Monitor> monitor_at(Point) override { return monitor_at_pointer; }
  std::optional<Monitor> primary_monitor() override { return primary; }

  std::expected<void, std::string> post_to_page(WindowLabel label,
                                                const std::string& message) override {
    const std::string name = "send " + std::string(window_label_name(label));
    if (auto failure = failures.find(name); failure != failures.end()) {
      return std::unexpected(failure->second);
    }
    pages.emplace_back(label, message);
    log.push_back(name + " " + message);
    return {};
  }

  std::expected<void, std::string> build_tray(const std::vector<TrayItem>& menu,
                                              TrayCallbacks callbacks) override {
    log.push_back("build tray");
    if (tray_failure) return std::unexpected(*tray_failure);
    tray_menu = menu;
    tray = std::move(callbacks);
    return {};
  }
  void set_tray_checked(const std::string& id, bool checked) override {
    for (auto& item : tray_menu) {
      if (item.kind == TrayItem::Kind::Check && item.id == id) item.checked = checked;
    }
  }
  // A choice in the menu as a real one reports it: a check item asks for its mark flipped, and
  // the mark changes only when the application sets it.
  void choose_tray_item(const std::string& id) {
    bool checked = false;
    for (const auto& item : tray_menu) {
      if (item.kind == TrayItem::Kind::Check && item.id == id) checked = !item.checked;
    }
    tray.menu_chosen(id, checked);
  }
  bool tray_checked(const std::string& id) const {
    for (const auto& item : tray_menu) {
      if (item.id == id) return item.checked;
    }
    return false;
  }
  void quit(int status) override {
    log.push_back("quit " + std::to_string(status));
    quit_status = status;
  }

  // Messages a page received, parsed.
  std::vector<nlohmann::json> messages_to(WindowLabel label) const {
    std::vector<nlohmann::json> out;
    for (const auto& [to, text] : pages) {
      if (to == label) out.push_back(nlohmann::json::parse(text));
    }
    return out;
  }
  // Window operations only (no page messages, no tray).
  std::vector<std::string> window_log() const {
    std::vector<std::string> out;
    for (const auto& entry : log) {
      if (entry.rfind("send ", 0) != 0 && entry != "build tray") out.push_back(entry);
    }
    return out;
  }

  ShellHandlers handlers;
  bool popup_exists = true;
  bool settings_exists = true;
  bool accept_posts = true;
  std::optional<Point> pointer;
  std::optional<Monitor> monitor_at_pointer;
  std::optional<Monitor> primary;
  std::map<std::string, std::string> failures;  // "hide settings" → its error text
  std::optional<std::string> tray_failure;
  std::vector<TrayItem> tray_menu;
  TrayCallbacks tray;
  std::optional<int> quit_status;
  std::vector<std::pair<WindowLabel, std::string>> pages;
  std::vector<std::string> log;

 private:
  std::expected<void, std::string> act(std::string operation) {
    if (auto failure = failures.find(operation); failure != failures.end()) {
      log.push_back(operation + " (failed)");
      return std::unexpected(failure->second);
    }
    log.push_back(std::move(operation));
    return {};
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::size_t posts_ = 0;
};

}  // namespace corvane::testing
