"""End to end: BMP recordings while a real clipboard manager runs at its defaults, one
manager per run: CopyQ, xfce4-clipman, KDE's Klipper, GPaste's daemon, Parcellite, ClipIt
and Diodon, each as Debian 12 ships it (scripts/install-deps test installs them all; one
that is missing fails the test).

The manager runs with the built program on an X server of its own (Xvfb), in a fresh
session: an empty home with its own XDG folders and a session bus of its own (on which
the manager's helpers start, and which ends with them). Each row of the table is one
recording of its own, in this order (what the manager learned in a row stays for the next):

- distinct: five distinct pictures, each from an editor-like owner that offers it in more
  than one type and stays until the clipboard is taken from it (picture_owner.py): five
  frames;
- same twice: one picture copied twice in a row: two frames;
- xclip quits before looked: `xclip -loops 1` serves one request (the manager's, or the
  program's look at the formats) and quits; the program is stopped meanwhile, so it looks
  only after the copier asked by the manager quit: no frame, no error box;
- editor quits before looked: the editor-like owner quits after the manager looked at its
  copy (stored the picture, if it stores pictures) but before the program looked: a manager
  that puts the picture back gives it to the program as one frame, one that does not
  leaves no frame;
- editor quits after taken: the owner, offering a screenshot, quits right after the program
  read it, before the program emptied the clipboard (decoding a picture that large takes
  longer than a manager takes to put it back): one frame, not two;
- text first, then pictures: a text copied before the recording (so the manager's history
  holds a text, which most managers put back on a clipboard they find empty), then three
  distinct pictures: three frames.

Each row checks that every frame is its picture, pixel for pixel (PIL), that no other
frame was written and that no error box showed; and that the clipboard then stays still:
for 2 s after the row's last frame (the recording still running), and for 1 s after the
recording ended (the program idle), the CLIPBOARD owner changes (XFixes selection events,
counted by a connection of the test's own) are few and none come in the last second, and
the program uses little processor time (utime + stime in /proc/PID/stat). The table of
frames, owner changes (in the whole recording too: the copies, the program's clears, what
the manager put back) and processor time is printed for each row.

usage: clipboard_managers_e2e.py MANAGER PIKROVA_EXECUTABLE
       (MANAGER: copyq, clipman, klipper, gpaste, parcellite, clipit, diodon)
"""
import collections
import contextlib
import os
import queue
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image
from Xlib import X, display as xdisplay
from Xlib.ext import xfixes

from bmp_recording_e2e import ENDE, expect_frame, pattern, start_recording, type_rectangle, XS, YS
from pikrova_session import TIMEOUT, Pikrova, visible_windows, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from virtual_display import VirtualDisplay  # noqa: E402

PICTURE_OWNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "picture_owner.py")

# How still the clipboard must be after a row's last frame (STILL_AFTER_FRAME seconds, the
# recording running) and after the recording ended (STILL_AFTER_END seconds): at most
# MOST_CHANGES owner changes in all (a manager's refill and the program's clear of it), none
# in the last second, and at most MOST_CPU seconds of the program's processor time.
STILL_AFTER_FRAME = 2.0
STILL_AFTER_END = 1.0
MOST_CHANGES = 4
MOST_CPU = 0.3


def selection_owner(name):
    connection = xdisplay.Display()
    try:
        owner = connection.get_selection_owner(connection.intern_atom(name))
        return owner if isinstance(owner, int) else owner.id  # X.NONE: no owner
    finally:
        connection.close()


@contextlib.contextmanager
def process_group(command, **options):
    """The command in a process group of its own, killed with all it started at the end."""
    process = subprocess.Popen(command, start_new_session=True, **options)
    try:
        yield process
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=TIMEOUT)


def quiet(command):
    return process_group(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@contextlib.contextmanager
def session_bus():
    """A D-Bus session bus of its own, made the session's (DBUS_SESSION_BUS_ADDRESS); the
    services it starts (kglobalaccel, zeitgeist, xfconfd...) run in its process group and
    end with it. Started with the session's environment, so that they find the display."""
    with process_group(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True) as bus:
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        yield


def bus_name_owned(name):
    said = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           f"string:{name}"], capture_output=True, text=True, timeout=TIMEOUT)
    return "boolean true" in said.stdout


