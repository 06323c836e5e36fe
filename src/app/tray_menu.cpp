/*
 * Builds the tray menu and the callbacks behind it, which meet through the id strings: an entry
 * whose id has no branch in menu_chosen does nothing when chosen.
 */
#include "app/tray_menu.hpp"

#include <memory>
#include <utility>

namespace corvane {

std::vector<TrayItem> tray_menu_items(bool paused) {
  using Kind = TrayItem::Kind;
  return {
      TrayItem{Kind::Item, std::string(kTrayOpenId), "직접 입력해서 고치기"},
      TrayItem{Kind::Item, std::string(kTraySettingsId), "설정…"},
      TrayItem{Kind::Check, std::string(kTrayPauseId), "일시정지", paused},
      TrayItem{Kind::Separator, "", ""},
      TrayItem{Kind::Item, std::string(kTrayQuitId), "종료"},
  };
}

TrayCallbacks make_tray_callbacks(TrayActions actions) {
  // Both callbacks share this one copy, so they outlive the caller's TrayActions. All four actions
  // must be set, since calling an empty std::function throws.
  auto shared = std::make_shared<TrayActions>(std::move(actions));
  TrayCallbacks callbacks;
  // The check state arrives already toggled by the user's choice; the shell passes false when
  // it cannot read it.
  callbacks.menu_chosen = [shared](const std::string& id, bool checked) {
    if (id == kTrayOpenId) {
      shared->open_popup_for_typing();
    } else if (id == kTraySettingsId) {
      shared->show_settings();
    } else if (id == kTrayPauseId) {
      // A tick arrives as true and pauses; clearing it arrives as false and resumes.
      shared->set_shortcut_paused(checked);
    } else if (id == kTrayQuitId) {
      shared->quit();
    }
  };
  callbacks.left_click = [shared] { shared->open_popup_for_typing(); };
  return callbacks;
}

}  // namespace corvane
