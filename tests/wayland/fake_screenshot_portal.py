#!/usr/bin/python3
"""A stand-in for the Screenshot interface of xdg-desktop-portal, on the session
bus it is started on, for the capture tests of desktops without screencopy.

Each Screenshot call answers like the portal: it returns the request's object
path and then sends Response on it, with response FAKE_PORTAL_RESPONSE (0 by
default) and the URI of a new PNG of WIDTHxHEIGHT pixels in FOLDER whose pixel
(x, y) is red x, green y, blue x + y (mod 256).

    fake_screenshot_portal.py FOLDER WIDTH HEIGHT
"""
import os
import struct
import sys
import zlib

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

FOLDER, WIDTH, HEIGHT = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
RESPONSE = int(os.environ.get("FAKE_PORTAL_RESPONSE", "0"))


def write_png(path):
    rows = b"".join(
        b"\x00" + bytes(v for x in range(WIDTH) for v in (x & 255, y & 255, (x + y) & 255)) for y in range(HEIGHT))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    shots = 0

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != "org.freedesktop.portal.Screenshot" or name != "version":
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.UInt32(2)

    @dbus.service.method("org.freedesktop.portal.Screenshot", in_signature="sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Screenshot(self, parent, options, sender):
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"),
                                                                  options["handle_token"])
        request = Request(self.connection, path)
        Portal.shots += 1
        picture = os.path.join(FOLDER, "shot%d.png" % Portal.shots)
        write_png(picture)

        def answer():
            request.Response(dbus.UInt32(RESPONSE), {"uri": dbus.String("file://" + picture, variant_level=1)})
            request.remove_from_connection()
            return False

        GLib.timeout_add(20, answer)
        return dbus.ObjectPath(path)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
