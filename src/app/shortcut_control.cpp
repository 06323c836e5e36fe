#include "app/shortcut_control.hpp"

#include <utility>

#include "core/settings_store.hpp"

namespace corvane {

Shortcut default_shortcut() {
  return Shortcut{.shift = true, .control = true, .alt = false, .super = false, .code = "Space"};
}

Shortcut ShortcutControl::load_shortcut() const {
  auto store = store_();
  if (!store || !*store) return default_shortcut();
  const SettingsStore::Value stored = (*store)->get(kShortcutKey);
  if (!stored.exists || !stored.value.is_string()) return default_shortcut();
  auto parsed = parse_accelerator(stored.value.get_ref<const std::string&>());
  return parsed ? std::move(*parsed) : default_shortcut();
}

std::expected<std::string, std::string> ShortcutControl::set_shortcut(
    std::string_view accelerator) {
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return std::unexpected(std::string(kShortcutUnusableMessage));
  const Shortcut& shortcut = *parsed;
  if (!shortcut.control && !shortcut.alt && !shortcut.super) {
    return std::unexpected(std::string(kShortcutNeedsModifierMessage));
  }
  if (auto cleared = service_.unregister_all(); !cleared) {
    return std::unexpected(std::move(cleared.error()));
  }
  // Registered even while suppressed: that is how the system says whether the combination is
  // free. It is let go again at once, and registered for good when the pause or hold ends.
  if (!service_.register_shortcut(shortcut)) {
    // Nothing was stored, so load_shortcut still gives the one from before this call.
    if (!suppressed()) (void)service_.register_shortcut(load_shortcut());
    return std::unexpected(std::string(kShortcutTakenMessage));
  }
  if (suppressed()) {
    if (auto cleared = service_.unregister_all(); !cleared) {
      return std::unexpected(std::move(cleared.error()));
    }
  }
  std::string canonical = format_accelerator(shortcut);
  auto store = store_();
  if (!store) return std::unexpected(std::move(store.error()));
  if (auto set = (*store)->set(kShortcutKey, canonical); !set) {
    return std::unexpected(std::move(set.error()));
  }
  // Written at once: the shortcut must survive a crash right after the user changed it.
  if (auto saved = (*store)->save(); !saved) return std::unexpected(std::move(saved.error()));
  return canonical;
}

std::expected<std::string, std::string> ShortcutControl::reset_shortcut() {
  return set_shortcut(kDefaultAccelerator);
}

std::expected<void, std::string> ShortcutControl::set_shortcut_paused(bool paused) {
  paused_ = paused;
  return apply();
}

std::expected<void, std::string> ShortcutControl::hold_for_recording(bool held) {
  held_ = held;
  return apply();
}

std::expected<void, std::string> ShortcutControl::apply() {
  if (auto cleared = service_.unregister_all(); !cleared) {
    return std::unexpected(std::move(cleared.error()));
  }
  if (suppressed()) return {};
  return service_.register_shortcut(load_shortcut());
}

void ShortcutControl::register_shortcut_at_start() {
  auto registered = service_.register_shortcut(load_shortcut());
  if (!registered) {
    write_error_line_("failed to register global shortcut: " + registered.error() + "\n");
  }
}

}  // namespace corvane
