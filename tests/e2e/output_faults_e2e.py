"""End to end: faults of the disk, the process and the window during a recording, for every
kind of output.

One table: each fault is tried on four outputs, a movie of an intra codec (Motion JPEG), a
movie of an inter codec (H.264 by x264), a BMP series and a JPEG series. Each row starts the
built program under an X server of its own (so rows may run beside other tests), from a copy
in a folder of its own; the recording goes to a small tmpfs mounted in a private mount
namespace, so that a disk can be filled or made read-only without touching the host.
Each row checks what the user sees (the error box's text and the state label, read through
the accessibility bus as a screen reader reads them; a stall that takes no picture; the
window still answering; the exit status) and what is on disk afterwards: every frame made
before the fault intact (decoded by ffmpeg or PIL and compared with its picture), at most
the frame in flight missing, no partial file under a frame's name, the movie finished
wherever the program could still finish it.

usage: output_faults_e2e.py PIKROVA_EXECUTABLE FAULT[:KIND]...
FAULT is one of the keys of FAULTS, tried on every kind of KINDS or on KIND alone.
"""
import contextlib
import ctypes
import errno
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import namedtuple

from PIL import Image, ImageChops, ImageStat

from avi_recording_e2e import HEIGHT, WIDTH, decoded_frames, visible, window_geometry
from bmp_recording_e2e import BOX, ENDE, XE, XS, YE, YS, start_recording
from pikrova_session import (TIMEOUT, Pikrova, close_window, copy_png, find_window, run,
                             visible_windows, wait_until)
from x_server_lost_e2e import header_frames

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from virtual_display import VirtualDisplay  # noqa: E402

# An output kind: the extension of its name, the dialog that its start shows (accepted with
# Enter) and the settings file the program starts with (the codec the dialog offers first).
Kind = namedtuple("Kind", "extension dialog settings movie")
KINDS = {
    "avi_mjpeg": Kind(".avi", "ビデオの圧縮", "[AHL]\nHandler=$47504A4D\n", True),
    "avi_h264": Kind(".avi", "ビデオの圧縮", "[AHL]\nHandler=$34363248\nKeyFrameEvery=30\n", True),
    "bmp": Kind(".bmp", None, None, False),
    "jpeg": Kind(".jpg", "JPEG圧縮率の指定", None, False),
}

LOSSY_TOLERANCE = 8  # mean difference per channel a lossy codec may make on a frame
BIG = (1920, 1080)  # frames whose writing takes long enough to be killed in the middle
# Frames whose encoding by x264 takes about a second: long enough to end the X server in the
# middle of it.
HUGE = (7680, 4320)
# Smooth pictures of clearly different colours, so that a lossy frame is still known for
# its picture.
TINTS = [(200, 40, 40), (40, 190, 40), (40, 40, 200), (190, 190, 40), (40, 190, 190)]
STALL_WAIT = 0.8  # seconds: eight checks of the clipboard
CLONE_NEWNS = 0x00020000
BUS_MARK = "PIKROVA_FAULTS_BUS"  # set once this script runs on a session bus of its own


# ---- the machine: a private mount namespace, a small disk, an X server per row ----

def private_mounts():
    """Moves this process into a mount namespace of its own. Returns why that is impossible,
    or None."""
    if os.geteuid() != 0:
        return "mounting a small disk needs root"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return "no private mount namespace: " + os.strerror(ctypes.get_errno())
    if subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True).returncode != 0:
        return "the mounts cannot be made private"
    return None


@contextlib.contextmanager
def small_disk(path, size):
    """A tmpfs of the size at path, with the folder "out" on it; yields that folder."""
    os.makedirs(path)
    run("mount", "-t", "tmpfs", "-o", f"size={size},mode=755", "pikrova-faults", path)
    try:
        folder = os.path.join(path, "out")
        os.mkdir(folder)
        yield folder
    finally:
        subprocess.run(["umount", "-l", path], check=False)


