#!/usr/bin/python3
"""A technician's first day with the real program, driven from outside.

On an empty working directory and a simulated RS-485 line with two recorders
(addresses 1 and 2, with 2 and 4 channels and five weeks of history), the walk
goes through the first start (and a second start on the same installation,
which must be refused), the installation wizard, the scan, naming two
channels, "Pobierz dane", a new group with two channels, a table report, "Do
pliku" (into the documents folder the user-dirs file names) and a chart
report, then closes the window as a window manager would.
Every step leaves a screenshot. Afterwards the archive, the stored names and
the exported file are checked against the history the simulator served.

Run it inside a D-Bus session (dbus-run-session -- user_walk.py ...); it
starts its own virtual X server. Exit status 0 on success, 1 on a failed step or check,
77 when a tool it needs is missing.
"""

import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

SKIP = 77

try:
    from desktop_user import Desktop, NotFound, enabled
except ImportError as error:  # python3-pyatspi missing
    print("user walk skipped: %s (Debian package python3-pyatspi)" % error)
    sys.exit(SKIP)

import walk_checks

APP_NAME = "Vintra Soft"
RECORDERS = [(1, 2), (2, 4)]
HISTORY_DAYS = 35
NAMES = {(1, 0): "Kocioł wlot", (1, 1): "Kocioł wylot"}
GROUP = "Kotłownia"
GROUP_CHANNELS = [(1, 0, "Kocioł wlot"), (2, 2, "Kanał 3")]
EXPORT_NAME = "raport-kotłownia.txt"
MONTHS_GENITIVE = ["stycznia", "lutego", "marca", "kwietnia", "maja", "czerwca", "lipca",
                   "sierpnia", "września", "października", "listopada", "grudnia"]


def shown_month(text):
    """(year, month) of a date shown as "3 stycznia 2027"."""
    _, month, year = text.split()[:3]
    return int(year), MONTHS_GENITIVE.index(month) + 1


def two_months_before(year_month):
    """The month two before, across the year's start: (2027, 1) gives (2026, 11)."""
    year, month = year_month
    index = year * 12 + month - 1 - 2
    return index // 12, index % 12 + 1


def log(text):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


