"""Controls of the running console found on the accessibility bus by name and role."""
import sys
import time

import pyatspi


def walk(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from walk(child)


def find(name, role, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != "VELNORA Manager":
                continue
            for a in walk(app):
                if a.name == name and a.getRole() == role and a.getState().contains(pyatspi.STATE_SHOWING):
                    return a
        time.sleep(0.2)
    print("not found on the accessibility bus:", name)
    sys.exit(1)
