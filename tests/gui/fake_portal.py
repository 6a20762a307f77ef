#!/usr/bin/env python3
"""A stand-in for the desktop portal's FileChooser on a private session bus.

Answers every OpenFile with the paths given on the command line, as file://
addresses, and appends the options of each call as one JSON line to the file
named by FAKE_PORTAL_LOG. Usage: fake_portal.py PATH...
"""
import json
import os
import sys
import urllib.parse

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
CHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Chooser(dbus.service.Object):
    def __init__(self, bus, answer):
        super().__init__(bus, PATH)
        self.bus = bus
        self.answer = answer
        self.requests = []

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == CHOOSER and name == "version":
            return dbus.UInt32(3, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        token = str(options.get("handle_token", "t"))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        with open(os.environ["FAKE_PORTAL_LOG"], "a") as log:
            log.write(json.dumps({"title": str(title), "parent": str(parent),
                                  "options": {k: (bool(v) if isinstance(v, dbus.Boolean) else str(v))
                                              for k, v in options.items()}}) + "\n")
        request = Request(self.bus, path)
        self.requests.append(request)
        uris = dbus.Array(["file://" + urllib.parse.quote(p) for p in self.answer], signature="s")
        # After the reply: the caller listens on the request's path by then.
        GLib.timeout_add(200, lambda: request.Response(dbus.UInt32(0), {"uris": uris}) and False)
        return dbus.ObjectPath(path)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    keep = dbus.service.BusName(PORTAL, bus)  # noqa: F841 (held while running)
    chooser = Chooser(bus, sys.argv[1:])  # noqa: F841
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
