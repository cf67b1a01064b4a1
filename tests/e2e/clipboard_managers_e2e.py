"""End to end: a BMP recording while a real clipboard manager runs (CopyQ, xfce4-clipman).

Each manager runs with the built program on an X server of its own (Xvfb), with its own
home, settings and session bus, for a table of cases:

- distinct: five distinct PNG pictures copied with xclip, each taken as one frame;
- same twice: one picture copied twice in a row, two frames;
- quits before taken: a program that offers its picture in more than one type, as image
  applications do (tests/e2e/picture_owner.py), quits after the manager stored the picture
  but before the program looked (the program is stopped meanwhile): a manager that keeps
  the clipboard filled gives the picture to the program as one frame, one that does not
  leaves the clipboard empty;
- quits after taken: that program, offering a screenshot, quits right after the program
  read it, before the program emptied the clipboard (decoding a picture that large takes
  longer than the manager takes to put it back): no second frame.

Every frame is judged pixel for pixel with PIL against its picture, and the frames must
be exactly the copies made: a picture copied last by xclip, taken once more, ends the
recording so that an extra frame cannot hide at the end.

usage: clipboard_managers_e2e.py PIKROVA_EXECUTABLE
"""
import collections
import contextlib
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

from PIL import Image
from Xlib import display as xdisplay

from bmp_recording_e2e import ENDE, expect_frame, pattern, start_recording, type_rectangle, XS, YS
from pikrova_session import TIMEOUT, Pikrova, copy_png_until_taken, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from virtual_display import VirtualDisplay  # noqa: E402

PICTURE_OWNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "picture_owner.py")


def selection_owner(name):
    connection = xdisplay.Display()
    try:
        owner = connection.get_selection_owner(connection.intern_atom(name))
        return owner if isinstance(owner, int) else owner.id  # X.NONE: no owner
    finally:
        connection.close()


@contextlib.contextmanager
def process_group(command, env=None, **options):
    """The command in a process group of its own, killed with all it started at the end."""
    process = subprocess.Popen(command, env=env, start_new_session=True, **options)
    try:
        yield process
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=TIMEOUT)


