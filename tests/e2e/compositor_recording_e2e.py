"""End to end: BMP recordings under a headless Wayland compositor (sway, GNOME's mutter or
KDE's kwin) while another window has the focus.

The built program runs once as an XWayland window (its default there) and once as a native
Wayland window (QT_QPA_PLATFORM=wayland). After the recording starts, a second window (a
Wayland one) takes the keyboard focus; then every case of the table copies its pictures, one
after the other, and each copy must become exactly one frame, pixel for pixel, and nothing
else a frame:
  - a Wayland application copies (wl-copy) while another window has the focus;
  - an X11 application copies (xclip), which quits when the program empties the clipboard;
    sway and kwin keep it on their X11 clipboard, as no X11 window has the focus;
  - the copier quits right after its copy was taken (a compositor that keeps copies of its
    own, as mutter does, then offers its copy of the picture: one frame in all);
  - the same picture is copied twice in a row;
  - an X11 application copies while a third window, an X11 one, has the focus: sway and kwin
    also offer the copy on their Wayland clipboard, which must not make a second frame.
The compositors with a data-control protocol (sway, kwin) also get a clipboard manager that
puts the last picture back on an empty clipboard: the program's clear leaves the clipboard
owned, so it puts nothing back. On sway, the focus also moves between the windows, which
must not bring back a picture already taken.

usage: compositor_recording_e2e.py sway|mutter|kwin PIKROVA_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

from compositor_session import SKIP, in_session
from pikrova_session import wait_until

W, H = 64, 48
FRAME_BYTES = 54 + W * 3 * H  # a finished 24-bit BMP frame: header and rows
MANAGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                       "restoring_manager.sh")
QUIET = 1  # seconds in which a picture nobody copied would have become a frame

# (case, the kind of window with the focus, how the picture is copied, which pictures, the
# compositors where the program still fails it and why): one frame for each picture, in
# order. A case is left out where the program is known to fail it; the run says so. A new
# window takes the focus when the kind changes, so the X11 one comes last.
WL_COPY = ["wl-copy", "--foreground", "--type", "image/png"]
XCLIP = ["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i"]
CASES = [
    ("a Wayland application copies, another window focused", "wayland", WL_COPY, [0, 1], {}),
    ("an X11 application copies", "wayland", XCLIP, [2], {}),
    # (xclip would quit after its first answer, which is the list of its formats; on mutter,
    # whose clipboard reads every copy at once, the copier quits after that read, and the
    # picture comes to the program as mutter's copy)
    ("the copier quits after its copy was taken", "wayland",
     WL_COPY[:1] + ["--paste-once"] + WL_COPY[1:], [3], {}),
    ("the same picture copied twice", "wayland", WL_COPY, [4, 4], {}),
    ("an X11 application copies while an X11 window has the focus", "xcb", XCLIP, [1], {}),
]


def pictures(folder, count=5):
    paths = []
    for n in range(count):
        picture = Image.new("RGB", (W, H))
        picture.putdata([((x * 37 + y * 11 + n * 50) % 256, (y * 29 + n * 70) % 256,
                          (x * 13 + y * 53 + n * 90) % 256) for y in range(H) for x in range(W)])
        path = os.path.join(folder, f"picture{n}.png")
        picture.save(path)
        paths.append(path)
    return paths


class Session:
    """The program's window and another one in one compositor."""

    def __init__(self, compositor, executable, folder, platform):
        self.compositor = compositor
        self.executable = os.path.abspath(executable)
        self.folder = folder
        env = {"QT_QPA_PLATFORM": platform} if platform else {}
        self.program = compositor.popen([self.executable], env=env, cwd=folder,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others = []
        # The keys go to the window once it has the focus.
        wait_until(lambda: [w["focused"] for w in self.windows()] == [True],
                   "the program's window with the focus")
        self.program_id = self.windows()[0]["id"]

    def windows(self):
        return self.compositor.windows()

    def window(self, name_part):
        for window in self.windows():
            if name_part in window["name"]:
                return window
        return None

    def program_window(self):
        return [w for w in self.windows() if w["id"] == self.program_id][0]

    def program_title(self):
        return self.program_window()["name"]

    def keys(self, *arguments):
        self.compositor.keys(*arguments)

    def start_recording(self, out):
        self.keys("-k", "Tab", "0", "-k", "Tab", "0", "-k", "Tab", str(W - 1), "-k", "Tab",
                  str(H - 1), "-k", "Tab", "-k", "space")
        wait_until(lambda: self.window("名前を付けて保存") is not None, "the save dialog")
        self.keys("-M", "ctrl", "a", "-m", "ctrl", out, "-k", "Return")
        wait_until(lambda: "出力中" in self.program_title(), "the recording to start")

    def focus_new_window(self, platform):
        """Starts another window of the program, on Qt's platform plugin (wayland, xcb), and
        waits until it has the focus."""
        before = {w["id"] for w in self.windows()}
        other_folder = tempfile.mkdtemp(dir=self.folder)
        self.compositor.give(other_folder)
        self.others.append(self.compositor.popen(
            [self.executable], cwd=other_folder, env={"QT_QPA_PLATFORM": platform},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until(lambda: any(w["focused"] for w in self.windows() if w["id"] not in before),
                   f"a new {platform} window to take the focus")

    def program_focused(self):
        return self.program_window()["focused"]

    def swap_focus(self):
        """Focuses the program's window, then the other one again."""
        other = [w for w in self.windows() if w["id"] != self.program_id][0]
        for window in (self.program_window(), other):
            self.compositor.focus(window["id"])
            wait_until(lambda: any(w["id"] == window["id"] and w["focused"]
                                   for w in self.windows()), "the focus to move")

    def clipboard_offers_png(self):
        """Whether the clipboard offers a picture, as X11 programs see it and, where the
        compositor lets a program look without the focus (data-control), as Wayland
        programs see it: sway and kwin keep a clipboard on each side."""
        offers = self.compositor.run("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS",
                                     check=False)
        if self.compositor.data_control:
            offers += self.compositor.run("wl-paste", "--list-types", check=False)
        return "image/png" in offers

    def copy_until_taken(self, copier, path, frame):
        """Copies the picture and waits until the program has written it as the frame and
        the copier has ended (the program emptied the clipboard, or the copier quit)."""
        with open(path, "rb") as picture:
            process = self.compositor.popen(copier, stdin=picture, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
        try:
            written = os.path.join(self.folder, frame)
            wait_until(lambda: os.path.exists(written) and
                       os.path.getsize(written) == FRAME_BYTES, f"{frame} to be written")
            process.wait(timeout=10)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def close(self):
        for process in self.others + [self.program]:
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=10)


def frames_in(folder):
    return sorted(f for f in os.listdir(folder) if f.startswith("shot") and f.endswith(".bmp"))


def pixels(path):
    return list(Image.open(path).convert("RGB").getdata())


def check_frames(folder, sources, expected):
    """The frames are the expected pictures, pixel for pixel; the message names what each
    frame shows."""
    got = [pixels(os.path.join(folder, frame)) for frame in frames_in(folder)]
    shown = {tuple(pixels(source)): os.path.basename(source) for source in sources}
    assert got == [pixels(source) for source in expected], \
        f"frames: {[shown.get(tuple(frame), 'another picture') for frame in got]}, " \
        f"copied: {[os.path.basename(source) for source in expected]}"


def with_manager(compositor, session, folder, source, expected):
    """A clipboard manager that puts the last picture back on an empty clipboard runs while
    the user copies the same picture twice: two frames, and nothing put back."""
    manager = compositor.popen(["sh", MANAGER, "wayland", folder])
    try:
        wait_until(lambda: os.path.exists(os.path.join(folder, "watching")),
                   "the manager to watch the clipboard")
        for _ in range(2):
            session.copy_until_taken(WL_COPY, source, f"shot{len(expected):03d}.bmp")
            expected.append(source)
            time.sleep(QUIET)
            assert not session.clipboard_offers_png(), "the manager put a picture back"
    finally:
        manager.terminate()
        manager.wait()


def record(compositor, executable, platform):
    """One program run with every case in sequence; returns the number of frames."""
    folder = tempfile.mkdtemp()
    try:
        compositor.give(folder)
        sources = pictures(folder)
        for path in sources:
            compositor.give(path)
        session = Session(compositor, executable, folder, platform)
        try:
            session.start_recording(os.path.join(folder, "shot.bmp"))
            focused = "wayland"
            session.focus_new_window(focused)
            expected = []
            for case, focus, copier, which, faults in CASES:
                if compositor.name in faults:
                    print(f"not run: {case}: {faults[compositor.name]}")
                    continue
                if focus != focused:
                    session.focus_new_window(focus)
                    focused = focus
                for n in which:
                    frame = f"shot{len(expected):03d}.bmp"
                    try:
                        session.copy_until_taken(copier, sources[n], frame)
                    except AssertionError as e:
                        raise AssertionError(
                            f"{case}: {e}; frames: {frames_in(folder)}; windows: "
                            f"{[w['name'] + ' ' + w.get('text', '') for w in session.windows()]}") from e
                    expected.append(sources[n])
                assert not session.program_focused(), f"{case}: the program took the focus"
            if hasattr(compositor, "focus"):
                session.swap_focus()
            time.sleep(QUIET)
            assert not session.clipboard_offers_png(), "a picture came back on the clipboard"
            check_frames(folder, sources, expected)
            if compositor.data_control:
                with_manager(compositor, session, folder, sources[0], expected)
            check_frames(folder, sources, expected)
        finally:
            session.close()
        return len(expected)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(name, executable):
    for platform, what in ((None, "XWayland window"), ("wayland", "Wayland window")):
        def run(compositor):
            frames = record(compositor, executable, platform)
            print(f"{name}, {what}: {frames} frames, each copy once")
            return 0
        if in_session(name, run) == SKIP:
            return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
