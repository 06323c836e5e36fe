"""A StatusNotifierWatcher as a desktop's panel runs one (KDE Plasma's, the AppIndicator
extension's): it takes org.kde.StatusNotifierWatcher on the session bus and accepts items. Prints
"ready" once it holds the name, then "registered <service> <sender>" for each item, flushed, so
the test reading its output sees exactly what a host would be told. Runs until terminated."""
from __future__ import annotations

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
</node>"""


def main() -> int:
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    interface = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    items: list[str] = []

    def method_call(conn, sender, path, iface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            items.append(service)
            print(f"registered {service} {sender}", flush=True)
            invocation.return_value(None)
            conn.emit_signal(
                None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,))
            )
        else:
            invocation.return_value(None)

    def get_property(conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    connection.register_object("/StatusNotifierWatcher", interface, method_call, get_property, None)
    Gio.bus_own_name_on_connection(
        connection,
        "org.kde.StatusNotifierWatcher",
        Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
        lambda *_: print("ready", flush=True),
        lambda *_: (print("lost", flush=True), loop.quit()),
    )
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
