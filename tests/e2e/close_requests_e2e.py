"""End to end: the close box (WM_DELETE_WINDOW) is answered the first time, whatever the main
window is doing: idle, recording, stalled after a failed frame, right after "4,出力終了", and
in the middle of a tick that writes a large frame.

The built program runs under the X server of DISPLAY, with no window manager (nothing else
wakes the program up). Each state is tried REPEAT times, each with a fresh program in a folder
of its own: one close request, then the program must end by itself with status 0, every
frame file it left whole. A close request that needs repeating fails the row.

usage: close_requests_e2e.py PIKROVA_EXECUTABLE [STATE...]
STATE is one of the keys of STATES; all of them when none is given.
"""
import os
import shutil
import sys
import tempfile

from PIL import Image

from bmp_recording_e2e import BOX, ENDE, start_recording
from pikrova_session import (TIMEOUT, Pikrova, close_window, copy_png_until_taken, find_window,
                             run, visible_windows, wait_until)

REPEAT = 6
SMALL = (64, 48)
BIG = (1920, 1080)  # a frame whose cut and write take a while


def picture(size, tint):
    """A smooth picture of the size (quick to make even when large)."""
    gradient = Image.linear_gradient("L").resize(size)
    return Image.merge("RGB", (gradient, Image.new("L", size, tint), gradient.transpose(0)))


class Row:
    """One program in a folder of its own, recording into shot*.bmp there."""

    def __init__(self, pikrova, folder):
        self.pikrova = pikrova
        self.folder = folder
        self.copies = 0
        self.size = SMALL

    def record(self, size=SMALL, out_folder=None):
        """Starts a BMP recording of the block of the size at the top left."""
        self.size = size
        for box, value in zip(("XS", "YS", "XE", "YE"), (0, 0, size[0] - 1, size[1] - 1)):
            self.pikrova.type_into_box(*BOX[box], str(value))
        start_recording(self.pikrova, os.path.join(out_folder or self.folder, "shot.bmp"))

    def copy(self):
        """Copies a picture of the recording's size, each a different one, and waits until the
        program has taken it."""
        path = os.path.join(self.folder, f"picture{self.copies}.png")
        picture(self.size, 40 + 50 * self.copies % 200).save(path)
        self.copies += 1
        copy_png_until_taken(path)

    def frame(self, number):
        """Copies a picture and waits until its frame is written."""
        self.copy()
        name = f"shot{number:03d}.bmp"
        wait_until(lambda: self.pikrova.title().endswith(name), f"{name} to be written")

    def check_frames(self):
        """Every frame file left opens whole, of the recording's size."""
        for name in sorted(os.listdir(self.folder)):
            if name.startswith("shot"):
                with Image.open(os.path.join(self.folder, name)) as frame:
                    frame.load()
                    assert frame.size == self.size, (name, frame.size)


def idle(row):
    pass


def recording(row):
    row.record()
    row.frame(0)


def stalled(row):
    gone = os.path.join(row.folder, "gone")
    os.mkdir(gone)
    row.record(out_folder=gone)
    row.frame(0)
    shutil.rmtree(gone)
    row.copy()
    find_window("^Pikrova$")  # the error box of the frame that could not be written
    run("xdotool", "key", "Return")
    wait_until(lambda: not visible_windows("^Pikrova$"), "the error box to close")


def just_ended(row):
    row.record()
    row.frame(0)
    row.pikrova.click(*ENDE)


def during_a_tick(row):
    row.record(BIG)
    row.frame(0)
    # The program empties the clipboard (which ends xclip) before it cuts and writes the
    # frame: the close request comes while that frame is being made.
    row.copy()


STATES = {
    "idle": idle,
    "recording": recording,
    "stalled": stalled,
    "just_ended": just_ended,
    "during_a_tick": during_a_tick,
}


def run_row(executable, state):
    with tempfile.TemporaryDirectory() as folder, Pikrova(executable, folder) as pikrova:
        row = Row(pikrova, folder)
        STATES[state](row)
        close_window(pikrova.window)
        try:
            status = pikrova.process.wait(timeout=TIMEOUT)
        except Exception:
            raise AssertionError(f"{state}: the close request was not answered")
        said = pikrova.process.stdout.read().decode(errors="replace")
        assert status == 0, f"{state}: ended with {status}: {said}"
        row.check_frames()


def main(executable, states):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    for state in states or STATES:
        for _ in range(REPEAT):
            run_row(executable, state)
        print(f"{state}: {REPEAT} close requests, each answered the first time")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