def watching(manager_process):
    """Waits until the manager looks at the clipboard: copies of a type no manager stores,
    each offered for a second, until the manager asks one for anything (some ask TARGETS,
    some text at once); its history stays empty. (Some managers look only at the copies made
    after they started watching: a copy made before is not asked.)"""
    probe = os.path.join(os.environ["HOME"], "probe")
    with open(probe, "w") as f:
        f.write("probe")
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        assert manager_process.poll() is None, "the manager ended at its start"
        owner = Owner("application/x-pikrova-probe=" + probe)
        try:
            with contextlib.suppress(AssertionError):
                if owner.said(1)[:1] == ["asked"]:
                    return
        finally:
            owner.tell("quit")
            owner.ended()
    raise AssertionError("the manager never looked at the clipboard")


@contextlib.contextmanager
def copyq():
    """CopyQ's server, with settings of its own; it stores pictures with its image plugin."""
    os.environ["COPYQ_SETTINGS_PATH"] = os.path.join(os.environ["HOME"], "copyq")
    with quiet(["copyq"]):
        # Answered once the server takes commands; its clipboard monitor starts with it.
        wait_until(lambda: subprocess.run(["copyq", "count"], capture_output=True,
                                          timeout=TIMEOUT).returncode == 0, "CopyQ's server")
        yield


@contextlib.contextmanager
def clipman():
    """xfce4-clipman with its settings daemon on the session bus, and a system tray (trayer)
    for its icon: without one it quits after a minute."""
    with quiet(["trayer"]), quiet(["xfce4-clipman"]):
        # Its clipboard daemon announces itself as the session's clipboard manager.
        wait_until(lambda: selection_owner("CLIPBOARD_MANAGER") != 0, "xfce4-clipman")
        yield


def started_manager(command, bus_name=None):
    """A manager started by the command, ready once it looks at the clipboard (and owns its
    bus name, where it has one)."""
    @contextlib.contextmanager
    def start():
        with quiet(command) as manager:
            if bus_name:
                wait_until(lambda: bus_name_owned(bus_name), bus_name)
            watching(manager)
            yield
    return start


# name: as the test is called; tools: what must be installed; start: how to start it;
# every_type: whether it reads a picture in every type offered (True), in one (False), or
# not at all (None); keeps: whether it puts that picture back when the picture's owner quits.
Manager = collections.namedtuple("Manager", "name title tools start every_type keeps")
MANAGERS = {m.name: m for m in [
    Manager("copyq", "CopyQ", ("copyq",), copyq, False, False),
    Manager("clipman", "xfce4-clipman", ("xfce4-clipman", "trayer"), clipman, True, True),
    # Klipper of KDE Plasma 5.27 (plasma-workspace), on X11 through Qt's xcb platform.
    Manager("klipper", "Klipper", ("klipper",), started_manager(["klipper"], "org.kde.klipper"),
            None, False),
    Manager("gpaste", "GPaste", ("/usr/libexec/gpaste/gpaste-daemon",),
            started_manager(["/usr/libexec/gpaste/gpaste-daemon"], "org.gnome.GPaste"),
            None, False),
    Manager("parcellite", "Parcellite", ("parcellite",), started_manager(["parcellite"]),
            None, False),
    # Debian's clipit command is a wrapper that only tells that it is disabled.
    Manager("clipit", "ClipIt", ("clipit.real",), started_manager(["clipit.real"]), None, False),
    Manager("diodon", "Diodon", ("diodon",), started_manager(["diodon"], "net.launchpad.Diodon"),
            None, False),
]}


