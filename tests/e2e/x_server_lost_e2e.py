"""End to end: the X server dies during a movie recording.

The built program runs under an X server of its own (Xvfb), from a copy in a folder of its
own. It records uncompressed frames of PNG pictures copied through xclip; then the X server
is killed, as when a session ends without "4,出力終了". Qt ends the program through exit()
with status 1: it must end so, without a crash, and leave the movie finished: its header
counts every frame, and ffmpeg decodes each to its picture's rectangle, pixel for pixel.

usage: x_server_lost_e2e.py PIKROVA_EXECUTABLE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from avi_recording_e2e import decoded_frames
from bmp_recording_e2e import expected_frame, start_recording, save_pictures, type_rectangle
from pikrova_session import TIMEOUT, Pikrova, copy_png_until_taken

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from virtual_display import VirtualDisplay  # noqa: E402


def header_frames(movie):
    """The frame count that the movie's header gives (0 in a movie never finished)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_frames", "-of", "default=nw=1:nk=1", movie],
                         check=True, capture_output=True, text=True, timeout=60).stdout.strip()
    return int(out) if out.isdigit() else 0


def main(executable):
    if not shutil.which("Xvfb"):
        print("no Xvfb")
        return 77
    with VirtualDisplay(size="1280x1024") as display, tempfile.TemporaryDirectory() as folder:
        server = display.server
        program = os.path.join(folder, "pikrova")
        shutil.copy(executable, program)
        movie = os.path.join(folder, "shot.avi")
        with Pikrova(program, folder) as pikrova:
            sources = save_pictures(folder)
            type_rectangle(pikrova)
            start_recording(pikrova, movie, "ビデオの圧縮")
            for source in sources:
                copy_png_until_taken(source)
            time.sleep(0.3)  # the last tick is done

            server.send_signal(signal.SIGKILL)
            server.wait(timeout=TIMEOUT)
            status = pikrova.process.wait(timeout=TIMEOUT)
            said = pikrova.process.stdout.read().decode(errors="replace")
            assert status == 1, f"ended with {status}: {said}"

        assert header_frames(movie) == len(sources), header_frames(movie)
        frames = decoded_frames(movie)
        assert len(frames) == len(sources), len(frames)
        for number, (got, source) in enumerate(zip(frames, sources)):
            want = expected_frame(source)
            assert list(got.getdata()) == list(want.getdata()), \
                f"frame {number} differs from {source}"
    print(f"the X server died; {len(sources)} frames in a finished movie")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
