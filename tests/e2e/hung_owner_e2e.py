"""End to end: clipboard owners that fail the program, under the X server of DISPLAY.

The built program records BMP frames. For each fault, a new recording is started and the
fault put on the clipboard: an owner that never answers, a picture too large to hold, a
picture cut short. The next tick must end in the error box within a bounded time (the
messages are checked by clipboard.x11 and clipboard.wayland); the window must go on
answering, and the recording must stay stalled, as after any failed
tick, until "4,出力終了". A last recording then takes a picture again.

usage: hung_owner_e2e.py PIKROVA_EXECUTABLE HUNG_OWNER_EXECUTABLE
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

from pikrova_session import (Pikrova, copy_png, copy_png_until_taken, find_window, run, save_as,
                             wait_until)

GO = (54, 78)
ENDE = (54, 114)


def hung_owner(executable):
    owner = subprocess.Popen([executable, "x11"], stdout=subprocess.PIPE, text=True)
    assert owner.stdout.readline().strip() == "owner"
    return owner


def copy(path, mime_type):
    return subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", mime_type,
                             "-i", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def too_large_bitmap(folder):
    """A bitmap whose header says 20000 x 20000 pixels, with the pixels of one."""
    path = os.path.join(folder, "huge.bmp")
    Image.new("RGB", (1, 1), (1, 2, 3)).save(path)
    with open(path, "r+b") as f:
        f.seek(18)
        f.write(struct.pack("<ii", 20000, 20000))
    return path


def cut_picture(folder):
    path = os.path.join(folder, "cut.png")
    Image.effect_noise((64, 48), 60).convert("RGB").save(path)
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)
    return path


def start_recording(pikrova, out):
    pikrova.click(*GO)
    save_as(out)
    wait_until(lambda: "出力中" in pikrova.title(), "the recording to start")


def close_error_box():
    run("xdotool", "key", "Return")
    wait_until(lambda: not run_ok("xdotool", "search", "--onlyvisible", "--name", "^Pikrova$"),
               "the error box to close")


def main(executable, owner_executable):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    with tempfile.TemporaryDirectory() as folder, Pikrova(executable, folder) as pikrova:
        picture = os.path.join(folder, "picture.png")
        Image.new("RGB", (8, 6), (200, 30, 90)).save(picture)
        faults = [
            ("an owner that never answers", lambda: hung_owner(owner_executable)),
            ("a picture too large to hold", lambda: copy(too_large_bitmap(folder), "image/bmp")),
            ("a picture cut short", lambda: copy(cut_picture(folder), "image/png")),
        ]
        for n, (what, fault) in enumerate(faults):
            start_recording(pikrova, os.path.join(folder, f"shot{n}.bmp"))
            owner = fault()
            started = time.monotonic()
            try:
                find_window("^Pikrova$")  # the error box; its message is checked by clipboard.*
                waited = time.monotonic() - started
            finally:
                owner.kill()
                owner.wait()
            close_error_box()
            assert waited < 10, f"{what}: the error came after {waited:.1f} s"
            print(f"{what}: the error box came after {waited:.1f} s")

            # The recording stalls: a new copy is not taken.
            xclip = copy_png(picture)
            time.sleep(1.5)
            assert xclip.poll() is None, f"{what}: a stalled recording took a picture"
            assert not os.path.exists(os.path.join(folder, f"shot{n}000.bmp"))
            xclip.kill()
            xclip.wait()
            # The window answers: the recording ends (the next one starts with its dialog).
            pikrova.click(*ENDE)

        # A new recording takes pictures again.
        start_recording(pikrova, os.path.join(folder, "again.bmp"))
        copy_png_until_taken(picture)
        wait_until(lambda: os.path.exists(os.path.join(folder, "again000.bmp")), "a frame")
        pikrova.click(*ENDE)
    return 0


def run_ok(*args):
    return subprocess.run(args, capture_output=True).returncode == 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