class Owner:
    """picture_owner.py offering the types given, each TYPE=FILE; it tells every request."""

    def __init__(self, *offers, later=False):
        """later: the copy is made only by take()."""
        self.types = [offer.rsplit("=", 1)[0] for offer in offers]
        self.process = subprocess.Popen(
            [sys.executable, PICTURE_OWNER, "--requests", *(["--later"] if later else []),
             *offers], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line) for line in self.process.stdout],
                         daemon=True).start()
        assert self.said() == ["ready" if later else "owner"]

    def take(self):
        self.tell("take")
        assert self.said() == ["owner"]

    def said(self, timeout=TIMEOUT):
        try:
            return self.lines.get(timeout=max(timeout, 0)).split()
        except queue.Empty:
            raise AssertionError("the owner said nothing") from None

    def wait_looked_at(self, manager):
        """Waits until the manager has looked at the copy: read the picture in the types it
        stores, or asked anything where it stores no picture."""
        missing = set(self.types)
        while True:
            line = self.said()
            if line[:1] == ["served"]:
                missing.discard(line[2])
            if manager.every_type is None and line[:1] == ["asked"]:
                return
            if missing != set(self.types) and not (manager.every_type and missing):
                return

    def tell(self, command):
        with contextlib.suppress(BrokenPipeError):
            self.process.stdin.write(command + "\n")
            self.process.stdin.flush()

    def ended(self):
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the owner did not end")


class OwnerChanges:
    """Counts the CLIPBOARD owner changes, as XFixes reports them, on a connection of its own,
    with the time each came."""

    def __init__(self):
        self.times = []
        self.stop = False
        self.connection = xdisplay.Display()
        self.connection.xfixes_query_version()
        self.connection.xfixes_select_selection_input(
            self.connection.screen().root, self.connection.intern_atom("CLIPBOARD"),
            xfixes.XFixesSetSelectionOwnerNotifyMask |
            xfixes.XFixesSelectionWindowDestroyNotifyMask |
            xfixes.XFixesSelectionClientCloseNotifyMask)
        self.connection.sync()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.stop:
            if not self.connection.pending_events():
                select.select([self.connection.fileno()], [], [], 0.1)
                if not self.connection.pending_events():
                    continue
            self.connection.next_event()
            self.times.append(time.monotonic())

    def close(self):
        self.stop = True
        self.thread.join()
        self.connection.close()


def processor_time(pid):
    """The process's processor time so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Stillness:
    """What the clipboard and the program did over one span: owner changes, those in its last
    second, and the program's processor time."""

    def __init__(self, changes, pid, seconds):
        start = time.monotonic()
        cpu = processor_time(pid)
        time.sleep(seconds)
        end = time.monotonic()
        self.cpu = processor_time(pid) - cpu
        self.changes = sum(start <= t < end for t in changes.times)
        self.late = sum(end - 1 <= t < end for t in changes.times)

    def __str__(self):
        return f"{self.changes} owner changes, {self.cpu:.2f} s CPU"

    def check(self, what):
        assert self.changes <= MOST_CHANGES and self.late == 0 and self.cpu <= MOST_CPU, \
            f"the clipboard not still {what}: {self.changes} owner changes ({self.late} in " \
            f"the last second), {self.cpu:.2f} s of processor time"


