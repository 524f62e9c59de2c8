#!/usr/bin/python3
# A small MPRIS player for the tests: one connection owning two names (as VLC
# does), a working Shuffle, and artwork given as an argument.
#   fake-mpris-player.py NAME ART_URL
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"


class Player(dbus.service.Object):
    def __init__(self, bus, art):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.shuffle = False
        self.status = "Playing"
        self.art = art

    def player_props(self):
        metadata = {
            "mpris:trackid": dbus.ObjectPath("/fake/track/1"),
            "xesam:title": "Fake Song",
            "xesam:artist": dbus.Array(["Fake Artist"], signature="s"),
            "xesam:album": "Fake Album",
            "mpris:length": dbus.Int64(180_000_000),
        }
        if self.art:
            metadata["mpris:artUrl"] = self.art
        return {
            "PlaybackStatus": self.status,
            "Metadata": dbus.Dictionary(metadata, signature="sv"),
            "Position": dbus.Int64(42_000_000),
            "Shuffle": dbus.Boolean(self.shuffle),
            "CanRaise": dbus.Boolean(False),
        }

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == ROOT:
            return {"Identity": "Fake Player", "DesktopEntry": "", "CanRaise": dbus.Boolean(False)}[name]
        return self.player_props()[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == ROOT:
            return {"Identity": "Fake Player", "DesktopEntry": "", "CanRaise": dbus.Boolean(False)}
        return self.player_props()

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, name, value):
        if interface == PLAYER and name == "Shuffle":
            self.shuffle = bool(value)
            self.PropertiesChanged(PLAYER, {"Shuffle": dbus.Boolean(self.shuffle)}, [])

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(PLAYER)
    def PlayPause(self):
        self.status = "Paused" if self.status == "Playing" else "Playing"
        self.PropertiesChanged(PLAYER, {"PlaybackStatus": self.status}, [])


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = sys.argv[1]
    art = sys.argv[2] if len(sys.argv) > 2 else ""
    player = Player(bus, art)
    names = [dbus.service.BusName(ROOT + "." + name, bus),
             dbus.service.BusName(ROOT + "." + name + ".instance1", bus)]
    GLib.MainLoop().run()
    del player, names


if __name__ == "__main__":
    main()
