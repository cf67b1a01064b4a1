"""End to end: a movie of PNG pictures copied to the real X clipboard.

The built program runs under the X server of DISPLAY, from a copy in a folder of its own so
that its settings file lies there. xdotool types the rectangle, presses the buttons, fills
the save dialog and accepts the compression dialog as it opens (uncompressed frames);
xclip copies the pictures. ffprobe must see one 30 fps video stream of the rectangle's
size with one frame per copy, and ffmpeg must decode every frame to its picture's
rectangle, pixel for pixel. The end button opens the finished movie in the preview window,
whose picture (read from the screen) must be one of those frames; its stop button closes it.

usage: avi_recording_e2e.py PIKROVA_EXECUTABLE
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageGrab

from bmp_recording_e2e import (ENDE, start_recording, XE, XS, YE, YS, expected_frame, save_pictures,
                               type_rectangle)
from pikrova_session import Pikrova, copy_png_until_taken, find_window, run, wait_until

WIDTH, HEIGHT = XE - XS + 1, YE - YS + 1


def decoded_frames(movie, width=WIDTH, height=HEIGHT):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], check=True, capture_output=True, timeout=60).stdout
    size = width * height * 3
    assert len(raw) % size == 0, len(raw)
    return [Image.frombytes("RGB", (width, height), raw[i:i + size])
            for i in range(0, len(raw), size)]


def window_geometry(window):
    """(x, y, width, height) of the window's client area on the screen."""
    values = dict(line.split("=", 1) for line in
                  run("xdotool", "getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def visible(window):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"],
                            capture_output=True, text=True, timeout=30)
    return window in result.stdout.split()


def close_preview(movie, frames, folder):
    """Checks the preview of the movie and closes it with its stop button."""
    preview = find_window("^" + re.escape(movie) + "$")
    wait_until(lambda: window_geometry(preview)[2:] == (WIDTH + 23, HEIGHT + 24),
               "the preview to take the movie's size")
    x, y, width, height = window_geometry(preview)
    wanted = [list(frame.getdata()) for frame in frames]
    screen = {}

    def shows_a_frame():
        screen["shot"] = ImageGrab.grab(bbox=(x, y, x + width, y + height),
                                        xdisplay=os.environ["DISPLAY"])
        picture = screen["shot"].convert("RGB").crop((20, 21, 20 + WIDTH, 21 + HEIGHT))
        return list(picture.getdata()) in wanted

    try:
        wait_until(shows_a_frame, "the preview to show a frame of the movie")
    finally:
        if "shot" in screen:
            screen["shot"].save(os.path.join(folder, "preview.png"))
    # The stop button is the middle one of the five that share the bar above the picture.
    bar_width = WIDTH + 1
    run("xdotool", "mousemove", "--sync", "--window", preview, str(20 + bar_width // 2), "10",
        "click", "1")
    wait_until(lambda: not visible(preview), "the preview to close")


def probe(movie):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of",
                          "json", movie], check=True, capture_output=True, timeout=60).stdout
    return json.loads(out)["streams"]


def main(executable):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "pikrova")
        shutil.copy(executable, program)
        with Pikrova(program, folder) as pikrova:
            sources = save_pictures(folder)
            type_rectangle(pikrova)
            movie = os.path.join(folder, "shot.avi")
            start_recording(pikrova, movie, "ビデオの圧縮")

            for source in sources:
                copy_png_until_taken(source)
            # The end button finishes the movie (its index is written last), then shows it.
            pikrova.click(*ENDE)
            wait_until(lambda: b"idx1" in open(movie, "rb").read(), "the movie to be finished")
            close_preview(movie, [expected_frame(source) for source in sources],
                          os.environ.get("PIKROVA_SCREENSHOTS", folder))
            assert pikrova.title().endswith("ムービー出力中：" + movie), pikrova.title()

        streams = probe(movie)
        assert len(streams) == 1, streams
        video = streams[0]
        assert video["codec_type"] == "video", video
        assert (video["width"], video["height"]) == (WIDTH, HEIGHT), video
        assert video["r_frame_rate"] == "30/1", video
        assert int(video["nb_read_frames"]) == len(sources), video
        for number, (got, source) in enumerate(zip(decoded_frames(movie), sources)):
            want = expected_frame(source)
            assert list(got.getdata()) == list(want.getdata()), f"frame {number} differs from {source}"
        settings = open(os.path.join(folder, "pikrova.ini"), encoding="utf-8").read()
        assert "[AHL]" in settings and "Handler=$" in settings, settings
        leftovers = sorted(f for f in os.listdir(folder) if f.lower().endswith(".avi"))
        assert leftovers == ["shot.avi"], leftovers
    print(f"{len(sources)} frames recorded into one movie")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