class Recording:
    """The frames of one recording, and the pictures each must show."""

    pictures = 0  # made so far, by every recording: each one differs from all others

    def __init__(self, pikrova, folder, manager):
        self.pikrova = pikrova
        self.folder = folder
        self.manager = manager
        self.sources = []

    def picture(self, tag, size=(48, 32)):
        """A new picture of the size, distinct from all others in the frame's rectangle, saved
        as PNG and as BMP (and JPEG, for a large one); returns the PNG's path."""
        Recording.pictures += 1
        k = Recording.pictures
        picture = Image.linear_gradient("L").resize(size).convert("RGB")
        picture.paste(pattern(48, 32))
        for dx in range(4):
            picture.putpixel((XS + dx, YS + k % 20), (k * 7 % 256, 255 - k, 40 * dx))
        png = os.path.join(self.folder, f"{tag}{k}.png")
        picture.save(png)
        picture.save(png[:-4] + (".bmp" if size == (48, 32) else ".jpg"))
        return png

    def frame(self, number):
        return os.path.join(self.folder, f"shot{number:03d}.bmp")

    def written(self):
        """How many frames the title says were written."""
        title = self.pikrova.title()
        stem = os.path.join(self.folder, "shot")
        at = title.rfind(stem) + len(stem)
        number = title[at:at + 3]
        return int(number) + 1 if stem in title and number.isdigit() else 0

    def expect(self, source):
        """The next frame must show the source; waits until it (or a later one: an extra
        frame, which check() reports) is written."""
        self.sources.append(source)
        count = len(self.sources)
        wait_until(lambda: self.written() >= count, f"{self.frame(count - 1)} to be written")

    def copy(self, png):
        """Copies the picture as an image editor does, in two types, and waits for its frame;
        the editor ends when the program's clear takes the clipboard from it."""
        owner = Owner(f"image/png={png}", f"image/bmp={png[:-4]}.bmp")
        self.expect(png)
        owner.ended()

    def check(self):
        written = sorted(f for f in os.listdir(self.folder) if f.startswith("shot"))
        want = [os.path.basename(self.frame(n)) for n in range(len(self.sources))]
        assert written == want, f"frames {written}, copies {want}"
        for number, source in enumerate(self.sources):
            expect_frame(self.frame(number), source)


def release_primary():
    """Leaves the PRIMARY selection without an owner: a window of ours takes it and goes."""
    connection = xdisplay.Display()
    try:
        window = connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        window.set_selection_owner(connection.intern_atom("PRIMARY"), X.CurrentTime)
        connection.sync()
    finally:
        connection.close()


@contextlib.contextmanager
def stopped(pikrova):
    """The program stopped: it does not look at the clipboard until the block ends. The text
    selected in its window (the save dialog's file name) is no longer the PRIMARY selection
    then: a manager that asks for it (ClipIt, at every look) would wait for the stopped
    program and look at nothing else meanwhile (GTK waits up to 30 s). For the same reason
    the block makes its copy at once (Owner's later): a manager that polls (Parcellite) and
    asks the program's emptied clipboard in the meantime would wait for it too."""
    release_primary()
    pikrova.process.send_signal(signal.SIGSTOP)
    try:
        yield
    finally:
        pikrova.process.send_signal(signal.SIGCONT)


# The rows: each does its copies in a recording of its own, and says which frames come.

def distinct(recording):
    for _ in range(5):
        recording.copy(recording.picture("distinct"))


def same_twice(recording):
    png = recording.picture("same")
    recording.copy(png)
    recording.copy(png)


