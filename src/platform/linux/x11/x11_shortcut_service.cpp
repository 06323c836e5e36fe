#include "platform/linux/x11/x11_shortcut_service.hpp"

#include <utility>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/linux/x11/x11_key_codes.hpp"

namespace corvane::x11 {
namespace {

// The modifier bit the server's modifier map gives to keysym's key (Num_Lock), or 0.
unsigned int modifier_mask_of(Display* display, KeySym keysym) {
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  unsigned int mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
        mask = 1u << modifier;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

X11ShortcutService::X11ShortcutService(std::unique_ptr<XConnection> connection,
                                       GMainContext* context)
    : connection_(std::move(connection)),
      display_(connection_->display()),
      root_(connection_->root()),
      context_(g_main_context_ref(context)) {}

std::expected<std::unique_ptr<X11ShortcutService>, std::string> X11ShortcutService::create(
    GMainContext* context, const char* display_name) {
  auto connection = XConnection::open(display_name);
  if (!connection) return std::unexpected(connection.error());
  if (context == nullptr) context = g_main_context_default();
  std::unique_ptr<X11ShortcutService> self(new X11ShortcutService(std::move(*connection), context));
  // Held keys then repeat as presses alone, without the fake release between them, so one
  // physical press is one Pressed however long it is held.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(self->display_, True, &supported);

  X11ShortcutService* raw = self.get();
  self->events_ = std::make_unique<XEventSource>(self->display_, context, "corvane X11 shortcut",
                                                 [raw](const XEvent& event) {
                                                   raw->handle(event);
                                                   return true;
                                                 });
  return self;
}

X11ShortcutService::~X11ShortcutService() {
  events_.reset();
  (void)unregister_all();
  g_main_context_unref(context_);
}

std::vector<unsigned int> X11ShortcutService::lock_variants() const {
  const unsigned int num_lock = modifier_mask_of(display_, XK_Num_Lock);
  std::vector<unsigned int> variants{0, LockMask};
  if (num_lock != 0 && num_lock != LockMask) {
    variants.push_back(num_lock);
    variants.push_back(num_lock | LockMask);
  }
  return variants;
}

std::expected<void, std::string> X11ShortcutService::register_shortcut(const Shortcut& shortcut) {
  const auto keysym = keysym_for_code(shortcut.code);
  if (!keysym) return std::unexpected("the key " + shortcut.code + " cannot be grabbed on X11");
  const KeyCode keycode = XKeysymToKeycode(display_, *keysym);
  if (keycode == 0) return std::unexpected("the key " + shortcut.code + " is not on this keyboard");
  unsigned int modifiers = 0;
  if (shortcut.shift) modifiers |= ShiftMask;
  if (shortcut.control) modifiers |= ControlMask;
  if (shortcut.alt) modifiers |= Mod1Mask;
  if (shortcut.super) modifiers |= Mod4Mask;

  (void)connection_->sync_and_take_error();  // an earlier request's error is not this grab's
  for (const unsigned int lock : lock_variants()) {
    XGrabKey(display_, keycode, modifiers | lock, root_, False, GrabModeAsync, GrabModeAsync);
  }
  // The connection keeps the error to itself (nothing printed, nothing aborted). With a keycode
  // the server knows, on our own root window, the one error a grab can meet is BadAccess: another
  // client holds the combination.
  if (connection_->sync_and_take_error()) {
    // Release whichever of the variants did go through, so a refusal leaves nothing behind.
    ungrab(keycode, modifiers);
    return std::unexpected("the key combination is already grabbed by another X client");
  }
  // Several registrations add up like RegisterHotKey's; only the last is remembered, and the
  // application keeps one at a time.
  grab_ = Grab{keycode, modifiers};
  stop_watching();
  return {};
}

void X11ShortcutService::ungrab(KeyCode keycode, unsigned int modifiers) {
  for (const unsigned int lock : lock_variants()) {
    XUngrabKey(display_, keycode, modifiers | lock, root_);
  }
  (void)connection_->sync_and_take_error();  // ungrabbing what was not ours is no failure
}

std::expected<void, std::string> X11ShortcutService::unregister_all() {
  if (grab_) ungrab(grab_->keycode, grab_->modifiers);
  grab_.reset();
  stop_watching();
  return {};
}

void X11ShortcutService::set_handler(std::function<void(ShortcutState)> handler) {
  handler_ = std::move(handler);
}

void X11ShortcutService::handle(const XEvent& event) {
  if (event.type == MappingNotify) {
    // Keeps Xlib's keysym-to-keycode table current for the next registration.
    XMappingEvent mapping = event.xmapping;
    XRefreshKeyboardMapping(&mapping);
    return;
  }
  if (!grab_ || (event.type != KeyPress && event.type != KeyRelease)) return;
  const XKeyEvent& key = event.xkey;
  if (key.window != root_ || key.keycode != grab_->keycode) return;
  if (event.type == KeyPress) {
    // Every press that matches the grab activates it again, auto-repeats included.
    release_keyboard(key.time);
    if (release_watch_ != nullptr) return;  // auto-repeat of the press we reported
    watch_for_release();
    if (handler_) handler_(ShortcutState::Pressed);
  } else {
    // The release may come with different modifiers (they are often let go first), so it is
    // matched by key alone.
    if (release_watch_ == nullptr) return;
    stop_watching();
    if (handler_) handler_(ShortcutState::Released);
  }
}

void X11ShortcutService::release_keyboard(Time time) {
  XUngrabKeyboard(display_, time);
  XFlush(display_);
}

void X11ShortcutService::watch_for_release() {
  // 20 ms is well under a key's auto-repeat delay and costs one round trip per tick while held.
  release_watch_ = g_timeout_source_new(20);
  g_source_set_callback(release_watch_, &X11ShortcutService::poll_release, this, nullptr);
  g_source_attach(release_watch_, context_);
}

void X11ShortcutService::stop_watching() {
  if (release_watch_ == nullptr) return;
  g_source_destroy(release_watch_);
  g_source_unref(release_watch_);
  release_watch_ = nullptr;
}

gboolean X11ShortcutService::poll_release(gpointer self_pointer) {
  auto* self = static_cast<X11ShortcutService*>(self_pointer);
  char keys[32] = {};
  XQueryKeymap(self->display_, keys);
  // Watching implies a grab: registering and unregistering both stop the watch.
  const KeyCode code = self->grab_->keycode;
  if ((keys[code / 8] & (1 << (code % 8))) != 0) return G_SOURCE_CONTINUE;
  self->stop_watching();
  if (self->handler_) self->handler_(ShortcutState::Released);
  return G_SOURCE_REMOVE;
}

}  // namespace corvane::x11
