#!/usr/bin/python3
"""umockdev's fake sysfs with one laptop backlight, and a stand-in for logind's
session object on the system bus that sets it, for running a command over.

Run under umockdev-wrapper (which preloads umockdev for the command):
    umockdev-wrapper /usr/bin/python3 fake-logind-backlight.py BRIGHTNESS MAX COMMAND...
org.freedesktop.login1.Session.SetBrightness at /org/freedesktop/login1/session/auto
writes the testbed's file and is recorded; com.morrowfen.halviotest.Recorder.Calls
returns the record. Lines on standard input change the backlight as a hotkey
handled by the firmware would (the value, then the kernel's "change" uevent):
    set VALUE
"""
import subprocess
import sys

import dbus
import dbus.service
import gi
from dbus.mainloop.glib import DBusGMainLoop

gi.require_version("UMockdev", "1.0")
from gi.repository import GLib, UMockdev  # noqa: E402

SESSION = "org.freedesktop.login1.Session"
RECORDER = "com.morrowfen.halviotest.Recorder"


class Session(dbus.service.Object):
    def __init__(self, bus, testbed, device):
        super().__init__(bus, "/org/freedesktop/login1/session/auto")
        self.testbed = testbed
        self.device = device
        self.calls = []

    @dbus.service.method(SESSION, in_signature="ssu", out_signature="")
    def SetBrightness(self, subsystem, name, value):
        self.calls.append("%s %s %d" % (subsystem, name, value))
        if subsystem != "backlight" or name != "intel_backlight":
            raise dbus.exceptions.DBusException("no such device", name="org.freedesktop.DBus.Error.InvalidArgs")
        self.testbed.set_attribute(self.device, "brightness", str(int(value)))

    @dbus.service.method(RECORDER, in_signature="", out_signature="as")
    def Calls(self):
        return self.calls


def main():
    brightness, maximum, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    DBusGMainLoop(set_as_default=True)
    testbed = UMockdev.Testbed.new()
    device = testbed.add_device("backlight", "intel_backlight", None,
                                ["brightness", brightness, "max_brightness", maximum, "type", "raw"], [])
    bus = dbus.SystemBus()
    session = Session(bus, testbed, device)
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    child = subprocess.Popen(command)
    loop = GLib.MainLoop()

    def on_input(source, _condition):
        line = source.readline()
        if not line:
            child.terminate()
            loop.quit()
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "set":
            testbed.set_attribute(device, "brightness", words[1])
            testbed.uevent(device, "change")
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.child_watch_add(child.pid, lambda *_: loop.quit())
    loop.run()
    del name, session


if __name__ == "__main__":
    main()
