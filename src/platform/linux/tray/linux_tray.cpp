#include "platform/linux/tray/linux_tray.hpp"

#include <utility>

namespace corvane::linux_tray {

DesktopTray::DesktopTray(GMainContext* context, std::vector<TrayItem> menu, DesktopTrayLook look,
                         DesktopTrayEvents events)
    : context_(context),
      menu_(std::move(menu)),
      look_(std::move(look)),
      events_(std::move(events)) {}

std::expected<std::unique_ptr<DesktopTray>, std::string> DesktopTray::create(
    GMainContext* context, std::vector<TrayItem> menu, DesktopTrayLook look,
    DesktopTrayEvents events) {
  std::unique_ptr<DesktopTray> self(
      new DesktopTray(context, std::move(menu), std::move(look), std::move(events)));
  // Every size the icon set has; one that does not decode is left out rather than failing the
  // tray, which still has the others (and the XEmbed image, checked below).
  std::vector<SniPixmap> pixmaps;
  for (const auto png : self->look_.icon_set_pngs) {
    if (auto pixmap = decode_sni_pixmap(png)) pixmaps.push_back(std::move(*pixmap));
  }
  DesktopTray* raw = self.get();
  auto item = StatusNotifierItem::create(
      context, StatusNotifierLook{self->look_.id, self->look_.title, std::move(pixmaps)},
      self->menu_,
      StatusNotifierEvents{
          .activate =
              [raw] {
                if (raw->events_.left_click) raw->events_.left_click();
              },
          .context_menu =
              [raw](int x, int y) {
                if (raw->events_.menu_requested) raw->events_.menu_requested(x, y, 0);
              },
          .menu_clicked = [raw](std::size_t index) { raw->chosen_in_host(index); },
          .registration = [raw](bool registered) { raw->registration_changed(registered); },
      });
  // No session bus (or it refused the export): the XEmbed icon is all there is.
  if (item) self->item_ = std::move(*item);
  // A watcher running now gets the item (its answer arrives from the loop, and the XEmbed icon
  // stands in only if it refuses); otherwise the icon docks at once, and a failure to make it
  // is the tray's failure, as it always was.
  if (!self->item_ || !self->item_->watcher_running()) {
    if (auto shown = self->show_xembed(); !shown) return std::unexpected(shown.error());
  }
  return self;
}

DesktopTray::~DesktopTray() = default;

std::expected<void, std::string> DesktopTray::show_xembed() {
  if (xembed_) return {};
  XembedTrayEvents events{
      .left_click =
          [this] {
            if (events_.left_click) events_.left_click();
          },
      .menu_requested =
          [this](int x, int y, unsigned long time) {
            if (events_.menu_requested) events_.menu_requested(x, y, time);
          },
      .hover =
          [this](bool inside, int x, int y) {
            if (events_.hover) events_.hover(inside, x, y);
          },
  };
  auto tray = XembedTray::create(context_, look_.xembed_png, look_.title, std::move(events));
  if (!tray) return std::unexpected(tray.error());
  xembed_ = std::move(*tray);
  return {};
}

void DesktopTray::registration_changed(bool registered) {
  if (registered) {
    if (!xembed_) return;
    // The pointer may rest on the icon that is going: its tooltip goes with it.
    if (events_.hover) events_.hover(false, 0, 0);
    xembed_.reset();
    return;
  }
  // Without a watcher the icon docks in the system tray again. Failing that, there is nothing
  // to tell anybody (tray errors are dropped); the next watcher change tries again.
  (void)show_xembed();
}

void DesktopTray::chosen_in_host(std::size_t index) {
  if (index >= menu_.size()) return;
  const TrayItem& entry = menu_[index];
  // A check item reports the state the choice asks for; the tick changes only when the
  // program sets it. Copies: the handler may end the program, and the entry with it.
  const std::string id = entry.id;
  const bool checked = entry.kind == TrayItem::Kind::Check ? !entry.checked : entry.checked;
  if (events_.menu_chosen) events_.menu_chosen(id, checked);
}

void DesktopTray::set_checked(const std::string& id, bool checked) {
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    TrayItem& entry = menu_[i];
    if (entry.kind != TrayItem::Kind::Check || entry.id != id) continue;
    if (entry.checked == checked) return;
    entry.checked = checked;
    notify_check(i);
    return;
  }
}

bool DesktopTray::checked(const std::string& id) const {
  for (const auto& entry : menu_) {
    if (entry.kind == TrayItem::Kind::Check && entry.id == id) return entry.checked;
  }
  return false;
}

void DesktopTray::notify_check(std::size_t index) {
  if (item_) item_->check_changed(index);
}

}  // namespace corvane::linux_tray
