#!/usr/bin/python3
"""Runs a command over umockdev's fake sysfs with a battery (BAT0) and the mains
adapter (AC), and changes them on request, each change followed by the kernel's
"change" uevent, as a real plug-in would send.

Run under umockdev-wrapper (which preloads umockdev for the command):
    umockdev-wrapper /usr/bin/python3 umockdev-uevents.py LEVEL ONLINE COMMAND...
Then write lines to standard input:
    set DEVICE ATTRIBUTE VALUE
    uevent DEVICE
"""
import subprocess
import sys

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402


def main():
    level, online, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    testbed = UMockdev.Testbed.new()
    devices = {
        "BAT0": testbed.add_device("power_supply", "BAT0", None,
                                   ["type", "Battery", "present", "1", "capacity", level,
                                    "status", "Charging" if online == "1" else "Discharging"], []),
        "AC": testbed.add_device("power_supply", "AC", None, ["type", "Mains", "online", online], []),
    }
    child = subprocess.Popen(command)
    for line in sys.stdin:
        words = line.split()
        if len(words) == 4 and words[0] == "set":
            testbed.set_attribute(devices[words[1]], words[2], words[3])
        elif len(words) == 2 and words[0] == "uevent":
            testbed.uevent(devices[words[1]], "change")
    child.wait()


if __name__ == "__main__":
    main()
