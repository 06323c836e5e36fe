#include "platform/linux/shell/x11_shortcut_service.hpp"

#include <utility>

#include <X11/XKBlib.h>
#include <gdk/gdkx.h>

#include "platform/linux/shell/x11_key_codes.hpp"

namespace corvane::linux_shell {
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

X11ShortcutService::X11ShortcutService(GdkDisplay* gdk_display, Display* display)
    : gdk_display_(gdk_display), display_(display), root_(DefaultRootWindow(display)) {}

std::expected<std::unique_ptr<X11ShortcutService>, std::string> X11ShortcutService::create() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) {
    return std::unexpected("the global shortcut needs an X11 display");
  }
  Display* display = gdk_x11_display_get_xdisplay(gdk_display);
  std::unique_ptr<X11ShortcutService> self(new X11ShortcutService(gdk_display, display));
  // Held keys then repeat as presses alone, without the fake release between them, so one
  // physical press is one Pressed however long it is held.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  gdk_window_add_filter(nullptr, &X11ShortcutService::filter, self.get());
  return self;
}

X11ShortcutService::~X11ShortcutService() {
  stop_watching();
  gdk_window_remove_filter(nullptr, &X11ShortcutService::filter, this);
  (void)unregister_all();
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

  // A combination another client holds fails with BadAccess; the trap keeps that error from
  // GDK's default handler (which would print it, or abort) and reports it to us after a sync.
  gdk_x11_display_error_trap_push(gdk_display_);
  for (const unsigned int lock : lock_variants()) {
    XGrabKey(display_, keycode, modifiers | lock, root_, False, GrabModeAsync, GrabModeAsync);
  }
  const int error = gdk_x11_display_error_trap_pop(gdk_display_);
  if (error != 0) {
    // Release whichever of the variants did go through, so a refusal leaves nothing behind.
    ungrab(keycode, modifiers);
    if (error == BadAccess) {
      return std::unexpected("the key combination is already grabbed by another X client");
    }
    return std::unexpected("the X server refused the key grab (error " + std::to_string(error) +
                           ")");
  }
  // Several registrations add up like RegisterHotKey's; only the last is remembered, and the
  // application keeps one at a time.
  grab_ = Grab{keycode, modifiers};
  held_ = false;
  stop_watching();
  return {};
}

void X11ShortcutService::ungrab(KeyCode keycode, unsigned int modifiers) {
  gdk_x11_display_error_trap_push(gdk_display_);
  for (const unsigned int lock : lock_variants()) {
    XUngrabKey(display_, keycode, modifiers | lock, root_);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display_);
  XFlush(display_);
}

std::expected<void, std::string> X11ShortcutService::unregister_all() {
  if (grab_) ungrab(grab_->keycode, grab_->modifiers);
  grab_.reset();
  held_ = false;
  stop_watching();
  return {};
}

void X11ShortcutService::set_handler(std::function<void(ShortcutState)> handler) {
  handler_ = std::move(handler);
}

GdkFilterReturn X11ShortcutService::filter(GdkXEvent* xevent_pointer, GdkEvent*,
                                           gpointer self_pointer) {
  auto* self = static_cast<X11ShortcutService*>(self_pointer);
  const auto* xevent = static_cast<const XEvent*>(xevent_pointer);
  if (!self->grab_ || (xevent->type != KeyPress && xevent->type != KeyRelease)) {
    return GDK_FILTER_CONTINUE;
  }
  const XKeyEvent& key = xevent->xkey;
  if (key.window != self->root_ || key.keycode != self->grab_->keycode) return GDK_FILTER_CONTINUE;
  if (xevent->type == KeyPress) {
    // Every press that matches the grab activates it again, auto-repeats included.
    self->release_keyboard(key.time);
    if (self->held_) return GDK_FILTER_REMOVE;   // auto-repeat of the press we reported
    self->held_ = true;
    self->watch_for_release(static_cast<KeyCode>(key.keycode));
    if (self->handler_) self->handler_(ShortcutState::Pressed);
  } else {
    // The release may come with different modifiers (they are often let go first), so it is
    // matched by key alone.
    if (!self->held_) return GDK_FILTER_REMOVE;
    self->held_ = false;
    self->stop_watching();
    if (self->handler_) self->handler_(ShortcutState::Released);
  }
  return GDK_FILTER_REMOVE;
}

void X11ShortcutService::release_keyboard(Time time) {
  XUngrabKeyboard(display_, time);
  XFlush(display_);
}

void X11ShortcutService::watch_for_release(KeyCode keycode) {
  stop_watching();
  held_keycode_ = keycode;
  // 20 ms is well under a key's auto-repeat delay and costs one round trip per tick while held.
  release_watch_ = g_timeout_add(20, &X11ShortcutService::poll_release, this);
}

void X11ShortcutService::stop_watching() {
  if (release_watch_ != 0) g_source_remove(release_watch_);
  release_watch_ = 0;
}

gboolean X11ShortcutService::poll_release(gpointer self_pointer) {
  auto* self = static_cast<X11ShortcutService*>(self_pointer);
  char keys[32] = {};
  XQueryKeymap(self->display_, keys);
  const KeyCode code = self->held_keycode_;
  if ((keys[code / 8] & (1 << (code % 8))) != 0) return G_SOURCE_CONTINUE;
  self->release_watch_ = 0;
  if (self->held_) {
    self->held_ = false;
    if (self->handler_) self->handler_(ShortcutState::Released);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace corvane::linux_shell
