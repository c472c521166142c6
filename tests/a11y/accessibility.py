"""The running window read and driven through AT-SPI, as a screen reader does: every control
by role and German name, the tab order walked with real key presses, a picture chosen through
the lists, the scale label's text and the picture's file name and extents read back.

Usage: accessibility.py PID (of the running program)
"""

import subprocess
import sys
import time

import pyatspi

PID = int(sys.argv[1])

CONTROLS = [
    ("frame", "Zinoskop"),
    ("combo box", "Laufwerk"),
    ("list", "Ordner"),
    ("list", "Dateien"),
    ("label", "Darstellung: 100 %"),
    ("panel", "Dateitypen"),
    ("check box", "jpg"),
    ("check box", "bmp"),
    ("check box", "wmf"),
    ("check box", "gif"),
    ("check box", "ico"),
    ("label", "Einstellungen"),
    ("panel", "Darstellungsmodus"),
    ("radio button", "Originalgröße"),
    ("radio button", "Angepaßt"),
    ("list", "Zoomstufe"),
    ("push button", "Beenden"),
    ("panel", "Bildfeld"),
    ("image", "Bild"),
]

# Where Tab takes the focus, from the start on: labels and frames take none, and of the
# option buttons only the marked one.
TAB_STOPS = [
    ("combo box", "Laufwerk"),
    ("list", "Ordner"),
    ("list", "Dateien"),
    ("push button", "Beenden"),
    ("check box", "jpg"),
    ("check box", "bmp"),
    ("check box", "wmf"),
    ("check box", "gif"),
    ("check box", "ico"),
    ("radio button", "Angepaßt"),
    ("panel", "Bildfeld"),
    ("list", "Zoomstufe"),
    ("combo box", "Laufwerk"),
]

results = {"passed": 0, "failed": 0}


class Failure(Exception):
    pass


def wait_for(what, probe, seconds=5.0):
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.05)


def application():
    desktop = pyatspi.Registry.getDesktop(0)

    def ours():
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == PID:
                return app
        return None

    return wait_for("the program on the accessibility bus", ours, 10)


def everything(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from everything(child)


def find(app, role, name):
    found = [a for a in everything(app) if a.getRoleName() == role and a.name == name]
    if len(found) != 1:
        raise Failure(f"{len(found)} accessibles with role {role!r} and name {name!r}")
    return found[0]


def states(accessible):
    return set(accessible.getState().getStates())


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def focused(app):
    return [
        (a.getRoleName(), a.name)
        for a in everything(app)
        if pyatspi.STATE_FOCUSED in states(a) and a.getRoleName() != "list item"
    ]


def press(key):
    subprocess.run(["xdotool", "key", key], check=True)


def entry(lst, name):
    for i in range(lst.childCount):
        item = lst.getChildAtIndex(i)
        if item.name.strip() == name:
            return item
    raise Failure(f"no entry {name!r} in {lst.name!r}")


def choose(lst, name):
    """Chooses an entry through its accessible action, as a screen reader's user does."""
    action = entry(lst, name).queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Toggle" not in names:
        raise Failure(f"the entry {name!r} offers no choice, only {names}")
    action.doAction(names.index("Toggle"))


def check(name):
    def run(test):
        try:
            test()
        except Failure as failure:
            results["failed"] += 1
            print(f"FAIL: {name}: {failure}")
        else:
            results["passed"] += 1
            print(f"PASS: {name}")
        return test

    return run


app = application()


@check("every control has its role and German name")
def named_controls():
    for role, name in CONTROLS:
        find(app, role, name)
    unnamed = [
        a.getRoleName()
        for a in everything(app)
        if pyatspi.STATE_FOCUSABLE in states(a)
        and pyatspi.STATE_SHOWING in states(a)
        and a.getRoleName() != "list item"
        and not a.name.strip()
    ]
    if unnamed:
        raise Failure(f"focusable controls without a name: {unnamed}")


@check("Tab walks the controls in their order")
def tab_order():
    stops = [find(app, role, name) for role, name in TAB_STOPS]
    wait_for("the focus on the drive list", lambda: pyatspi.STATE_FOCUSED in states(stops[0]))
    for before, (stop, (role, name)) in zip(stops, zip(stops[1:], TAB_STOPS[1:])):
        press("Tab")
        try:
            wait_for(f"the focus on {role} {name!r}", lambda: pyatspi.STATE_FOCUSED in states(stop))
        except Failure as failure:
            raise Failure(f"{failure}; the focus is on {focused(app)}") from None
        if pyatspi.STATE_FOCUSED in states(before) and before is not stop:
            raise Failure(f"{before.name!r} kept the focus beside {name!r}")


@check("a picture is chosen through the lists, and its name, extents and scale are read")
def choose_picture():
    folders = find(app, "list", "Ordner")
    files = find(app, "list", "Dateien")
    image = find(app, "image", "Bild")
    field = find(app, "panel", "Bildfeld")
    # The keyboard opens a folder: Tab to the folder list, down to the subfolder, Enter.
    press("Tab")
    wait_for("the focus on the folder list", lambda: pyatspi.STATE_FOCUSED in states(folders))
    press("Down")
    press("Return")
    wait_for(
        "the pictures' folder's files",
        lambda: [files.getChildAtIndex(i).name for i in range(files.childCount)]
        == ["halves.bmp", "kaputt.jpg"],
    )

    choose(files, "halves.bmp")
    wait_for("the picture's file name", lambda: image.description == "halves.bmp")
    left, top, width, height = extents(field)
    # Inside the field's 2-pixel border, at the picture's own size.
    if extents(image) != (left + 2, top + 2, 100, 50):
        raise Failure(f"the picture's extents are {extents(image)}, field {extents(field)}")
    scale = find(app, "label", "Darstellung: 100 %")

    choose(find(app, "list", "Zoomstufe"), "200 %")
    wait_for("the scale label's new text", lambda: scale.name == "Darstellung: 200 %")
    if extents(image) != (left + 2, top + 2, 200, 100):
        raise Failure(f"at 200 % the picture's extents are {extents(image)}")
    if pyatspi.STATE_CHECKED not in states(find(app, "radio button", "Angepaßt")):
        raise Failure("'Angepaßt' is not marked after a zoom step")

    choose(files, "kaputt.jpg")
    wait_for("the failure in the scale label", lambda: scale.name == "Keine Bilddatei")
    if image.description:
        raise Failure(f"no picture, yet the view names {image.description!r}")


print(f"{results['passed']} passed, {results['failed']} failed")
sys.exit(1 if results["failed"] else 0)
