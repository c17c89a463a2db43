#!/usr/bin/python3
"""A desktop notification service for the tests, on the bus the environment
names (DBUS_SESSION_BUS_ADDRESS). It owns org.freedesktop.Notifications and
prints one JSON line for each call it takes ("notify", "close"), after a line
READY once it owns the name. Commands on stdin, a line each:
  invoke ID KEY     emit ActionInvoked(ID, KEY)
  closed ID REASON  emit NotificationClosed(ID, REASON), as a user's dismissal does
  release           answer the Notify calls held so far, and hold none after
With --hold, Notify calls are taken but not answered until "release", so a
test can see what a client does while its call is on the way. The service
ends when its stdin closes."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def say(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def describe_image(value):
    # The D-Bus type as it arrived: (iiibiiay).
    codes = {dbus.Int32: "i", dbus.Boolean: "b", dbus.Byte: "y"}
    signature = "".join(codes.get(type(v), "a" + str(getattr(v, "signature", "?"))
                                  if isinstance(v, (dbus.Array, dbus.ByteArray)) else "?") for v in value)
    width, height, stride, alpha, bits, channels, data = value
    data = bytes(bytearray(int(b) for b in data))
    width, height, stride, channels = int(width), int(height), int(stride), int(channels)
    return {
        "width": width, "height": height, "rowstride": stride, "has_alpha": bool(alpha),
        "bits_per_sample": int(bits), "channels": channels, "bytes": len(data),
        # Every row's pixels are there, the last row's padding aside.
        "complete": height > 0 and len(data) >= (height - 1) * stride + width * channels,
        "first_pixel": list(data[:channels]),
        "signature": "(" + signature + ")",
    }


class Server(dbus.service.Object):
    def __init__(self, bus, hold):
        super().__init__(bus, PATH)
        self.hold = hold
        self.held = []
        self.next_id = 1
        self.open = set()

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, reply, error):
        replaces = int(replaces)
        if replaces in self.open:
            nid = replaces
        else:
            nid = self.next_id
            self.next_id += 1
        self.open.add(nid)
        record = {"event": "notify", "id": nid, "replaces": replaces, "app": str(app), "icon": str(icon),
                  "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
                  "timeout": int(timeout), "hints": sorted(str(k) for k in hints.keys())}
        if "urgency" in hints:
            record["urgency"] = int(hints["urgency"])
        if "image-data" in hints:
            record["image"] = describe_image(hints["image-data"])
        say(record)
        if self.hold:
            self.held.append((reply, nid))
        else:
            reply(dbus.UInt32(nid))

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        nid = int(nid)
        say({"event": "close", "id": nid})
        if nid in self.open:
            self.open.discard(nid)
            self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(3))

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-images", "persistence"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("notification test server", "velnora-tests", "1", "1.2")

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    def release(self):
        self.hold = False
        for reply, nid in self.held:
            reply(dbus.UInt32(nid))
        self.held = []


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, "--hold" in sys.argv[1:])
    if bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        say({"event": "error", "text": "the name is taken"})
        return 1
    loop = GLib.MainLoop()

    def command(_source, _condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words[:1] == ["invoke"]:
            server.ActionInvoked(dbus.UInt32(int(words[1])), words[2])
        elif words[:1] == ["closed"]:
            server.open.discard(int(words[1]))
            server.NotificationClosed(dbus.UInt32(int(words[1])), dbus.UInt32(int(words[2])))
        elif words[:1] == ["release"]:
            server.release()
        say({"event": "done", "command": words[0] if words else ""})
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    sys.stdout.write("READY\n")
    sys.stdout.flush()
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
