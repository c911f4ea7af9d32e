"""WebKit's floor for window_weight.py: a frameless GTK window of the program's size with one web
view made as the program makes its own (a private web context, the document-viewer cache model,
no GPU compositing, the same toolkit settings), loading a static page from a file. Prints
"view <monotonic seconds>" once the view is made and loading; runs until SIGTERM.
Usage: window_floor.py TITLE PAGE_FILE"""
import os
import signal
import sys
import time

# As the program sets them before the toolkit starts (see gtk_desktop.cpp).
os.environ.setdefault("GDK_GL", "disable")
os.environ.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
os.environ.setdefault("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null")
os.environ.setdefault("Malloc", "1")

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def main():
    title, page = sys.argv[1], sys.argv[2]
    window = Gtk.Window(title=title)
    window.set_default_size(960, 680)
    window.set_decorated(False)
    visual = window.get_screen().get_rgba_visual()
    if visual is not None:
        window.set_visual(visual)
    window.set_app_paintable(True)
    context = WebKit2.WebContext.new_ephemeral()
    context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
    settings = WebKit2.Settings(hardware_acceleration_policy=WebKit2.HardwareAccelerationPolicy.NEVER)
    view = WebKit2.WebView(web_context=context, settings=settings)
    window.add(view)
    view.load_uri("file://" + page)
    print(f"view {time.monotonic()}", flush=True)
    window.show_all()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
