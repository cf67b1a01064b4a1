"""End to end: a JPEG series of PNG pictures copied to the real X clipboard.

The built program runs under the X server of DISPLAY, from a copy in a folder of its own so
that its settings file lies there. xdotool types the rectangle, presses the buttons, fills
the save dialog and accepts the quality dialog as it opens (quality 75 on first use);
xclip copies the pictures. Each frame file must be, byte for byte, what libjpeg-turbo's
cjpeg writes for the rectangle of its picture; the settings file must keep the quality.

usage: jpeg_recording_e2e.py PIKROVA_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile

from bmp_recording_e2e import ENDE, expected_frame, start_recording, save_pictures, type_rectangle
from pikrova_session import Pikrova, copy_png_until_taken, wait_until


def cjpeg(picture, quality, folder):
    """What cjpeg -baseline writes for the PIL picture at the quality."""
    ppm = os.path.join(folder, "expected.ppm")
    picture.save(ppm)
    return subprocess.run(["cjpeg", "-baseline", "-quality", str(quality), ppm], check=True,
                          capture_output=True, timeout=60).stdout


def main(executable):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    if shutil.which("cjpeg") is None:
        print("cjpeg (libjpeg-turbo-progs) is not installed")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "pikrova")
        shutil.copy(executable, program)
        with Pikrova(program, folder) as pikrova:
            sources = save_pictures(folder)
            type_rectangle(pikrova)
            out = os.path.join(folder, "shot.jpg")
            start_recording(pikrova, out, "JPEG圧縮率の指定")

            for number, source in enumerate(sources):
                frame = os.path.join(folder, f"shot{number:03d}.jpg")
                copy_png_until_taken(source)
                wait_until(lambda: pikrova.title().endswith(frame), f"{frame} to be written")
                with open(frame, "rb") as f:
                    got = f.read()
                assert got == cjpeg(expected_frame(source), 75, folder), \
                    f"{frame} is not what cjpeg writes for {source}"
            pikrova.click(*ENDE)

        frames = sorted(f for f in os.listdir(folder) if f.startswith("shot"))
        assert frames == [f"shot{n:03d}.jpg" for n in range(len(sources))], frames
        with open(os.path.join(folder, "pikrova.ini"), encoding="utf-8") as f:
            settings = f.read()
        assert settings == "[JPEG_OUTPUT]\nJPEGQuality=75\n", settings
    print(f"{len(sources)} JPEG frames recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
