"""The running console's controls on the accessibility bus (AT-SPI), for the
end-to-end scripts: found by name and role among what is shown, pressed, read,
or located on the screen for xdotool.

As a module (PYTHONPATH holds this folder; run with Debian's /usr/bin/python3,
which has pyatspi):
    from console_a11y import find
    find("Save", "push button").queryAction().doAction(0)

As a command (common.sh wraps it as `a11y`):
    console_a11y.py where|press|text|items NAME [ROLE [WITHIN]]
        waits for the control, then prints where its middle is shown, presses
        it, prints its text, or prints its items (one a line);
    console_a11y.py gone NAME [ROLE [WITHIN]]
        waits until no such control is shown;
    console_a11y.py row LEFT WITHIN
        the grid ("Translation" table) row whose left cell says LEFT: the
        middles of its two cells, then the left cell's description and the
        right cell's text, TAB-separated;
    console_a11y.py described TEXT
        waits for a shown control whose description holds TEXT, then prints
        its name;
    console_a11y.py menu NAME
        in the menu just opened (a popup: no window holds it on the bus),
        walks down with the arrow key as a screen reader user does, each step
        once the bus has said which item has the focus, and picks the item
        NAME with Enter; prints the items passed on the way, one a line;
    console_a11y.py windows
        the console's shown windows, one "role 'name'" a line.
  NAME "#N" is the Nth control of ROLE in the window (a Qt combo box is named
  by the entry it shows). ROLE is a role name ("push button", "text",
  "combo box", "list item"...); empty for any. WITHIN is the name of one of
  the console's windows; empty for all of them.
A control that is not there within 20 s (VN_A11Y_WAIT seconds when set)
ends the command (and a script's find()) with status 1 and a list of what is
shown.
"""
import os
import sys
import time

import pyatspi

APPLICATION = "VELNORA Manager"
WAIT_SECONDS = int(os.environ.get("VN_A11Y_WAIT", "20"))


def showing(a):
    return a is not None and a.getState().contains(pyatspi.STATE_SHOWING)


def walk(node, path=()):
    """Every shown control below NODE, depth first, as (control, names of the
    controls between NODE and it). A hidden control hides what it holds."""
    for child in node:
        if not showing(child):
            continue
        yield child, path
        yield from walk(child, path + (child.name,))


def controls(node):
    return (a for a, _ in walk(node))


def windows(within=""):
    """The console's shown windows; only the one named WITHIN when given."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != APPLICATION:
            continue
        for w in app:
            if showing(w) and (not within or w.name == within):
                yield w


def middle(a):
    """Where the control's middle is on the screen; None while it has no size."""
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x + e.width // 2, e.y + e.height // 2) if e.width > 0 and e.height > 0 else None


def has_role(a, role):
    if not role:
        return True
    if isinstance(role, str):
        return a.getRoleName() == role
    return a.getRole() == role


def control(name, role="", within=""):
    """The shown control of that name and role, or None (no waiting)."""
    nth = int(name[1:]) if name.startswith("#") else 0
    for w in windows(within):
        for a in [w, *controls(w)]:
            if (nth or a.name == name) and has_role(a, role) and middle(a):
                nth -= 1
                if nth <= 0:
                    return a
    return None


def text_of(a):
    try:
        t = a.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return a.name


def grid_row(left, within):
    """The translation grid's row whose left cell says LEFT: its two cells."""
    table = control("Translation", "table", within)
    if table is None:
        return None
    t = table.queryTable()
    for r in range(t.nRows):
        cell, value = t.getAccessibleAt(r, 0), t.getAccessibleAt(r, 1)
        if cell is not None and value is not None and cell.name == left:
            return cell, value
    return None


def shown():
    return sorted({(a.name, a.getRoleName()) for w in windows() for a in controls(w) if a.name})


def wait_for(what, description):
    """Calls WHAT every 0.2 s until it gives something; ends the process with a
    list of what is shown when it has not within the wait."""
    deadline = time.time() + WAIT_SECONDS
    while time.time() < deadline:
        got = what()
        if got is not None:
            return got
        time.sleep(0.2)
    print(f"not as expected on the accessibility bus: {description}", file=sys.stderr)
    print("  shown:", shown(), file=sys.stderr)
    sys.exit(1)


def find(name, role="", within=""):
    """Waits for the shown control of that name and role (a role name or a
    pyatspi role)."""
    return wait_for(lambda: control(name, role, within), f"{name} ({role or 'any role'}) in {within or 'the console'}")


def pick_from_menu(name):
    """Down through the open menu until NAME has the focus, then Enter; the
    names of the items passed, NAME last. Each key waits for the focus event
    of the one before."""
    import subprocess
    from gi.repository import GLib

    passed = []
    state = {"done": False}

    def key(k):
        subprocess.run(["xdotool", "key", k], check=False)

    def on_focus(event):
        src = event.source
        if state["done"] or not event.detail1 or src is None or src.getRoleName() != "menu item":
            return
        if passed and passed[-1] == src.name:
            return  # said again
        passed.append(src.name)
        if src.name == name or len(passed) > 30:
            state["done"] = True
            pyatspi.Registry.stop()
        else:
            key("Down")

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(WAIT_SECONDS * 1000, give_up)
    GLib.idle_add(lambda: key("Down") and False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    print("\n".join(passed))
    if not passed or passed[-1] != name:
        sys.exit(1)
    key("Return")


def main(argv):
    cmd, args = argv[0], argv[1:]
    if cmd == "windows":
        for w in windows():
            print(w.getRoleName(), repr(w.name))
        return
    if cmd == "row":
        def row():
            cells = grid_row(*args)
            if cells and middle(cells[0]) and middle(cells[1]):
                return cells
            return None
        left, value = wait_for(row, f"row {args}")
        print(*middle(left), *middle(value), end="\t")
        print(f"{left.description}\t{text_of(value)}")
        return
    if cmd == "menu":
        pick_from_menu(args[0])
        return
    if cmd == "described":
        def described():
            return next((a for w in windows() for a in controls(w) if args[0] in (a.description or "")), None)
        print(wait_for(described, f"a control described with {args[0]!r}").name)
        return
    if cmd == "gone":
        wait_for(lambda: True if control(*args) is None else None, f"gone {args}")
        return
    a = find(*args)
    if cmd == "where":
        print(*middle(a))
    elif cmd == "press":
        a.queryAction().doAction(0)
    elif cmd == "text":
        print(text_of(a))
    elif cmd == "items":
        print("\n".join(c.name for c in controls(a)))
    else:
        print(f"unknown command {cmd}", file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv[1:])
