"""End to end: a program that takes the X clipboard and never answers.

The built program records BMP frames under the X server of DISPLAY. A hung owner takes the
clipboard: the next tick must give up after about a second with "クリップボードを開くことが
できません" in the error box, the window must go on answering, and the recording must stay
stalled, as after any failed tick, until "4,出力終了"; a new recording then works again.

usage: hung_owner_e2e.py PIKROVA_EXECUTABLE HUNG_OWNER_EXECUTABLE
"""
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image

from pikrova_session import (Pikrova, copy_png, copy_png_until_taken, find_window, run, save_as,
                             wait_until)

GO = (54, 78)
ENDE = (54, 114)


def take_clipboard(hung_owner):
    owner = subprocess.Popen([hung_owner, "x11"], stdout=subprocess.PIPE, text=True)
    assert owner.stdout.readline().strip() == "owner"
    return owner


def start_recording(pikrova, out):
    pikrova.click(*GO)
    save_as(out)
    wait_until(lambda: "出力中" in pikrova.title(), "the recording to start")


def main(executable, hung_owner):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    with tempfile.TemporaryDirectory() as folder, Pikrova(executable, folder) as pikrova:
        picture = os.path.join(folder, "picture.png")
        Image.new("RGB", (8, 6), (200, 30, 90)).save(picture)
        start_recording(pikrova, os.path.join(folder, "shot.bmp"))

        owner = take_clipboard(hung_owner)
        try:
            started = time.monotonic()
            find_window("^Pikrova$")  # the error box; its message is checked by x11.clipboard
            waited = time.monotonic() - started
            run("xdotool", "key", "Return")
            wait_until(lambda: not run_ok("xdotool", "search", "--onlyvisible", "--name",
                                          "^Pikrova$"), "the error box to close")
        finally:
            owner.kill()
            owner.wait()

        # The recording stalls: a new copy is not taken.
        xclip = copy_png(picture)
        time.sleep(1.5)
        assert xclip.poll() is None, "a stalled recording took a picture"
        assert not os.path.exists(os.path.join(folder, "shot000.bmp"))
        xclip.kill()

        # The window answers: the recording ends, and a new one takes pictures again.
        pikrova.click(*ENDE)
        start_recording(pikrova, os.path.join(folder, "again.bmp"))
        copy_png_until_taken(picture)
        wait_until(lambda: os.path.exists(os.path.join(folder, "again000.bmp")), "a frame")
        pikrova.click(*ENDE)
    print(f"the hung owner was reported after {waited:.1f} s")
    return 0


def run_ok(*args):
    return subprocess.run(args, capture_output=True).returncode == 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