@contextlib.contextmanager
def copyq(home):
    """CopyQ's server, with settings of its own; it stores pictures with its image plugin."""
    os.environ["COPYQ_SETTINGS_PATH"] = os.path.join(home, "copyq")
    with process_group(["copyq"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        # Answered once the server takes commands; its clipboard monitor starts with it.
        wait_until(lambda: subprocess.run(["copyq", "count"], capture_output=True,
                                          timeout=TIMEOUT).returncode == 0, "CopyQ's server")
        yield


@contextlib.contextmanager
def clipman(home):
    """xfce4-clipman with its settings daemon on a session bus of its own, and a system tray
    (trayer) for its icon: without one it quits after a minute."""
    with process_group(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True) as bus:
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        with process_group(["trayer"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), \
                process_group(["xfce4-clipman"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL):
            # Its clipboard daemon announces itself as the session's clipboard manager.
            wait_until(lambda: selection_owner("CLIPBOARD_MANAGER") != 0, "xfce4-clipman")
            yield


# start: how to start it; every_type: whether it reads a picture in every type offered (or
# in one); keeps: whether it puts that picture back when the picture's owner quits.
Manager = collections.namedtuple("Manager", "name start every_type keeps")
MANAGERS = [
    Manager("CopyQ", copyq, False, False),
    Manager("xfce4-clipman", clipman, True, True),
]


class Owner:
    """picture_owner.py offering a picture in the types given, each TYPE=FILE."""

    def __init__(self, *offers):
        self.types = [offer.split("=", 1)[0] for offer in offers]
        self.process = subprocess.Popen([sys.executable, PICTURE_OWNER, *offers],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line) for line in self.process.stdout],
                         daemon=True).start()
        assert self.said() == ["owner"]

    def said(self):
        try:
            return self.lines.get(timeout=TIMEOUT).split()
        except queue.Empty:
            raise AssertionError("the picture's owner said nothing") from None

    def wait_stored(self, manager):
        """Waits until the manager has read the picture in the types it stores."""
        missing = set(self.types)
        while missing == set(self.types) or (manager.every_type and missing):
            line = self.said()
            assert line[:1] == ["served"], line
            missing.discard(line[2])

    def tell(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def ended(self):
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError("the picture's owner did not end")


class Recording:
    """The frames of one recording, and the pictures each must show."""

    def __init__(self, pikrova, folder):
        self.pikrova = pikrova
        self.folder = folder
        self.sources = []
        self.pictures = 0

    def picture(self, tag, size=(48, 32)):
        """A new picture of the size, distinct from all others in the frame's rectangle, saved
        as PNG and as BMP; returns both paths."""
        self.pictures += 1
        k = self.pictures
        picture = Image.linear_gradient("L").resize(size).convert("RGB")
        picture.paste(pattern(48, 32))
        for dx in range(4):
            picture.putpixel((XS + dx, YS + k % 20), (k * 7 % 256, 255 - k, 40 * dx))
        png = os.path.join(self.folder, f"{tag}{k}.png")
        picture.save(png)
        bmp = png[:-4] + ".bmp"
        if size == (48, 32):
            picture.save(bmp)
        return png, bmp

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
        copy_png_until_taken(png)
        self.expect(png)

    def check(self):
        written = sorted(f for f in os.listdir(self.folder) if f.startswith("shot"))
        want = [os.path.basename(self.frame(n)) for n in range(len(self.sources))]
        assert written == want, f"frames {written}, copies {want}"
        for number, source in enumerate(self.sources):
            expect_frame(self.frame(number), source)


@contextlib.contextmanager
def stopped(pikrova):
    """The program stopped: it does not look at the clipboard until the block ends."""
    pikrova.process.send_signal(signal.SIGSTOP)
    try:
        yield
    finally:
        pikrova.process.send_signal(signal.SIGCONT)


def distinct(recording, manager):
    for _ in range(5):
        recording.copy(recording.picture("distinct")[0])


def same_twice(recording, manager):
    png = recording.picture("same")[0]
    recording.copy(png)
    recording.copy(png)


def quits_after_taken(recording, manager):
    # A screenshot, offered as Qt programs do: their own type, then PNG and JPEG.
    png = recording.picture("after", (3000, 2000))[0]
    jpeg = png[:-4] + ".jpg"
    Image.open(png).save(jpeg)
    with stopped(recording.pikrova):
        owner = Owner(f"application/x-qt-image={png}", f"image/png={png}", f"image/jpeg={jpeg}")
        owner.wait_stored(manager)
        owner.tell("arm")
    owner.ended()
    recording.expect(png)


def quits_before_taken(recording, manager):
    png, bmp = recording.picture("before")
    with stopped(recording.pikrova):
        owner = Owner(f"image/png={png}", f"image/bmp={bmp}")
        owner.wait_stored(manager)
        owner.tell("quit")
        owner.ended()
        if manager.keeps:
            wait_until(lambda: selection_owner("CLIPBOARD") != 0, "the picture put back")
    if manager.keeps:
        recording.expect(bmp)


# Quitting before the picture was taken comes first: once xfce4-clipman has put a picture
# back, it stores the next copy only after a copy of its own or of the program.
CASES = [distinct, same_twice, quits_before_taken, quits_after_taken]


def record_with(manager, executable):
    with VirtualDisplay(size="1280x1024"), tempfile.TemporaryDirectory() as home, \
            tempfile.TemporaryDirectory() as folder:
        os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                          XDG_CACHE_HOME=os.path.join(home, ".cache"),
                          XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                          XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1")
        with manager.start(home), Pikrova(executable, folder) as pikrova:
            type_rectangle(pikrova)
            start_recording(pikrova, os.path.join(folder, "shot.bmp"))
            recording = Recording(pikrova, folder)
            made = []
            for case in CASES:
                before = len(recording.sources)
                case(recording, manager)
                made.append(f"{case.__name__} {len(recording.sources) - before}")
            recording.copy(recording.picture("last")[0])
            pikrova.click(*ENDE)
            recording.check()
            print(f"{manager.name}: frames as copied ({', '.join(made)})")


def main(executable):
    missing = [tool for tool in ("Xvfb", "xclip", "copyq", "xfce4-clipman", "trayer",
                                 "dbus-daemon") if shutil.which(tool) is None]
    if missing:
        print("not installed:", *missing)
        return 77
    saved = dict(os.environ)
    for manager in MANAGERS:
        try:
            record_with(manager, executable)
        finally:
            os.environ.clear()
            os.environ.update(saved)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