def xclip_quits_before_looked(recording):
    png = recording.picture("xclip")
    with stopped(recording.pikrova):
        xclip = subprocess.Popen(["xclip", "-quiet", "-loops", "1", "-selection", "clipboard",
                                 "-t", "image/png", "-i", png], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        # xclip counts every request but TARGETS as its one transfer: a manager that reads
        # the copy (a picture, or text, which xclip answers with the same bytes) ends it.
        with contextlib.suppress(subprocess.TimeoutExpired):
            xclip.wait(timeout=3)
        # A manager that asks TARGETS alone leaves the transfer to the program: one frame.
        left_to_the_program = xclip.poll() is None
    if left_to_the_program:
        recording.expect(png)
    xclip.wait(timeout=TIMEOUT)
    time.sleep(0.5)  # the program's next look


def editor_quits_before_looked(recording):
    png = recording.picture("before")
    bmp = png[:-4] + ".bmp"
    owner = Owner(f"image/png={png}", f"image/bmp={bmp}", later=True)
    with stopped(recording.pikrova):
        owner.take()
        owner.wait_looked_at(recording.manager)
        owner.tell("quit")
        owner.ended()
        if recording.manager.keeps:
            wait_until(lambda: selection_owner("CLIPBOARD") != 0, "the picture put back")
        else:
            time.sleep(0.5)  # what the manager does when its owner quit
    if recording.manager.keeps:
        recording.expect(bmp)
    else:
        time.sleep(0.5)  # the program's next look


def editor_quits_after_taken(recording):
    # A screenshot, offered as Qt programs do: their own type, then PNG and JPEG.
    png = recording.picture("after", (3000, 2000))
    jpeg = png[:-4] + ".jpg"
    owner = Owner(f"application/x-qt-image={png}", f"image/png={png}", f"image/jpeg={jpeg}",
                  later=True)
    with stopped(recording.pikrova):
        owner.take()
        owner.wait_looked_at(recording.manager)
        owner.tell("arm")
    owner.ended()
    recording.expect(png)


def text_then_pictures(recording):
    for _ in range(3):
        recording.copy(recording.picture("after-text"))


def copy_text(folder, manager):
    """A text copied by an editor, which the manager looked at (stored) before it ends."""
    text = os.path.join(folder, "text.txt")
    with open(text, "w") as f:
        f.write("ピクロヴァ text copied before the recording")
    owner = Owner(*(f"{t}={text}" for t in ("UTF8_STRING", "text/plain;charset=utf-8",
                                             "text/plain", "STRING", "TEXT")))
    end = time.monotonic() + TIMEOUT
    while owner.said(end - time.monotonic())[:1] != ["served"]:
        pass
    time.sleep(0.3)  # the manager's other requests
    return owner


Row = collections.namedtuple("Row", "name run before")
ROWS = [
    Row("distinct", distinct, None),
    Row("same twice", same_twice, None),
    # Before the next row: once xfce4-clipman has put a picture back, it stores the next copy
    # only after a copy of its own or of the program.
    Row("editor quits before looked", editor_quits_before_looked, None),
    Row("editor quits after taken", editor_quits_after_taken, None),
    Row("xclip quits before looked", xclip_quits_before_looked, None),
    Row("text first, then pictures", text_then_pictures, copy_text),
]


def record_row(pikrova, manager, row, folder, changes):
    """The row in a recording of its own; returns what the table shows of it."""
    os.mkdir(folder)
    before = row.before(folder, manager) if row.before else None
    start_recording(pikrova, os.path.join(folder, "shot.bmp"))
    started = time.monotonic()
    recording = Recording(pikrova, folder, manager)
    row.run(recording)
    after_frame = Stillness(changes, pikrova.process.pid, STILL_AFTER_FRAME)
    during = sum(t >= started for t in changes.times)
    pikrova.click(*ENDE)
    time.sleep(0.3)  # the click handled (the title stays; the next row's start needs the end)
    after_end = Stillness(changes, pikrova.process.pid, STILL_AFTER_END)
    if before:
        before.tell("quit")
        before.ended()
    assert not visible_windows("^Pikrova$"), f"{row.name}: an error box"
    recording.check()
    after_frame.check(f"after the last frame of {row.name!r}")
    after_end.check(f"after the recording of {row.name!r} ended")
    return (f"{manager.title:13} | {row.name:26} | {len(recording.sources)} frames | "
            f"{during:2} owner changes in the recording | after its last frame: {after_frame} | "
            f"after its end: {after_end}")


def main(name, executable):
    manager = MANAGERS[name]
    missing = [tool for tool in ("Xvfb", "xclip", "xdotool", "dbus-daemon", "dbus-send",
                                 *manager.tools) if shutil.which(tool) is None]
    if missing:
        print("not installed (scripts/install-deps test installs them):", *missing)
        return 1
    started = time.monotonic()
    with VirtualDisplay(size="1280x1024"), tempfile.TemporaryDirectory() as home, \
            tempfile.TemporaryDirectory() as folder:
        os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                          XDG_CACHE_HOME=os.path.join(home, ".cache"),
                          XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                          XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                          XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1", QT_QPA_PLATFORM="xcb")
        os.chmod(home, 0o700)
        with session_bus(), manager.start(), Pikrova(executable, folder) as pikrova:
            changes = OwnerChanges()
            try:
                type_rectangle(pikrova)
                for number, row in enumerate(ROWS):
                    print(record_row(pikrova, manager, row, os.path.join(folder, f"row{number}"),
                                     changes), flush=True)
            finally:
                changes.close()
    print(f"{manager.title}: every row as copied, in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
