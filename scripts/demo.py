#!/usr/bin/python3
"""A short demonstration of Pikrova's main job, through the real program.

The program runs on an X server of the demonstration's own (Xvfb), so it works on a machine
without a display and leaves a desktop's clipboard and pointer alone. The script plays the
user and the other programs with xclip and xdotool: it copies a picture, makes the test
capture and drags a rectangle on it, starts a movie recording, copies a few more generated
pictures one by one (each becomes a frame) and ends the recording. It leaves the movie, the
pictures it copied and screenshots of the window in a folder, and prints their paths.

The program is run from a copy in a temporary folder, so that its settings file lies there
and not beside the given executable.

usage: demo.py PIKROVA_EXECUTABLE [OUTPUT_FOLDER]
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from pikrova_session import (TIMEOUT, Pikrova, clipboard_offers_png, copy_png,  # noqa: E402
                             copy_png_until_taken, run, save_as, visible_windows, wait_until)
from virtual_display import VirtualDisplay, missing_tools, window_picture  # noqa: E402

FRAMES = 12
PICTURE_SIZE = (320, 240)
RECTANGLE = (32, 24, 287, 215)  # XS, YS, XE, YE: a 256 x 192 block of every picture

# Places in the main window, in its own pixels (at a scale factor of 1).
CAPTURE, GO, ENDE = (54, 28), (54, 78), (54, 114)
VIEW = (112, 52)


def scale():
    """The factor by which Qt scales the windows (QT_SCALE_FACTOR), for the pointer."""
    return float(os.environ.get("QT_SCALE_FACTOR", "1"))


def at(point):
    """A place of the main window in screen pixels."""
    return tuple(round(value * scale()) for value in point)


def picture(number):
    """Picture number of the demonstration: a sun crossing a sky over hills, numbered."""
    width, height = PICTURE_SIZE
    image = Image.new("RGB", PICTURE_SIZE)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / height
        draw.line([(0, y), (width, y)], fill=(int(60 + 120 * t), int(140 + 90 * t), 255))
    angle = math.pi * (number + 0.5) / FRAMES
    sun = (width / 2 - math.cos(angle) * 110, 130 - math.sin(angle) * 100)
    draw.ellipse([sun[0] - 18, sun[1] - 18, sun[0] + 18, sun[1] + 18], fill=(255, 200, 40))
    draw.polygon([(0, 240), (0, 170), (70, 130), (150, 175), (230, 120), (320, 165), (320, 240)],
                 fill=(40, 150, 70))
    draw.rectangle([RECTANGLE[0] + 6, RECTANGLE[3] - 20, RECTANGLE[0] + 86, RECTANGLE[3] - 6],
                   fill=(255, 255, 255))
    draw.text((RECTANGLE[0] + 10, RECTANGLE[3] - 18), f"frame {number + 1:2d}/{FRAMES}",
              fill=(0, 0, 0))
    return image


def save_pictures(folder):
    """Writes the demonstration's pictures into the folder as PNG files; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for number in range(FRAMES):
        path = os.path.join(folder, f"picture{number:02d}.png")
        picture(number).save(path)
        paths.append(path)
    return paths


def expected_frame(path):
    """The frame the program should make of the picture file: its rectangle."""
    xs, ys, xe, ye = RECTANGLE
    return Image.open(path).convert("RGB").crop((xs, ys, xe + 1, ye + 1))


def view_shows_picture(pikrova):
    """True once View shows a picture: its place is no longer of one colour."""
    shown = window_picture(pikrova.window, frame=False).crop(
        (*at(VIEW), *at((VIEW[0] + PICTURE_SIZE[0], VIEW[1] + PICTURE_SIZE[1]))))
    return len(shown.getcolors(maxcolors=4) or range(5)) > 3


