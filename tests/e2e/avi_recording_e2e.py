"""End to end: a movie of PNG pictures copied to the real X clipboard.

The built program runs under the X server of DISPLAY, from a copy in a folder of its own so
that its settings file lies there. xdotool types the rectangle, presses the buttons, fills
the save dialog and accepts the compression dialog as it opens (uncompressed frames);
xclip copies the pictures. ffprobe must see one 30 fps video stream of the rectangle's
size with one frame per copy, and ffmpeg must decode every frame to its picture's
rectangle, pixel for pixel.

usage: avi_recording_e2e.py PIKROVA_EXECUTABLE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

from bmp_recording_e2e import (ENDE, GO, XE, XS, YE, YS, expected_frame, save_pictures,
                               type_rectangle)
from pikrova_session import Pikrova, copy_png_until_taken, find_window, run, save_as, wait_until

WIDTH, HEIGHT = XE - XS + 1, YE - YS + 1


def decoded_frames(movie):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], check=True, capture_output=True, timeout=60).stdout
    size = WIDTH * HEIGHT * 3
    assert len(raw) % size == 0, len(raw)
    return [Image.frombytes("RGB", (WIDTH, HEIGHT), raw[i:i + size])
            for i in range(0, len(raw), size)]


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
            pikrova.click(*GO)
            movie = os.path.join(folder, "shot.avi")
            save_as(movie)
            find_window("ビデオの圧縮")
            run("xdotool", "key", "Return")
            wait_until(lambda: pikrova.title().endswith("ムービー出力中：" + movie),
                       "the recording to start")

            for source in sources:
                copy_png_until_taken(source)
            # The end button finishes the movie: its index is written last.
            pikrova.click(*ENDE)
            wait_until(lambda: b"idx1" in open(movie, "rb").read(), "the movie to be finished")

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
