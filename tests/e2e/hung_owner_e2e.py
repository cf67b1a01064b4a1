"""End to end: clipboard owners that fail the program, under the X server of DISPLAY.

The built program records BMP frames. For each fault, a new recording is started and the
fault put on the clipboard: an owner that never answers, a picture too large to hold, a
picture cut short. The next tick must end in the error box within a bounded time (the
messages are checked by clipboard.x11 and clipboard.wayland); the window must go on
answering, and the recording must stay stalled, as after any failed
tick, until "4,出力終了". A last recording then takes a picture again, after owners that quit
while the program read them (after telling their formats, when asked for the picture), which
bring no error box and no stall.

Then a movie is recorded while an owner that never answers holds the clipboard, and, once
the program has asked it and waits for its answer, the recording is ended by the end button
or by the close box. The window answers at once: the movie is finished with the frame taken
before, the end button's preview opens and a new recording can start, or the program ends by
itself with status 0; no error is shown for the copy that was never read. The same once the
program has been sent a picture of 8192 x 8192 pixels, which takes it a while to decode: the
picture makes no frame.

usage: hung_owner_e2e.py PIKROVA_EXECUTABLE HUNG_OWNER_EXECUTABLE
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw

from avi_recording_e2e import probe, visible
from bmp_recording_e2e import start_recording as start_movie
from pikrova_session import (TIMEOUT, Pikrova, close_window, copy_png, copy_png_until_taken,
                             find_window, run, save_as, visible_windows, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
GO = (54, 78)
ENDE = (54, 114)


def hung_owner(executable):
    owner = subprocess.Popen([executable, "x11"], stdout=subprocess.PIPE, text=True)
    assert owner.stdout.readline().strip() == "owner"
    return owner


# Owners that quit once the program asked them: right after telling their formats, and when
# the picture is asked for (tests/support/hung_owner.cpp).
QUITTING_OWNERS = ("told", "vanish")


def quitting_owner(executable, behaviour):
    """An owner that quits as the behaviour says, once it has quit: the program asked it."""
    owner = subprocess.Popen([executable, "x11", behaviour], stdout=subprocess.PIPE, text=True)
    assert owner.stdout.readline().strip() == "owner"
    owner.wait(timeout=TIMEOUT)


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

        # A new recording takes pictures again, also after owners that quit in the middle of
        # the program's read: no error box, and the recording goes on.
        start_recording(pikrova, os.path.join(folder, "again.bmp"))
        for behaviour in QUITTING_OWNERS:
            quitting_owner(owner_executable, behaviour)
        copy_png_until_taken(picture)
        wait_until(lambda: os.path.exists(os.path.join(folder, "again000.bmp")), "a frame")
        assert not visible_windows("^Pikrova$"), "an error box for an owner that quit"
        pikrova.click(*ENDE)
    with tempfile.TemporaryDirectory() as pictures:
        large = large_picture(pictures)
        moments = (("while the owner was waited for", lambda: awaited_owner(owner_executable)),
                   ("while the picture was decoded", lambda: picture_sent(large)))
        for moment, make_owner in moments:
            for how in ("end button", "close box"):
                end_meanwhile(executable, make_owner, how, moment)
    return 0


def awaited_owner(owner_executable):
    """A hung owner, once the program has asked it for the picture."""
    owner = hung_owner(owner_executable)
    assert owner.stdout.readline().strip() == "asked", "the program never asked"
    return owner


def large_picture(folder):
    """A screenshot-like PNG of 8192 x 8192 pixels (192 MB decoded, a while to decode)."""
    side = 8192
    path = os.path.join(folder, "large.png")
    picture = Image.new("RGB", (side, side), (40, 60, 120))
    draw = ImageDraw.Draw(picture)
    for n in range(64):
        x, y = n * 97 % (side - 900), n * 131 % (side - 700)
        draw.rectangle((x, y, x + 900, y + 700), fill=(n * 4 % 256, 236, 255 - n * 3 % 256))
    picture.save(path, compress_level=6)
    return path


def picture_sent(path):
    """An owner of the PNG file, once it has sent the picture to the program."""
    owner = subprocess.Popen([sys.executable, os.path.join(HERE, "picture_owner.py"),
                              f"image/png={path}"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    assert owner.stdout.readline().strip() == "owner"
    line = owner.stdout.readline().split()
    assert line[:1] == ["served"] and line[2:] == ["image/png"], line
    return owner


def end_meanwhile(executable, make_owner, how, moment):
    """Records one frame into a movie, lets the owner that make_owner() starts take the
    clipboard and ends the recording by `how` ("end button" or "close box") at the moment
    make_owner returns."""
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "pikrova")
        shutil.copy(executable, program)  # its settings file beside it
        picture = os.path.join(folder, "picture.png")
        Image.new("RGB", (8, 6), (20, 130, 90)).save(picture)
        movie = os.path.join(folder, "shot.avi")
        with Pikrova(program, folder) as pikrova:
            start_movie(pikrova, movie, "ビデオの圧縮")
            copy_png_until_taken(picture)
            owner = make_owner()
            try:
                if how == "end button":
                    pikrova.click(*ENDE)
                    preview = find_window("^" + re.escape(movie) + "$")
                    close_window(preview)
                    wait_until(lambda: not visible(preview), "the preview to close")
                    # No error box holds the window: the next recording's dialog opens.
                    pikrova.click(*GO)
                    find_window("名前を付けて保存")
                    assert not visible_windows("^Pikrova$"), "an error box came"
                    run("xdotool", "key", "Escape")
                else:
                    close_window(pikrova.window)
                    assert pikrova.process.wait(timeout=TIMEOUT) == 0
                    said = pikrova.process.stdout.read().decode(errors="replace")
                    assert "クリップボード" not in said, said
            finally:
                owner.kill()
                owner.wait()
        streams = probe(movie)
        assert int(streams[0]["nb_read_frames"]) == 1, streams
    print(f"the {how} {moment}: the movie finished with its frame")


def run_ok(*args):
    return subprocess.run(args, capture_output=True).returncode == 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
