#!/usr/bin/python3
# Parses links with WebKitGTK's URL (the engine of the program's window) and prints one JSON line
# per link: null when it does not parse, otherwise [href, host]. Links come as JSON lines on
# standard input. Needs a display: run under xvfb-run. Loads no page from anywhere.
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

links = [json.loads(line) for line in sys.stdin if line.strip()]
script = (
    "JSON.stringify(" + json.dumps(links) + ".map(s => {"
    " try { const u = new URL(s); return [u.href, u.host]; } catch (e) { return null; } }))"
)
result = {}


def evaluated(view, task):
    try:
        result["value"] = view.evaluate_javascript_finish(task).to_string()
    except GLib.Error as error:
        result["error"] = error.message
    Gtk.main_quit()


def loaded(view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        view.evaluate_javascript(script, -1, None, None, None, evaluated)


view = WebKit2.WebView()
view.connect("load-changed", loaded)
view.load_html("<!doctype html><title>url</title>", None)
Gtk.main()
if "error" in result:
    sys.exit("webkit: " + result["error"])
for answer in json.loads(result["value"]):
    print(json.dumps(answer, ensure_ascii=False))
