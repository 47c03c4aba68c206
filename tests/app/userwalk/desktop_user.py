"""A user at the X display: finds widgets the way a screen reader does
(through the AT-SPI accessibility tree the program publishes) and acts only
through the X server: pointer moves, clicks and keys sent with xdotool.
Nothing here calls into the program or changes its state by other means.
"""

import subprocess
import time

import pyatspi


class NotFound(Exception):
    pass


def _extents(acc):
    try:
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)
    except Exception:
        return (0, 0, 0, 0)


def visible(acc):
    try:
        if not acc.getState().contains(pyatspi.STATE_SHOWING):
            return False
    except Exception:
        return False
    return _extents(acc)[2] > 0


# Item views can hold thousands of cells; a search enters one only when it
# starts there (within=the view).
_ITEM_VIEWS = {"table", "tree", "tree table"}


def enabled(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_ENABLED)
    except Exception:
        return False


def _walk(acc, depth=0):
    """Depth first; the insides of a widget that is not on the screen are
    skipped (a hidden page's or closed list's items keep stale places)."""
    yield acc, depth
    try:
        role = acc.getRoleName()
    except Exception:
        return
    # Applications have no place on the screen; their windows do.
    if depth > 0 and role != "application" and not visible(acc):
        return
    if depth > 0 and role in _ITEM_VIEWS:
        return
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from _walk(child, depth + 1)


class Desktop:
    def __init__(self, app_name, shots_dir, log=print):
        self.app_name = app_name
        self.shots_dir = shots_dir
        self.log = log
        self.shot_count = 0

    # --- looking -----------------------------------------------------------

    def app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == self.app_name:
                return a
        raise NotFound("application %r is not on the accessibility bus" % self.app_name)

    def all(self, role=None, name=None, within=None, only_visible=True, contains=None):
        root = within if within is not None else self.app()
        found = []
        for acc, _ in _walk(root):
            try:
                if role is not None and acc.getRoleName() != role:
                    continue
                if name is not None and acc.name != name:
                    continue
                if contains is not None and contains not in (acc.name or ""):
                    continue
            except Exception:
                continue
            if only_visible and not visible(acc):
                continue
            found.append(acc)
        return found

    def find(self, role=None, name=None, within=None, timeout=20.0, contains=None):
        """The first visible widget matching, waiting for it to appear."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                hits = self.all(role, name, within, contains=contains)
                if hits:
                    return hits[0]
            except NotFound:
                pass
            if time.monotonic() > deadline:
                raise NotFound("no visible %s named %r" % (role, name if name else contains))
            time.sleep(0.2)

    def headers(self, view, look_at=64):
        """The column titles of an item view. They come among its first
        children, so a long table is not walked cell by cell."""
        titles = []
        for i in range(min(view.childCount, look_at)):
            child = view.getChildAtIndex(i)
            if child is not None and child.getRoleName() == "table column header":
                titles.append(child.name)
        return titles

    def wait_until(self, what, predicate, timeout=60.0, step=0.25):
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = predicate()
                if value:
                    return value
            except Exception:  # not there yet, or the tree changed under us
                pass
            if time.monotonic() > deadline:
                raise TimeoutError("waited %.0f s for %s" % (timeout, what))
            time.sleep(step)

    def place(self, acc):
        """(x, y, width, height) on the screen."""
        return _extents(acc)

    def focused_text(self, within):
        """The text of the edit field that has the keyboard focus inside
        `within`, or None when none has."""
        for acc, _ in _walk(within):
            try:
                if acc.getRoleName() == "text" and acc.getState().contains(pyatspi.STATE_FOCUSED):
                    return self.text_of(acc)
            except Exception:
                continue
        return None

    def text_of(self, acc):
        try:
            t = acc.queryText()
            return t.getText(0, -1)
        except Exception:
            return acc.name or ""

    def dump(self, within=None):
        root = within if within is not None else self.app()
        lines = []
        for acc, depth in _walk(root):
            if not visible(acc):
                continue
            lines.append("%s%s %r %s" % ("  " * depth, acc.getRoleName(), acc.name,
                                         _extents(acc)))
        return "\n".join(lines)

    # --- acting ------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], check=True)

    def click(self, acc, dx=None, dy=None, button=1, double=False):
        x, y, w, h = _extents(acc)
        if w <= 0 or h <= 0:
            raise NotFound("%r has no place on the screen" % acc.name)
        px = x + (w // 2 if dx is None else dx)
        py = y + (h // 2 if dy is None else dy)
        # Without --sync: xdotool waits for the pointer to move, and it does
        # not move when it is already there.
        self.xdotool("mousemove", px, py)
        time.sleep(0.05)
        if double:
            self.xdotool("click", "--repeat", 2, "--delay", 80, button)
        else:
            self.xdotool("click", button)
        time.sleep(0.15)

    def press(self, *keys):
        for k in keys:
            self.xdotool("key", "--delay", 40, k)
            time.sleep(0.05)

    def type(self, text):
        self.xdotool("type", "--delay", 30, text)
        time.sleep(0.1)

    def shot(self, label):
        self.shot_count += 1
        path = "%s/%02d-%s.png" % (self.shots_dir, self.shot_count, label)
        subprocess.run(["import", "-window", "root", path], check=True)
        self.log("screenshot %s" % path)
        return path