def choose_rectangle(pikrova, first_picture, while_dragging=None):
    """Copies the first picture, makes the test capture ("1,仮キャプチャ") and drags the
    rectangle on View; while_dragging runs with the button still held (the outline shows).
    Returns the xclip that serves the picture: the recording takes it as its first frame."""
    xclip = copy_png(first_picture)
    wait_until(clipboard_offers_png, "xclip to take the clipboard")
    pikrova.click(*at(CAPTURE))
    wait_until(lambda: view_shows_picture(pikrova), "the test capture")
    xs, ys, xe, ye = RECTANGLE
    start, end = at((VIEW[0] + xs, VIEW[1] + ys)), at((VIEW[0] + xe, VIEW[1] + ye))
    run("xdotool", "mousemove", "--sync", "--window", pikrova.window, *map(str, start),
        "mousedown", "1")
    steps = 10
    for i in range(1, steps + 1):
        run("xdotool", "mousemove", "--sync", "--window", pikrova.window,
            str(start[0] + (end[0] - start[0]) * i // steps),
            str(start[1] + (end[1] - start[1]) * i // steps))
    if while_dragging is not None:
        while_dragging()
    run("xdotool", "mouseup", "1")
    return xclip


def record_movie(pikrova, movie, xclip, pictures, at_compress_dialog=None, before_end=None):
    """Starts a movie recording into the file ("3,出力開始", the save dialog, the compression
    dialog accepted as it opens, after at_compress_dialog runs with its window), lets the
    program take the picture xclip serves, copies the other pictures one by one, runs
    before_end, and ends the recording ("4,出力終了"). Returns the window id of the preview
    window when the program opens one within a few seconds, else None."""
    pikrova.click(*at(GO))
    save_as(movie)
    dialog = visible_window("ビデオの圧縮", TIMEOUT)
    if dialog is None:
        raise AssertionError("the compression dialog did not open")
    if at_compress_dialog is not None:
        at_compress_dialog(dialog)
    run("xdotool", "key", "Return")
    wait_until(lambda: pikrova.title().endswith("ムービー出力中：" + movie), "the recording to start")
    xclip.wait(timeout=30)
    for path in pictures:
        copy_png_until_taken(path)
    if before_end is not None:
        before_end()
    pikrova.click(*at(ENDE))
    wait_until(lambda: os.path.exists(movie) and b"idx1" in open(movie, "rb").read(),
               "the movie to be finished")
    return preview_window(movie)


def visible_window(pattern, timeout):
    """The id of a visible window whose title matches the pattern (an extended regular
    expression), once one shows within the timeout; else None."""
    end = time.monotonic() + timeout
    while True:
        found = visible_windows(pattern)
        if found or time.monotonic() > end:
            return found[0] if found else None
        time.sleep(0.1)


def preview_window(movie, timeout=5):
    """The window that shows the finished movie (its title is the movie's name), if any."""
    title = "".join("\\" + c if c in ".[]()*+?{}|^$\\" else c for c in movie)
    return visible_window(f"^{title}$", timeout)


def demonstrate(executable, out):
    """Runs the demonstration on the display of DISPLAY; returns the paths it leaves."""
    pictures = save_pictures(os.path.join(out, "pictures"))
    movie = os.path.join(out, "demo.avi")
    shots = {"rectangle": os.path.join(out, "rectangle.png"),
             "window": os.path.join(out, "window.png")}
    with tempfile.TemporaryDirectory() as home:
        program = os.path.join(home, "pikrova")
        shutil.copy(executable, program)
        with Pikrova(program, home) as pikrova:
            xclip = choose_rectangle(
                pikrova, pictures[0],
                lambda: window_picture(pikrova.window).save(shots["rectangle"]))
            # The window is pictured with the last frame taken, before the preview covers it.
            preview = record_movie(
                pikrova, movie, xclip, pictures[1:],
                before_end=lambda: window_picture(pikrova.window).save(shots["window"]))
            if preview is not None:
                shots["preview"] = os.path.join(out, "preview.png")
                window_picture(preview).save(shots["preview"])
    return movie, shots, pictures


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.rsplit("usage:", 1)[1].strip(), file=sys.stderr)
        return 2
    executable = argv[1]
    missing = missing_tools()
    if missing:
        print("The demonstration needs these Debian packages: " + " ".join(missing),
              file=sys.stderr)
        return 1
    out = os.path.abspath(argv[2]) if len(argv) == 3 else tempfile.mkdtemp(prefix="pikrova-demo-")
    os.makedirs(out, exist_ok=True)
    print("Pikrova demonstration: the program records a movie of "
          f"{FRAMES} pictures copied to the clipboard of a virtual display.", flush=True)
    try:
        with VirtualDisplay():
            movie, shots, pictures = demonstrate(executable, out)
    except (AssertionError, RuntimeError, subprocess.SubprocessError) as failure:
        print(f"The demonstration failed: {failure}", file=sys.stderr)
        return 1
    xs, ys, xe, ye = RECTANGLE
    print(f"  pictures copied:          {os.path.dirname(pictures[0])}/ ({FRAMES} PNG files)")
    print(f"  movie:                    {movie} ({FRAMES} frames of {xe - xs + 1} x {ye - ys + 1}, 30 fps)")
    for name, path in shots.items():
        print(f"  screenshot ({name}):".ljust(28) + path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
