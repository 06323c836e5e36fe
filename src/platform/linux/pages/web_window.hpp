// One top-level GTK window hosting a WebKitGTK view of the app page, with its half of the
// bridge: the label handed to the page before its scripts run, the `corvane` message handler,
// and answers delivered in posting order.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/page_outbox.hpp"
#include "platform/desktop.hpp"
#include "platform/linux/pages/focus_watch.hpp"
#include "platform/linux/pages/show_timing.hpp"
#include "platform/window_table.hpp"

namespace corvane::linux_pages {

struct WebWindowEvents {
  std::function<void(std::string message)> page_message;
  std::function<void()> focus_lost;
  std::function<void()> close_requested;
  std::function<void()> page_loaded;  // every finished load, reloads included
  // The page's web process ended under it (why, in a few words): the page is gone until
  // reload() is asked for. Whether it is, is not the window's to decide.
  std::function<void(std::string why)> web_process_ended;
};

class WebWindow {
 public:
  // Creates the window hidden, its page not yet loading (see load_page). A `related` view lends
  // its web process: the app's two pages then share one instead of starting one each. Fails
  // when GTK or WebKit cannot.
  static std::expected<std::unique_ptr<WebWindow>, std::string> create(
      const WindowConfig& config, WebKitWebContext* context, WebWindowEvents events,
      WebKitWebView* related = nullptr);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Starts loading the app page (once; later calls do nothing).
  void load_page();
  // Loads the app page afresh, after its web process ended.
  void reload();
  // Once the page has loaded: pays what the first showing would (the page's first paint, the
  // window's creation) while nothing is on screen. Does nothing once the window was shown.
  void warm_up();
  void show();
  void hide();
  void focus();
  void move_to(int logical_x, int logical_y);
  void resize_to(int logical_width, int logical_height);
  // Runs a script that hands the page a bridge message (see page_receive_script); queued until
  // the page has finished loading, so nothing reaches a page without its bridge.
  void deliver(std::string script);

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  WebWindow(const WindowConfig& config, WebWindowEvents events);
  void evaluate(const std::string& script);
  // Sizes a window the user may not resize: the only size the window manager will allow.
  void fix_size(int logical_width, int logical_height);
  // Cuts a see-through window to its page's panel where nothing composites the screen.
  void update_shape();

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_shape_changed(gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  // Lets the page see the release of a key whose press hid the window (see on_key).
  void release_held_key();
  void end_warm_up();
  // Runs `body` in the page, then `then` once it has answered (never after the window is gone).
  void call_then(const char* body, std::function<void()> then);
  void move_view(GtkWidget* from, GtkWidget* to);

  WindowConfig config_;
  WebWindowEvents events_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GdkScreen* screen_ = nullptr;                 // watched for compositing coming and going
  int shaped_width_ = -1, shaped_height_ = -1;  // the size the shape was cut for; -1: none
  bool page_requested_ = false;
  PageOutbox<std::string> outbox_;  // scripts sent before the page could take them
  std::unique_ptr<FocusWatch> focus_watch_;
  GdkEvent* held_key_ = nullptr;         // the last key pressed in the page and not yet released
  bool warmed_up_ = false;               // warmed up, or warming up now: once per window
  GtkWidget* warm_offscreen_ = nullptr;  // holds the view while it warms up
  // The window's calls into its page that wait for an answer; cancelled when the window goes.
  GCancellable* calls_ = g_cancellable_new();
  std::unique_ptr<ShowTiming> timing_;  // the benchmark's record, when it asked for one
};

}  // namespace corvane::linux_pages
