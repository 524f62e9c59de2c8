#!/usr/bin/python3
"""A stand-in for the desktop's org.freedesktop.ScreenSaver on a test session bus.

Serves Inhibit/UnInhibit at the object path given as the first argument and
records every call. Tests read the record and make the next Inhibit calls
fail through the com.morrowfen.halviotest.Recorder interface on the same path.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.ScreenSaver"
RECORDER = "com.morrowfen.halviotest.Recorder"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.calls = []
        self.refusals = 0
        self.next_cookie = 100

    @dbus.service.method(SERVICE, in_signature="ss", out_signature="u")
    def Inhibit(self, application, reason):
        self.calls.append("Inhibit %s|%s" % (application, reason))
        if self.refusals > 0:
            self.refusals -= 1
            raise dbus.exceptions.DBusException("refused for the test", name="org.freedesktop.DBus.Error.AccessDenied")
        self.next_cookie += 1
        return dbus.UInt32(self.next_cookie)

    @dbus.service.method(SERVICE, in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.calls.append("UnInhibit %d" % cookie)

    @dbus.service.method(RECORDER, in_signature="", out_signature="as")
    def Calls(self):
        return self.calls

    @dbus.service.method(RECORDER, in_signature="u", out_signature="")
    def Refuse(self, count):
        self.refusals = int(count)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    saver = ScreenSaver(bus, sys.argv[1] if len(sys.argv) > 1 else "/ScreenSaver")
    # Claim the name last, so a test that sees it can call at once.
    name = dbus.service.BusName(SERVICE, bus)
    GLib.MainLoop().run()
    del name, saver


if __name__ == "__main__":
    main()
