"""End to end: ./run on a machine without a display.

./run must say that there is no display and run the demonstration on an X server of its own,
through the program of the given build folder. The movie it reports must hold one frame per
picture the demonstration copied, each decoding (ffmpeg) to that picture's rectangle pixel
for pixel, at 30 fps; the screenshot it reports must be a picture of the main window.

usage: demo_e2e.py BUILD_FOLDER
"""
import json
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

from demo import FRAMES, RECTANGLE, expected_frame  # noqa: E402

WIDTH, HEIGHT = RECTANGLE[2] - RECTANGLE[0] + 1, RECTANGLE[3] - RECTANGLE[1] + 1


def reported(output, label):
    """The path that the demonstration's report gives after the label."""
    found = re.search(rf"^  {re.escape(label)}:\s+(\S+)", output, re.MULTILINE)
    assert found, f"no {label!r} in:\n{output}"
    return found.group(1)


def decoded_frames(movie):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", movie],
                           check=True, capture_output=True, timeout=60).stdout
    (video,) = json.loads(probe)["streams"]
    assert (video["width"], video["height"], video["r_frame_rate"]) == (WIDTH, HEIGHT, "30/1"), video
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt",
                          "rgb24", "-"], check=True, capture_output=True, timeout=60).stdout
    size = WIDTH * HEIGHT * 3
    assert len(raw) % size == 0, len(raw)
    return [Image.frombytes("RGB", (WIDTH, HEIGHT), raw[i:i + size])
            for i in range(0, len(raw), size)]


def main(build):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with tempfile.TemporaryDirectory() as scratch:
        env["TMPDIR"] = scratch  # where the demonstration makes its folder
        env["PIKROVA_BUILD_DIR"] = os.path.abspath(build)
        result = subprocess.run([os.path.join(ROOT, "run")], env=env, capture_output=True,
                                text=True, timeout=240)
        output = result.stdout + result.stderr
        assert result.returncode == 0, output
        assert "there is no display" in output, output

        movie = reported(output, "movie")
        pictures = reported(output, "pictures copied")
        window = reported(output, "screenshot (window)")
        assert movie.startswith(scratch), movie
        sources = sorted(os.path.join(pictures, name) for name in os.listdir(pictures))
        assert len(sources) == FRAMES, sources
        frames = decoded_frames(movie)
        assert len(frames) == FRAMES, len(frames)
        for number, (got, source) in enumerate(zip(frames, sources)):
            assert got.tobytes() == expected_frame(source).tobytes(), f"frame {number} differs"
        assert len({frame.tobytes() for frame in frames}) == FRAMES, "pictures repeat"
        shot = Image.open(window)
        assert shot.format == "PNG" and shot.width >= 511 and shot.height >= 363, shot
    print(f"the demonstration recorded {FRAMES} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
