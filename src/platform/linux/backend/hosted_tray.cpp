#include "platform/linux/backend/hosted_tray.hpp"

#include <nlohmann/json.hpp>

#include "core/app_identity.hpp"
#include "platform/linux/base/embedded_icons.hpp"

namespace corvane::linux_backend {

using linux_base::tray_png;
using linux_base::window_icon_pngs;
using linux_host_protocol::decode_payload;
using linux_host_protocol::flag_field;
using linux_host_protocol::HostOp;
using linux_host_protocol::text_field;

namespace {

// How long the pointer rests on the tray icon before the tooltip shows, as GTK's tooltips do.
constexpr guint kTooltipDelayMs = 500;

std::string kind_name(TrayItem::Kind kind) {
  switch (kind) {
    case TrayItem::Kind::Check: return "check";
    case TrayItem::Kind::Separator: return "separator";
    case TrayItem::Kind::Item: break;
  }
  return "item";
}

}  // namespace

HostedTray::HostedTray(TrayCallbacks callbacks, Send send)
    : callbacks_(std::move(callbacks)), send_(std::move(send)) {}

std::expected<std::unique_ptr<HostedTray>, std::string> HostedTray::create(
    const std::vector<TrayItem>& menu, TrayCallbacks callbacks, Send send) {
  std::unique_ptr<HostedTray> self(new HostedTray(std::move(callbacks), std::move(send)));
  HostedTray* raw = self.get();
  linux_tray::DesktopTrayEvents events{
      .left_click =
          [raw] {
            raw->hover(false, 0, 0);
            if (raw->callbacks_.left_click) raw->callbacks_.left_click();
          },
      .menu_chosen =
          [raw](const std::string& id, bool checked) {
            if (raw->callbacks_.menu_chosen) raw->callbacks_.menu_chosen(id, checked);
          },
      .menu_requested = [raw](int x, int y, unsigned long time) { raw->request_menu(x, y, time); },
      .hover = [raw](bool inside, int x, int y) { raw->hover(inside, x, y); },
  };
  auto tray = linux_tray::DesktopTray::create(
      g_main_context_default(), menu,
      {std::string(kAppIdentifier), std::string(kProductName), tray_png(), window_icon_pngs()},
      std::move(events));
  if (!tray) return std::unexpected(tray.error());
  self->tray_ = std::move(*tray);
  return self;
}

HostedTray::~HostedTray() {
  if (tooltip_timer_ != 0) g_source_remove(tooltip_timer_);
}

void HostedTray::set_checked(const std::string& id, bool checked) {
  // The tray holds the one list both menus read (the page host's, built afresh each time it is
  // shown, and the exported one), so a restarted page host shows the tick too.
  tray_->set_checked(id, checked);
}

void HostedTray::menu_chosen(const std::string& frame_payload) {
  // For an entry of the menu we sent; anything else is not acted on. The tick is the
  // application's to set: the choice is only reported.
  const auto payload = decode_payload(frame_payload);
  if (!payload || !callbacks_.menu_chosen) return;
  const auto id = text_field(*payload, "id");
  const auto checked = flag_field(*payload, "checked");
  if (!id || !checked) return;
  bool known = false;
  for (const auto& item : tray_->menu())
    known = known || (item.kind != TrayItem::Kind::Separator && item.id == *id);
  if (known) callbacks_.menu_chosen(*id, *checked);
}

void HostedTray::request_menu(int root_x, int root_y, unsigned long time) {
  hover(false, 0, 0);
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : tray_->menu()) {
    nlohmann::json entry{{"kind", kind_name(item.kind)}, {"id", item.id}, {"text", item.text}};
    if (item.kind == TrayItem::Kind::Check) entry["checked"] = item.checked;
    items.push_back(std::move(entry));
  }
  const nlohmann::json request{
      {"x", root_x}, {"y", root_y}, {"time", time}, {"items", std::move(items)}};
  send_(HostOp::ShowMenu, request.dump());
}

void HostedTray::hover(bool inside, int root_x, int root_y) {
  if (tooltip_timer_ != 0) {
    g_source_remove(tooltip_timer_);
    tooltip_timer_ = 0;
  }
  if (!inside) {
    send_(HostOp::HideTooltip, {});
    return;
  }
  hover_at_ = {root_x, root_y};
  tooltip_timer_ = g_timeout_add(kTooltipDelayMs, &HostedTray::show_tooltip_now, this);
}

gboolean HostedTray::show_tooltip_now(gpointer self_pointer) {
  auto* self = static_cast<HostedTray*>(self_pointer);
  self->tooltip_timer_ = 0;
  self->send_(HostOp::ShowTooltip,
              nlohmann::json{{"x", self->hover_at_.first}, {"y", self->hover_at_.second}}.dump());
  return G_SOURCE_REMOVE;
}

}  // namespace corvane::linux_backend
