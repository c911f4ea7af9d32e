#!/usr/bin/python3
"""A tray host on the session bus (a StatusNotifierWatcher, as desktop panels provide) that starts
the program, reads its tray menu back over D-Bus, clicks items the way a panel does and checks
what happens. With "released", the program starts hidden and its page is released before the
menu is used: "Show Brindlemoor" must bring the window back with a page made again.
Usage: tray_host.py <program> <data root> [released]; exits 1 on the first failed check."""
import os
import signal
import subprocess
import sys
import time

from gi.repository import Gio, GLib

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
items = []  # (bus name, object path)
failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok: " if ok else "FAIL: ") + name + ("" if ok else f" ({detail})"), flush=True)
    if not ok:
        failures += 1


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        items.append((sender, service if service.startswith("/") else "/StatusNotifierItem"))
        conn.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                         "StatusNotifierItemRegistered", GLib.Variant("(s)", (sender + service,)))
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    return {
        "RegisteredStatusNotifierItems": GLib.Variant("as", [n + p for n, p in items]),
        "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
        "ProtocolVersion": GLib.Variant("i", 0),
    }[prop]


node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
owned = []
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda *_: owned.append(True), None)


def pump(seconds, until=lambda: False):
    deadline = time.monotonic() + seconds
    ctx = loop.get_context()
    while time.monotonic() < deadline and not until():
        ctx.iteration(False)
        time.sleep(0.01)
    return until()


def call(name, path, iface, method, args, reply):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def prop(name, path, iface, key):
    return call(name, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (iface, key)), "(v)")[0]


def menu_items(name, menu_path):
    """The menu's items as (id, label, enabled, visible, is separator), top to bottom."""
    _, layout = call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    out = []
    for child in layout[2]:
        cid, props, _ = child
        out.append((cid, props.get("label", ""), props.get("enabled", True),
                    props.get("visible", True), props.get("type", "") == "separator"))
    return out


def click(name, menu_path, item_id):
    call(name, menu_path, "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)), "()")


def log_text(data_root):
    logs = os.path.join(data_root, "Brindlemoor", "logs")
    return "".join(open(os.path.join(logs, f), encoding="utf-8").read()
                   for f in os.listdir(logs)) if os.path.isdir(logs) else ""


def show_program_output(data_root, proc, launched):
    """What the program said, so a failure in a run elsewhere can be told apart from a slow one.
    The lines start with "  | ", which the test summary shows under the failure."""
    state = "running" if proc.poll() is None else f"ended with status {proc.returncode}"
    print(f"  | the program, launched at {launched}, is {state}; its log and standard error:",
          flush=True)
    errors = open(os.path.join(data_root, "stderr.txt"), encoding="utf-8", errors="replace").read()
    for line in (log_text(data_root) + errors).splitlines()[-30:]:
        print("  | " + line, flush=True)


def web_processes(proc):
    """The names of the program's WebKit child processes."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
            if int(text[text.rindex(")") + 2:].split()[1]) == proc.pid:
                name = text[text.index("(") + 1:text.rindex(")")]
                if name.startswith("WebKit"):
                    found.append(name)
        except (OSError, ValueError):
            continue
    return found


def map_state():
    info = subprocess.run(["xwininfo", "-name", "Brindlemoor - Vault Application"],
                          capture_output=True, text=True, timeout=10).stdout
    states = [line.split(":", 1)[1].strip() for line in info.splitlines()
              if line.strip().startswith("Map State:")]
    return states[0] if states else None


def show_after_release(data_root, proc, name, menu_path):
    """The page of the hidden window is released; the tray's menu works on and its "Show
    Brindlemoor" makes the page again."""
    released = pump(60, lambda: "[window] page released" in log_text(data_root))
    check("the hidden window's page is released", released)
    check("its web processes end", pump(30, lambda: not web_processes(proc)), web_processes(proc))
    labels = [label for _, label, _, visible, _ in menu_items(name, menu_path) if visible]
    check("the menu is read as before", labels[:1] == ["Show Brindlemoor"], labels)
    show_id = [cid for cid, label, *_ in menu_items(name, menu_path)
               if label == "Show Brindlemoor"][0]
    click(name, menu_path, show_id)
    check("Show Brindlemoor shows the window", pump(30, lambda: map_state() == "IsViewable"),
          map_state())
    check("the page is made again",
          pump(30, lambda: "[window] page opened again" in log_text(data_root)))
    check("with a web process of its own",
          pump(60, lambda: "WebKitWebProces" in web_processes(proc)), web_processes(proc))


def main():
    program, data_root = sys.argv[1], sys.argv[2]
    released = sys.argv[3:] == ["released"]
    # The program looks for a host when its tray starts: be one before it does.
    check("the tray host owns its name", pump(30, lambda: bool(owned)))
    env = dict(os.environ, LOCALAPPDATA=data_root)
    arguments = [program]
    if released:
        env["BRINDLEMOOR_RELEASE_VIEW_AFTER_MS"] = "500"
        arguments.append("--hidden")
    errors = open(os.path.join(data_root, "stderr.txt"), "wb")
    launched = time.strftime("%Y/%m/%d %H:%M:%S")
    proc = subprocess.Popen(arguments, env=env, stdout=subprocess.DEVNULL, stderr=errors)
    try:
        check("the tray icon registers with the host", pump(60, lambda: bool(items)),
              "nothing registered within 60 s")
        if not items:
            show_program_output(data_root, proc, launched)
            return
        name, path = items[0]
        iface = "org.kde.StatusNotifierItem"
        menu_path = prop(name, path, iface, "Menu")
        # The slots are filled by the first refresh, just after the menu is built.
        pump(60, lambda: len(menu_items(name, menu_path)) >= 10)
        if released:
            show_after_release(data_root, proc, name, menu_path)
            return
        shown = [(label, enabled, visible, sep) for _, label, enabled, visible, sep in
                 menu_items(name, menu_path) if visible]
        expected = [("Show Brindlemoor", True, True, False), ("", True, True, True),
                    ("Recent Clips:", False, True, False), ("", True, True, True),
                    ("Quit", True, True, False)]
        check("an empty vault shows Show, a greyed heading and Quit", shown == expected, shown)
        check("the tooltip is the product's",
              prop(name, path, iface, "Title") == "Brindlemoor Clipboard Manager",
              prop(name, path, iface, "Title"))
        icon_name = prop(name, path, iface, "IconName")
        theme_path = prop(name, path, iface, "IconThemePath")
        check("the icon comes from the program's own images",
              icon_name == "brindlemoor-tray" and os.path.isfile(
                  os.path.join(theme_path, "hicolor", "32x32", "apps", "brindlemoor-tray.png")),
              (icon_name, theme_path))

        quit_id = [cid for cid, label, *_ in menu_items(name, menu_path) if label == "Quit"][0]
        click(name, menu_path, quit_id)
        line = "[system] Tray exited safely without shutting down the core container"
        check("Quit logs the tray-exit line", pump(30, lambda: line in log_text(data_root)))
        check("Quit leaves the program running", proc.poll() is None)
    finally:
        # A program that ended early would pass the check below without a signal.
        check("the program runs until it is asked to end", proc.poll() is None, proc.returncode)
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(60)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = -1
        check("the program ends with status 0 on SIGTERM", status == 0, status)


main()
sys.exit(1 if failures else 0)