class Walk:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.d = Desktop(APP_NAME, args.shots, log)
        self.sim = None
        self.app = None
        self.bus = None

    # --- processes ---------------------------------------------------------

    def start_accessibility_bus(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if os.path.exists(launcher):
            self.bus = subprocess.Popen([launcher, "--launch-immediately"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_simulator(self):
        conf = os.path.join(self.work, "ports.conf")
        cmd = [self.args.sim]
        for address, channels in RECORDERS:
            cmd += ["--recorder", "%d:%d" % (address, channels)]
        cmd += ["--history-days", str(HISTORY_DAYS),
                "--history-end", datetime.date.today().isoformat(),
                "--dump-history", os.path.join(self.args.out, "history.tsv"),
                "--ports-conf", conf, "--com", "1"]
        self.sim_log = open(os.path.join(self.args.out, "klt47-sim.log"), "w")
        self.sim = subprocess.Popen(cmd, stdout=self.sim_log, stderr=subprocess.STDOUT)
        self.d.wait_until("the simulator's ports.conf",
                          lambda: os.path.exists(conf) and os.path.getsize(conf) > 0, 20)
        log("simulator: " + open(conf).read().strip())

    def program_env(self):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update({
            "LANG": "pl_PL.UTF-8",
            "LANGUAGE": "pl",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "XDG_RUNTIME_DIR": self.args.runtime,
            # A first start: no window place remembered from the user's own.
            "XDG_CONFIG_HOME": os.path.join(self.args.out, "xdg-config"),
        })
        return env

    def start_program(self):
        self.app_log = open(os.path.join(self.args.out, "vintra-soft.log"), "w")
        self.app = subprocess.Popen([self.args.app], cwd=self.work, env=self.program_env(),
                                    stdout=self.app_log, stderr=subprocess.STDOUT)

    def stop_all(self):
        for proc in (self.app, self.sim, self.bus):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    # --- helpers -----------------------------------------------------------

    def status_text(self):
        bar = self.d.find("status bar")
        return " | ".join(self.d.text_of(label) for label in self.d.all("label", within=bar))

    def wait_status(self, text, timeout):
        return self.d.wait_until('status "%s"' % text, lambda: text in self.status_text(),
                                 timeout)

    def button(self, *names, timeout=20.0):
        """A visible button that takes clicks: a user waits while it is greyed."""
        deadline = time.monotonic() + timeout
        while True:
            for name in names:
                hits = [b for b in self.d.all("push button", name) if enabled(b)]
                if hits:
                    return hits[0]
            if time.monotonic() > deadline:
                raise NotFound("no enabled button %s" % " / ".join(names))
            time.sleep(0.2)

    def click_button(self, *names, timeout=20.0):
        self.d.click(self.button(*names, timeout=timeout))

    def next_page(self, title, button="Dalej >>"):
        """Clicks a wizard button until the page `title` shows; a user clicks
        again when the first click came before the window was ready."""
        for attempt in range(3):
            self.click_button(button)
            try:
                return self.d.find(name=title, timeout=3)
            except NotFound:
                log("no page %r after clicking %r (attempt %d)" % (title, button, attempt + 1))
        raise NotFound("page %r never showed" % title)

    def type_checked(self, text, within):
        """Replaces the text of the focused edit field in `within` with `text`
        and reads it back, typing again when it came out wrong: xdotool types letters
        missing from the keyboard map (the Polish ones here) by remapping a
        key for a moment, and a busy program can read the key after the
        mapping was undone."""
        for attempt in range(3):
            self.d.press("ctrl+a")
            self.d.type(text)
            shown = self.d.focused_text(within)
            if shown == text:
                return
            log("typed %r, the field shows %r (attempt %d)" % (text, shown, attempt + 1))
        raise AssertionError("could not type %r" % text)

    def cell_at(self, view, place):
        for cell in self.d.all("table cell", within=view):
            if self.d.place(cell) == place:
                return cell
        raise NotFound("no cell at %s" % (place,))

    def check_cell(self, view, place, text):
        """Reads back the cell at `place` after an edit and, when the text came
        out wrong (see type_checked), edits it again with F2."""
        for attempt in range(3):
            cell = self.d.wait_until("the edited cell", lambda: self.cell_at(view, place), 5)
            if cell.name == text:
                return
            log("typed %r, the cell shows %r (attempt %d)" % (text, cell.name, attempt + 1))
            self.d.click(cell)
            self.d.press("F2", "ctrl+a")
            self.d.type(text)
            self.d.press("Return")
        raise AssertionError("could not type %r into the cell" % text)

    def edit_cell(self, grid, old, new):
        cell = self.d.find("table cell", old, within=grid)
        place = self.d.place(cell)
        self.d.click(cell, double=True)
        self.d.press("ctrl+a")
        self.d.type(new)
        self.d.press("Return")
        self.check_cell(grid, place, new)

    # --- the walk ----------------------------------------------------------

    def wizard(self):
        d = self.d
        d.find("push button", "Dalej >>", timeout=60)
        d.find(name="Początek instalacji")
        d.shot("wizard-start")
        self.second_instance()
        self.next_page("Wybór portu")
        d.click(d.find("combo box", "Proszę wybrać port"))
        d.click(d.find("list item", "COM1"))
        d.shot("wizard-port")
        self.next_page("Skanowanie sieci")
        self.click_button("Skanuj sieć", "Skanuj siec")
        found = d.find("tree", "Wykryte urządzenia")

        def detected():
            cells = [c.name for c in d.all("table cell", within=found)]
            return len([c for c in cells if c.startswith("KLT47-")]) == len(RECORDERS)
        d.wait_until("both recorders in the scan list", detected, 60)
        types = sorted(c.name for c in d.all("table cell", within=found)
                       if c.name.startswith("KLT47-"))
        expected = sorted("KLT47-%d" % ch for _, ch in RECORDERS)
        if types != expected:
            raise AssertionError("scan found %s, expected %s" % (types, expected))
        d.shot("wizard-scan")
        self.click_button("Przerwij skanowanie")
        self.button("Skanuj sieć", "Skanuj siec", timeout=30)
        self.next_page("Nazwy kanałów")
        grid = d.find("table", "Nazwy i zakresy kanałów pomiarowych", timeout=30)
        for old, new in (("Kanał 1", NAMES[(1, 0)]), ("Kanał 2", NAMES[(1, 1)])):
            self.edit_cell(grid, old, new)
        d.shot("wizard-names")
        self.next_page("Koniec instalacji")
        d.shot("wizard-end")
        self.click_button("Zakończ")

    def second_instance(self):
        """A second start on the same installation is refused with a message;
        the first program goes on."""
        with open(os.path.join(self.args.out, "second-instance.log"), "w") as out:
            other = subprocess.Popen([self.args.app], cwd=self.work, env=self.program_env(),
                                     stdout=out, stderr=subprocess.STDOUT)
        try:
            # It is refused before it names itself, so it goes by its file name.
            seen = Desktop(os.path.basename(self.args.app), self.args.shots, log)
            alert = seen.find("alert", APP_NAME, timeout=30)
            seen.find("label", contains="Instalacja jest używana przez inny program Vintra Soft",
                      within=alert)
            self.d.shot("second-start-refused")  # the whole screen
            seen.click(seen.find("push button", "OK", within=alert))
            code = other.wait(15)
        finally:
            if other.poll() is None:
                other.kill()
                other.wait()
        if code == 0:
            raise AssertionError("the refused second start ended with status 0")
        if self.app.poll() is not None:
            raise AssertionError("the first program ended when the second was refused")

    def download(self):
        d = self.d
        d.find("page tab", "Konfiguracja", timeout=60)
        d.shot("main-window")
        d.click(d.find("page tab", "Konfiguracja"))
        d.click(d.find("page tab", "Urządzenia"))
        devices = d.find("tree", "Zainstalowane urządzenia")
        for address, channels in RECORDERS:
            d.find("table cell", "KLT47-%d (adr:%d)" % (channels, address), within=devices)
        # The page shows the stored port once the program has connected.
        d.find("combo box", "COM1", timeout=30)
        for attempt in range(3):
            self.click_button("Pobierz dane")
            try:
                self.d.wait_until("the download to start", lambda: any(
                    t in self.status_text() for t in ("Odczytywanie", "Pobieranie")), 10)
                break
            except TimeoutError:
                # A request made while the port is being reopened is ignored.
                log("no download after clicking 'Pobierz dane' (attempt %d)" % (attempt + 1))
        self.wait_status("Pobieranie danych zakończone prawidłowo", 300)
        d.shot("downloaded")

    def group(self):
        d = self.d
        d.click(d.find("page tab", "Grupy"))
        self.click_button("Nowa grupa")
        time.sleep(0.3)
        d.press("ctrl+a")
        d.type(GROUP)
        d.press("Return")
        groups = d.find("tree", "Grupy")
        self.check_cell(groups, d.place(d.all("table cell", within=groups)[0]), GROUP)
        group_cell = d.find("table cell", GROUP, within=groups, timeout=5)
        channels = d.find("list", "Kanały pomiarowe")
        labels = ["%s [mA] (adr:%d)" % (name, address) for address, _, name in GROUP_CHANNELS]
        d.click(d.find("list item", labels[0], within=channels))
        d.xdotool("keydown", "ctrl")
        try:
            d.click(d.find("list item", labels[1], within=channels))
        finally:
            d.xdotool("keyup", "ctrl")
        d.click(group_cell)
        self.click_button(">>")
        for label in labels:
            d.find("table cell", label, within=groups, timeout=5)
        d.shot("group")

    def reports(self):
        d = self.d
        d.click(d.find("page tab", "Raporty"))
        d.click(d.find("page tab", "Tabela"))
        groups = d.find("tree", "Grupy")
        d.click(d.find("table cell", GROUP, within=groups))
        # Two months back on the start date: the history is five weeks long.
        start = d.find("spin button", "Data początkowa")
        first = shown_month(d.text_of(start))
        d.click(start, dx=8)  # the day; Tab moves to the month
        d.press("Tab", "Down", "Down")
        shown = d.text_of(start)
        log("report from %s (was %s)" % (shown, first))
        expected = two_months_before(first)
        if shown_month(shown) != expected:
            raise AssertionError("start date reads %r, expected two months back from %s, %s"
                                 % (shown, first, expected))
        self.click_button("Odśwież")
        self.wait_status("Tworzenie raportu (tabeli) zakończone", 120)
        table = d.find("table", "Tabela")
        headers = d.headers(table)
        expected = ["Data Pomiaru"] + [name for _, _, name in GROUP_CHANNELS]
        if headers != expected:
            raise AssertionError("table headers %s, expected %s" % (headers, expected))
        d.shot("table-report")

        self.click_button("Do pliku")
        dialog = d.find("dialog", "Zapisz raport")
        d.click(d.find("text", "Nazwa pliku:", within=dialog))
        self.type_checked(EXPORT_NAME, dialog)
        d.shot("save-dialog")
        d.press("Return")
        # The save dialog opens in the user's documents folder.
        path = os.path.join(self.args.documents, EXPORT_NAME)
        d.wait_until("the exported file", lambda: os.path.exists(path) and
                     os.path.getsize(path) > 0, 30)
        d.wait_until("the save dialog to close", lambda: not d.all("dialog", "Zapisz raport"), 10)

        d.click(d.find("page tab", "Wykres"))
        self.click_button("Odśwież")
        self.wait_status("Tworzenie raportu (wykresu) zakończone", 120)
        d.find("filler", "Wykres")
        d.shot("chart-report")

    def close(self):
        result = subprocess.run([self.args.xclose, APP_NAME], capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("close request failed: %s" % result.stderr)
        try:
            code = self.app.wait(30)
        except subprocess.TimeoutExpired:
            self.d.shot("not-closed")
            raise AssertionError("the program did not end within 30 s of the close request")
        if code != 0:
            raise AssertionError("the program ended with status %d" % code)
        log("program closed")

    def run(self):
        self.start_accessibility_bus()
        self.start_simulator()
        self.start_program()
        steps = [self.wizard, self.download, self.group, self.reports, self.close]
        for step in steps:
            log("step: %s" % step.__name__)
            step()
        walk_checks.check_all(self.work, os.path.join(self.args.out, "history.tsv"),
                              os.path.join(self.args.documents, EXPORT_NAME), NAMES, GROUP,
                              GROUP_CHANNELS,
                              log)


def start_x_server():
    """A virtual X server of the walk's own on a display number it picks
    itself (-displayfd), so that no other server, live or left over, can be
    taken for it; DISPLAY is set for everything started afterwards.

    -noreset: an X server resets whenever its last client leaves, and a client
    that connects during the reset is refused. The accessibility bus launcher
    connects only to publish its address on the root window, so without it the
    program, started right after, could be refused ("could not connect to
    display") and the walk would wait on an empty screen."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
         "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    os.environ.pop("XAUTHORITY", None)
    log("X server on :%s" % number)
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--xclose", required=True)
    parser.add_argument("--out", required=True, help="screenshots, logs and the working dir")
    args = parser.parse_args()
    for name in ("app", "sim", "xclose", "out"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    for tool in ("Xvfb", "xdotool", "import"):
        if shutil.which(tool) is None:
            print("user walk skipped: %s is not installed" % tool)
            return SKIP
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("user walk needs a D-Bus session (run it under dbus-run-session)")
        return 1

    shutil.rmtree(args.out, ignore_errors=True)
    args.shots = os.path.join(args.out, "screenshots")
    args.work = os.path.join(args.out, "work")
    os.makedirs(args.shots)
    os.makedirs(args.work)
    # The user's documents folder, where "Do pliku" starts, as the desktop's
    # xdg-user-dirs names it.
    args.documents = os.path.join(args.out, "documents")
    os.makedirs(args.documents)
    os.makedirs(os.path.join(args.out, "xdg-config"))
    with open(os.path.join(args.out, "xdg-config", "user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_DOCUMENTS_DIR="%s"\n' % args.documents)
    args.runtime = tempfile.mkdtemp(prefix="vintra-walk-rt-")
    os.chmod(args.runtime, 0o700)

    display = start_x_server()
    walk = Walk(args)
    try:
        walk.run()
        log("user walk passed; screenshots in %s" % args.shots)
        return 0
    except Exception:
        traceback.print_exc()
        try:
            walk.d.shot("failure")
            log("accessibility tree at the failure:\n" + walk.d.dump())
        except Exception:
            pass
        return 1
    finally:
        walk.stop_all()
        display.terminate()
        display.wait()
        shutil.rmtree(args.runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