def fill_disk(folder):
    """Writes a file into the folder until its disk is full."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as filler:
        for chunk in (65536, 4096, 1):
            try:
                while True:
                    filler.write(b"\xa5" * chunk)
            except OSError as e:
                assert e.errno == errno.ENOSPC, e


def save_pictures(folder):
    """Writes the test pictures into the folder as PNG files; returns their paths."""
    paths = []
    for number, (red, green, blue) in enumerate(TINTS):
        picture = Image.new("RGB", (64, 48))
        picture.putdata([(red + x // 2, green + y // 2, blue) for y in range(48) for x in range(64)])
        paths.append(os.path.join(folder, f"picture{number}.png"))
        picture.save(paths[-1])
    return paths


def save_big_pictures(folder, count, size):
    """Smooth pictures of the size, as PNG files in the folder; returns their paths."""
    across = Image.linear_gradient("L").rotate(90).resize(size)
    down = Image.linear_gradient("L").resize(size)
    paths = []
    for number, (red, green, blue) in enumerate(TINTS[:count]):
        picture = Image.merge("RGB", (across.point(lambda v, red=red: red + v // 4),
                                      down.point(lambda v, green=green: green + v // 4),
                                      Image.new("L", size, blue)))
        paths.append(os.path.join(folder, f"big{number}.png"))
        picture.save(paths[-1])
    return paths


# ---- what the user sees ----

@contextlib.contextmanager
def accessibility_bus():
    """The accessibility bus on this session bus; the program's windows show on it."""
    # Without a display: it would announce the bus on that X server to everyone using it.
    # In a process group of its own, so that the bus daemon it starts ends with it.
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env={k: v for k, v in os.environ.items() if k != "DISPLAY"},
                                start_new_session=True)
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    try:
        yield
    finally:
        os.killpg(launcher.pid, signal.SIGKILL)
        launcher.wait()


def accessible(role, name=None):
    """The first accessible of the running program with the role (and the name matching,
    when given), or None."""
    import pyatspi  # connects to the accessibility bus, which must be up by now

    def search(node, depth):
        if node is None or depth > 8:
            return None
        try:
            if node.getRoleName() == role and (name is None or re.search(name, node.name)):
                return node
            children = list(node)
        except Exception:  # a window that went away meanwhile
            return None
        for child in children:
            found = search(child, depth + 1)
            if found is not None:
                return found
        return None

    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.name == "pikrova":
            found = search(application, 0)
            if found is not None:
                return found
    return None


def error_box_text():
    """The text of the error box that is open now; closes it with Enter."""
    box = find_window("^Pikrova$")
    alert = []
    wait_until(lambda: alert.append(accessible("alert")) or alert[-1] is not None,
               "the error box on the accessibility bus")
    text = [child.name for child in alert[-1] if child.getRoleName() == "label"]
    run("xdotool", "key", "Return")
    wait_until(lambda: box not in visible_windows("^Pikrova$"), "the error box to close")
    return "\n".join(text)


def no_error_box():
    return not visible_windows("^Pikrova$")


def state_text():
    """The text of the state label (the one label in its panel)."""
    found = []
    # A program just started shows on the bus a moment after its window.
    wait_until(lambda: found.append(accessible("frame")) or found[-1] is not None,
               "the state label on the accessibility bus")
    panel = found[-1]
    labels = [child.name for child in panel if child.getRoleName() == "label"]
    assert len(labels) == 1, labels
    return labels[0]


def end_enabled():
    import pyatspi
    return accessible("push button", "^4,出力終了$").getState().contains(pyatspi.STATE_ENABLED)


