"""End to end: BMP recordings under a headless sway while another window has the focus.

The built program runs as an XWayland window (its default there) and as a native Wayland
window (QT_QPA_PLATFORM=wayland). After the recording starts, a second window takes the
keyboard focus; wl-copy then copies PNG pictures, and each must become exactly one frame,
pixel for pixel, also across focus changes (which must not bring back a picture already
taken). Then a clipboard manager that puts the last picture back on an empty clipboard is
started: the program's clear leaves the clipboard owned, so it puts nothing back, and the
same picture copied twice by the user gives two frames. Keys come from wtype through a virtual keyboard that lives for the whole session.

usage: wayland_recording_e2e.py PIKROVA_EXECUTABLE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

from pikrova_session import wait_until
from sway_session import SKIP, Sway, SwayUnavailable

W, H = 64, 48
MANAGER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                       "restoring_manager.sh")


def pictures(folder):
    paths = []
    for n in range(5):
        picture = Image.new("RGB", (W, H))
        picture.putdata([((x * 37 + y * 11 + n * 50) % 256, (y * 29 + n * 70) % 256,
                          (x * 13 + y * 53 + n * 90) % 256) for y in range(H) for x in range(W)])
        path = os.path.join(folder, f"picture{n}.png")
        picture.save(path)
        paths.append(path)
    return paths


class Session:
    """The program's window and another one in one sway."""

    def __init__(self, sway, executable, folder, platform):
        self.sway = sway
        self.folder = folder
        env = {"QT_QPA_PLATFORM": platform} if platform else {}
        self.keyboard = sway.popen(["wtype", "-s", "3600000", "-k", "Escape"])
        wait_until(lambda: any(device["type"] == "keyboard" for device in json.loads(
            sway.run("swaymsg", "-t", "get_inputs"))), "wtype's virtual keyboard")
        self.program = sway.popen([os.path.abspath(executable)], env=env, cwd=folder,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.other = None
        wait_until(lambda: len(self.windows()) == 1, "the program's window")
        self.program_id = self.windows()[0]["id"]

    def windows(self):
        found = []

        def walk(node):
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.sway.run("swaymsg", "-t", "get_tree")))
        return found

    def window(self, name_part):
        for node in self.windows():
            if name_part in (node.get("name") or ""):
                return node
        return None

    def program_window(self):
        return [n for n in self.windows() if n["id"] == self.program_id][0]

    def program_title(self):
        return self.program_window()["name"] or ""

    def keys(self, *arguments):
        self.sway.run("wtype", "-s", "300", "-d", "40", *arguments)

    def start_recording(self, out):
        self.keys("-k", "Tab", "0", "-k", "Tab", "0", "-k", "Tab", str(W - 1), "-k", "Tab",
                  str(H - 1), "-k", "Tab", "-k", "space")
        wait_until(lambda: self.window("名前を付けて保存") is not None, "the save dialog")
        self.keys("-M", "ctrl", "a", "-m", "ctrl", out, "-k", "Return")
        wait_until(lambda: "出力中" in self.program_title(), "the recording to start")

    def focus_another_window(self):
        other_folder = tempfile.mkdtemp(dir=self.folder)
        self.sway.give(other_folder)
        self.other = self.sway.popen([os.path.abspath(sys.argv[1])], cwd=other_folder,
                                     env={"QT_QPA_PLATFORM": "wayland"},
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: len(self.windows()) == 2 and not self.program_focused(),
                   "the other window to take the focus")

    def program_focused(self):
        return self.focused(self.program_id)

    def swap_focus(self):
        """Focuses the program's window, then the other one again."""
        other = [n for n in self.windows() if n["id"] != self.program_id][0]
        for node in (self.program_window(), other):
            self.sway.run("swaymsg", f"[con_id={node['id']}] focus")
            wait_until(lambda: self.focused(node["id"]), "the focus to move")

    def focused(self, node_id):
        return any(n["id"] == node_id and n.get("focused") for n in self.windows())

    def clipboard_offers_png(self):
        return "image/png" in self.sway.run("wl-paste", "--list-types", check=False)

    def copy_until_taken(self, path, frame):
        copier = self.sway.popen(["wl-copy", "--foreground", "--type", "image/png"],
                                 stdin=open(path, "rb"))
        try:
            wait_until(lambda: self.program_title().endswith(frame), f"{frame} to be written")
            copier.wait(timeout=10)
        finally:
            if copier.poll() is None:
                copier.kill()

    def close(self):
        for process in (self.other, self.program, self.keyboard):
            if process and process.poll() is None:
                process.terminate()
                process.wait(timeout=10)


def frames_in(folder):
    return sorted(f for f in os.listdir(folder) if f.startswith("shot") and f.endswith(".bmp"))


def check_frame(frame, source):
    got = Image.open(frame)
    want = Image.open(source).convert("RGB")
    assert got.size == want.size, (frame, got.size)
    assert list(got.convert("RGB").getdata()) == list(want.getdata()), f"{frame} != {source}"


def record(sway, executable, platform):
    folder = tempfile.mkdtemp()
    try:
        sway.give(folder)
        sources = pictures(folder)
        for path in sources:
            sway.give(path)
        session = Session(sway, executable, folder, platform)
        try:
            session.start_recording(os.path.join(folder, "shot.bmp"))
            session.focus_another_window()
            expected = []
            for source in sources:
                frame = f"shot{len(expected):03d}.bmp"
                session.copy_until_taken(source, frame)
                expected.append(source)
                assert not session.program_focused(), "the program's window took the focus"
            session.swap_focus()
            time.sleep(1)
            assert len(frames_in(folder)) == len(expected), frames_in(folder)

            manager = sway.popen(["sh", MANAGER, "wayland", folder])
            try:
                wait_until(lambda: os.path.exists(os.path.join(folder, "watching")),
                           "the manager to watch the clipboard")
                for _ in range(2):  # the same picture copied twice by the user
                    frame = f"shot{len(expected):03d}.bmp"
                    session.copy_until_taken(sources[0], frame)
                    expected.append(sources[0])
                    # The manager finds the clipboard owned by the program, not empty: it
                    # puts nothing back, and no frame comes that the user did not copy.
                    time.sleep(1)
                    assert not session.clipboard_offers_png(), "the manager put a picture back"
            finally:
                manager.terminate()
                manager.wait()
            assert frames_in(folder) == [f"shot{n:03d}.bmp" for n in range(len(expected))], \
                frames_in(folder)
            for n, source in enumerate(expected):
                check_frame(os.path.join(folder, f"shot{n:03d}.bmp"), source)
        finally:
            session.close()
        return len(expected)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(executable):
    for platform, what in ((None, "XWayland window"), ("wayland", "Wayland window")):
        try:
            sway = Sway()
        except SwayUnavailable as e:
            print(f"skipped: {e}")
            return SKIP
        with sway:
            frames = record(sway, executable, platform)
        print(f"{what}: {frames} frames, each copy once")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