def close_preview(movie):
    """Closes the preview of the finished movie with its stop button."""
    preview = find_window("^" + re.escape(movie) + "$")
    wait_until(lambda: window_geometry(preview)[2:] == (WIDTH + 23, HEIGHT + 24),
               "the preview to take the movie's size")
    run("xdotool", "mousemove", "--sync", "--window", preview, str(20 + (WIDTH + 1) // 2), "10",
        "click", "1")
    wait_until(lambda: not visible(preview), "the preview to close")


# ---- a recording ----

class Row:
    """One row of the table: the program recording one kind of output into a folder."""

    def __init__(self, kind, home, folder, size=None):
        """size: of the pictures and the frames; small ones of five tints when None."""
        self.kind = kind
        self.home = home
        self.sources = save_big_pictures(home, 2, size) if size else save_pictures(home)
        self.rectangle = (0, 0, size[0] - 1, size[1] - 1) if size else (XS, YS, XE, YE)
        self.folder = folder
        self.out = os.path.join(folder, "shot" + kind.extension)
        self.made = 0  # frames the program has reported done
        self.pikrova = None
        self.size_before = 0

    def start_program(self):
        program = os.path.join(self.home, "pikrova")
        shutil.copy(sys.argv[1], program)
        if self.kind.settings:
            with open(os.path.join(self.home, "pikrova.ini"), "w", encoding="utf-8") as f:
                f.write(self.kind.settings)
        self.pikrova = Pikrova(program, self.home)
        for box, value in zip(("XS", "YS", "XE", "YE"), self.rectangle):
            self.pikrova.type_into_box(*BOX[box], str(value))
        assert state_text() == ""

    def start(self, out=None):
        self.out = out or self.out
        self.made = 0
        start_recording(self.pikrova, self.out, self.kind.dialog)

    def frame_name(self, number):
        base, extension = os.path.splitext(self.out)
        return f"{base}{number:03d}{extension}"

    def written(self, number):
        """Whether frame number is on disk as the program reports it done."""
        if self.kind.movie:
            return os.path.getsize(self.out) > self.size_before
        return self.pikrova.title().endswith(self.frame_name(number))

    def copy(self):
        """Copies the next picture and waits until the program has taken it; returns the
        xclip that served it."""
        if self.kind.movie and os.path.exists(self.out):
            self.size_before = os.path.getsize(self.out)
        xclip = copy_png(self.sources[self.made % len(self.sources)])
        xclip.wait(timeout=TIMEOUT)
        return xclip

    def take(self, count):
        """Copies count pictures, each once the frame of the one before is done."""
        for _ in range(count):
            self.copy()
            number = self.made
            wait_until(lambda: self.written(number), f"frame {number} to be written")
            self.made += 1
        wait_until(lambda: state_text() == "完 了", "the state label to say the frame is done")

    def take_until_failure(self, most=80):
        """Copies pictures until a frame fails; returns the error box's text."""
        for _ in range(most):
            self.copy()
            number = self.made
            wait_until(lambda: visible_windows("^Pikrova$") or self.written(number),
                       f"frame {number} to be written or to fail")
            if visible_windows("^Pikrova$"):
                return error_box_text()
            self.made += 1
        raise AssertionError(f"{most} frames written to a full disk")

    def failure(self):
        """Copies a picture, which must fail; returns the error box's text."""
        self.copy()
        wait_until(lambda: visible_windows("^Pikrova$"), f"frame {self.made} to fail")
        return error_box_text()

    def check_stalled(self):
        """A stalled recording: the state label stays at "処理中", the end button waits, and
        a new copy stays on the clipboard."""
        assert state_text() == "処理中", state_text()
        assert end_enabled()
        xclip = copy_png(self.sources[0])
        time.sleep(STALL_WAIT)
        taken = xclip.poll() is not None
        xclip.kill()
        xclip.wait()
        assert not taken, "a stalled recording took a picture"

    def end(self, finished=True):
        """Presses "4,出力終了"; a movie that was finished shows in the preview, closed here.
        Returns the error box's text when one opened instead, else None."""
        self.pikrova.click(*ENDE)
        if not self.kind.movie:
            return None
        if finished:
            close_preview(self.out)
            return None
        wait_until(lambda: visible_windows("^Pikrova$"), "the error box at the end")
        return error_box_text()

    def record_elsewhere(self):
        """A new recording of two frames into a folder with room: complete."""
        self.start(os.path.join(self.home, "again" + self.kind.extension))
        self.take(2)
        self.end()
        assert not end_enabled()
        self.check_on_disk(2, finished=True)

    # ---- what is on disk ----

    def frames_on_disk(self, deleted=()):
        """The frames of the output by number, as independent decoders read them; the
        numbers deleted are left out of a series."""
        if self.kind.movie:
            if not os.path.exists(self.out):
                return {}
            left, top, right, bottom = self.rectangle
            return dict(enumerate(decoded_frames(self.out, right - left + 1, bottom - top + 1)))
        base = os.path.basename(os.path.splitext(self.out)[0])
        names = sorted(n for n in os.listdir(os.path.dirname(self.out)) if n.startswith(base))
        numbers = [n for n in range(len(names) + len(deleted)) if n not in deleted]
        assert names == [os.path.basename(self.frame_name(n)) for n in numbers], names
        frames = {}
        for number in numbers:
            with Image.open(self.frame_name(number)) as picture:
                picture.load()  # a truncated file fails here
                frames[number] = picture.convert("RGB")
        return frames

    def check_on_disk(self, made, in_flight=0, finished=None, deleted=()):
        """The output holds exactly the frames made, or one more (the frame in flight), each
        its picture's rectangle; a movie's header counts them when finished is true, and
        not when it is false. Returns how many frames it holds."""
        frames = self.frames_on_disk(deleted)
        count = len(frames) + len(deleted)
        assert made <= count <= made + in_flight, f"{count} frames, {made} made"
        left, top, right, bottom = self.rectangle
        wanted = [Image.open(source).convert("RGB").crop((left, top, right + 1, bottom + 1))
                  for source in self.sources]
        for number, got in frames.items():
            differences = [ImageStat.Stat(ImageChops.difference(got, want)).mean
                           for want in wanted]
            mine = differences[number % len(wanted)]
            assert max(mine) <= LOSSY_TOLERANCE and mine == min(differences, key=max), \
                f"frame {number} is not its picture: {differences}"
            if self.kind.extension == ".bmp":
                assert max(mine) == 0, f"frame {number} differs"
        if self.kind.movie and finished is not None:
            counted = header_frames(self.out)
            assert (counted == len(frames)) == finished, f"header {counted}, {len(frames)} frames"
        return len(frames)

    def program_output(self):
        """What the program said, once it has ended."""
        if self.pikrova is None:
            return ""
        process = self.pikrova.process
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
        said = process.stdout.read().decode(errors="replace")
        return f"the program ended with {process.returncode}: {said}"

    def exit_status(self):
        status = self.pikrova.process.wait(timeout=TIMEOUT)
        self.pikrova.process.stdout.read()
        return status


# ---- the faults; each returns what the user saw and what was lost ----

def series_message(row, number, template):
    return template.format(name=row.frame_name(number))


def full_disk(row):
    """The disk fills up; "4,出力終了"; a new recording into a folder with room."""
    row.start()
    row.take(3)
    fill_disk(row.folder)
    said = row.take_until_failure()
    if row.kind.movie:
        want = f"動画ファイル {row.out} にフレーム {row.made} を書き込めません: ディスクの空き容量が足りません."
    else:
        want = "ストリームへの書き込みエラー."
    assert said == want, said
    row.check_stalled()
    assert row.end() is None
    made = row.made
    saved = row.check_on_disk(made, finished=True)
    row.record_elsewhere()
    return said, saved, made


def folder_removed(row):
    """The output folder is deleted with what is in it."""
    row.start()
    row.take(2)
    shutil.rmtree(row.folder)
    said = row.failure()
    if row.kind.movie:
        want = f"動画ファイル {row.out} にフレーム 2 を書き込めません: ファイルが削除されました."
    else:
        want = f"ファイル {row.frame_name(2)} を作成できません."
    assert said == want, said
    row.check_stalled()
    at_end = row.end(finished=False)
    if row.kind.movie:
        assert at_end == f"動画ファイル {row.out} を完成できません: ファイルが削除されました.", at_end
    row.record_elsewhere()
    return said + (" / " + at_end if at_end else ""), 0, 2


def folder_read_only(row):
    """The output folder's file system is made read-only (root ignores permission bits)."""
    row.start()
    row.take(2)
    disk = os.path.dirname(row.folder)
    remount = subprocess.run(["mount", "-o", "remount,ro", disk], capture_output=True, text=True)
    if row.kind.movie:
        # The open movie keeps its file system writable: the kernel refuses the remount.
        assert remount.returncode != 0, "remounted read-only under an open movie"
        row.take(2)
        assert row.end() is None
        saved = row.check_on_disk(4, finished=True)
        return "nothing (the remount is refused: busy)", saved, 4
    assert remount.returncode == 0, remount.stderr
    said = row.failure()
    assert said == f"ファイル {row.frame_name(2)} を作成できません.", said
    row.check_stalled()
    row.end()
    saved = row.check_on_disk(2)
    row.record_elsewhere()
    return said, saved, 2


def file_deleted(row):
    """The movie, or the last frame file of a series, is deleted."""
    row.start()
    row.take(2)
    if row.kind.movie:
        os.unlink(row.out)
        said = row.failure()
        assert said == f"動画ファイル {row.out} にフレーム 2 を書き込めません: ファイルが削除されました.", said
        row.check_stalled()
        at_end = row.end(finished=False)
        assert at_end == f"動画ファイル {row.out} を完成できません: ファイルが削除されました.", at_end
        row.record_elsewhere()
        return said + " / " + at_end, 0, 2
    os.unlink(row.frame_name(1))
    row.take(2)
    assert no_error_box()
    row.end()
    saved = row.check_on_disk(4, deleted=(1,))
    return "nothing: the series goes on", saved, 4


def killed(row):
    """SIGKILL to the program as a frame is in flight."""
    row.start()
    row.take(3)
    row.copy()  # taken: its frame is being made
    row.pikrova.process.kill()
    assert row.exit_status() == -signal.SIGKILL
    saved = row.check_on_disk(3, in_flight=1)
    return "(killed)", saved, 4


def killed_writing(row):
    """SIGKILL to the program in the middle of writing a large frame, in two recordings."""
    saved = 0
    for attempt in range(2):
        if attempt:
            row.start_program()
        row.start(os.path.join(row.folder, f"take{attempt}" + row.kind.extension))
        row.take(1)
        before = os.listdir(row.folder), os.path.getsize(row.out) if row.kind.movie else 0
        xclip = copy_png(row.sources[1])  # not waited for: the frame is written meanwhile
        end = time.monotonic() + TIMEOUT
        # Asked without a pause: the writing of a frame takes milliseconds.
        while (os.listdir(row.folder), os.path.getsize(row.out) if row.kind.movie else 0) == before:
            assert time.monotonic() < end, "the frame was never written"
        row.pikrova.process.kill()
        assert row.exit_status() == -signal.SIGKILL
        xclip.wait(timeout=TIMEOUT)
        saved += row.check_on_disk(1, in_flight=1)
    return "(killed while writing)", saved, 4


def x_server_killed(row, server):
    """The X server dies as a frame is in flight: Qt ends the program with status 1."""
    row.start()
    row.take(3)
    row.copy()
    server.kill()
    server.wait(timeout=TIMEOUT)
    status = row.exit_status()
    assert status == 1, f"ended with {status}"
    saved = row.check_on_disk(3, in_flight=1, finished=True)
    return "(its session ended; status 1)", saved, 4


def x_server_killed_encoding(row, server):
    """The X server dies while a huge frame is being encoded into the movie: the program
    writes that frame whole or drops it, then finishes the movie, and ends with status 1.

    The server is ended halfway through the time the frame before took from its copy being
    taken to its being in the file: in the middle of the encoding, which takes most of it.
    (That aim only makes the fault likely to be met; what is checked holds wherever it hits.)"""
    row.start()
    row.copy()
    taken = time.monotonic()
    wait_until(lambda: row.written(0), "frame 0 to be written")
    making = time.monotonic() - taken
    row.made = 1
    row.copy()
    time.sleep(making / 2)
    server.kill()
    server.wait(timeout=TIMEOUT)
    status = row.exit_status()
    assert status == 1, f"ended with {status}"
    saved = row.check_on_disk(1, in_flight=1, finished=True)
    return f"(its session ended {making / 2:.2f} s into a frame; status 1)", saved, 2


def window_closed(row):
    """The main window is closed during a recording: the output is complete."""
    row.start()
    row.take(3)
    close_window(row.pikrova.window)
    status = row.exit_status()
    assert status == 0, status
    saved = row.check_on_disk(3, finished=True)
    return "(the window closed; status 0)", saved, 3


def window_closed_stalled(row):
    """The main window is closed during a recording stalled by a full disk."""
    row.start()
    row.take(3)
    fill_disk(row.folder)
    row.take_until_failure()
    row.check_stalled()
    close_window(row.pikrova.window)
    status = row.exit_status()
    assert status == 0, status
    saved = row.check_on_disk(row.made, finished=True)
    return "the full-disk message; then the window closed, status 0", saved, row.made


def terminated(row):
    """SIGTERM during a recording (the session ends): the program ends as when its window is
    closed, the output complete."""
    row.start()
    row.take(3)
    row.pikrova.process.send_signal(signal.SIGTERM)
    status = row.exit_status()
    assert status == 0, f"ended with {status}"
    saved = row.check_on_disk(3, finished=True)
    return "(SIGTERM; status 0)", saved, 3


def terminated_stalled(row):
    """SIGTERM during a recording stalled by a full disk, its message on the screen."""
    row.start()
    row.take(3)
    fill_disk(row.folder)
    row.take_until_failure()
    row.check_stalled()
    row.pikrova.process.send_signal(signal.SIGTERM)
    status = row.exit_status()
    assert status == 0, f"ended with {status}"
    saved = row.check_on_disk(row.made, finished=True)
    return "the full-disk message; then SIGTERM, status 0", saved, row.made


FAULTS = {
    "full_disk": full_disk,
    "folder_removed": folder_removed,
    "folder_read_only": folder_read_only,
    "file_deleted": file_deleted,
    "killed": killed,
    "killed_writing": killed_writing,
    "x_server_killed": x_server_killed,
    "x_server_killed_encoding": x_server_killed_encoding,
    "window_closed": window_closed,
    "window_closed_stalled": window_closed_stalled,
    "terminated": terminated,
    "terminated_stalled": terminated_stalled,
}


def run_row(fault, kind, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    size = {"killed_writing": BIG, "x_server_killed_encoding": HUGE}.get(fault)
    with VirtualDisplay(size="1024x768") as virtual, \
            small_disk(os.path.join(work, "disk"), "64m" if size else "1m") as folder:
        server = virtual.server
        row = Row(KINDS[kind], home, folder, size)
        try:
            row.start_program()
            if fault.startswith("x_server_killed"):
                return FAULTS[fault](row, server)
            return FAULTS[fault](row)
        except Exception as e:
            server_state = "running" if server.poll() is None else f"ended with {server.returncode}"
            raise AssertionError(f"{e}\n{row.program_output()}\nthe X server {os.environ['DISPLAY']}: "
                                 f"{server_state}; {sorted(os.listdir('/tmp/.X11-unix'))}") from e
        finally:
            if row.pikrova:
                row.pikrova.__exit__()


def main(faults):
    unknown = {f.split(":")[0] for f in faults} - set(FAULTS)
    if unknown or not faults:
        print(f"usage: output_faults_e2e.py PIKROVA_EXECUTABLE {'|'.join(FAULTS)}...")
        return 2
    for tool in ("Xvfb", "dbus-run-session", "/usr/libexec/at-spi-bus-launcher"):
        if not shutil.which(tool):
            print(f"no {tool}")
            return 77
    if not os.environ.get(BUS_MARK):
        os.environ[BUS_MARK] = "1"
        # The accessibility bus keeps its socket in the runtime folder: one of our own, so
        # that runs beside each other never share it.
        os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="pikrova-faults-run-")
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])
    why_not = private_mounts()
    if why_not:
        print(why_not)
        return 77
    try:
        with accessibility_bus():
            return run_table(faults)
    finally:
        shutil.rmtree(os.environ["XDG_RUNTIME_DIR"], ignore_errors=True)


def run_table(faults):
    failed = 0
    for chosen in faults:
        fault, _, only = chosen.partition(":")  # fault:kind tries one kind only
        for kind in [only] if only else KINDS:
            with tempfile.TemporaryDirectory() as work:
                started = time.monotonic()
                try:
                    said, saved, made = run_row(fault, kind, work)
                    print(f"ok   {fault:22} {kind:10} saw: {said} | kept {saved} of {made} frames"
                          f" ({time.monotonic() - started:.1f} s)")
                except Exception as e:  # one row's failure must not hide the others
                    failed += 1
                    print(f"FAIL {fault:22} {kind:10} {type(e).__name__}: {e}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[2:]))
