#!/usr/bin/python3
"""Takes the README's screenshots of the real program on an X server of its own (Xvfb,
with openbox for title bars when it is installed: scripts/install-deps shots), at the
scale factors 1 and 2 (QT_SCALE_FACTOR), so that both can be checked for texts that do not
fit their controls.

  main-window.png      the main window after a test capture, during the rectangle drag
  compress-dialog.png  the compression dialog at the start of a movie recording
  recording.png        the main window during the recording, after its last frame
  preview.png          the preview of the finished movie
  jpeg-quality.png     the JPEG quality dialog at the start of a JPEG recording

The pictures at scale 2 get the suffix @2x. A window that this build does not open (the
preview, the JPEG quality dialog) is left out with a message.

The pictures show the paths a user has: the script runs itself again in a mount namespace
of its own (unshare; as root, or as a user where user namespaces are allowed), in which an
empty tmpfs on /home holds the home folder of USER_HOME, with the program installed there as
./run --install puts it and the movie in its Videos folder. The machine's /home is left alone.

usage: screenshots.py PIKROVA_EXECUTABLE [OUTPUT_FOLDER]   (default: docs/screenshots)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from demo import at, choose_rectangle, record_movie, save_pictures, visible_window
from pikrova_session import TIMEOUT, Pikrova, run, save_as, wait_until
from virtual_display import VirtualDisplay, missing_tools, window_picture

HERE = os.path.dirname(os.path.abspath(__file__))
SCALES = {"": "1", "@2x": "2"}
GO = (54, 78)
USER_HOME = "/home/kana"
NAMESPACE_MARK = "PIKROVA_SCREENSHOTS_NAMESPACE"


class Shots:
    """Saves pictures of windows into the folder, named with the scale's suffix."""

    def __init__(self, folder, suffix):
        self.folder, self.suffix = folder, suffix
        self.taken = []

    def take(self, window, name):
        path = os.path.join(self.folder, f"{name}{self.suffix}.png")
        window_picture(window).save(path, optimize=True)
        self.taken.append(path)

    def skip(self, name, why):
        print(f"  {name}{self.suffix}.png not taken: {why}")


def movie_shots(executable, home, pictures, shots):
    """The main window during the drag, the compression dialog, the main window during the
    recording and the preview."""
    movie = os.path.join(home, "Videos", "first-movie.avi")
    with Pikrova(executable, home) as pikrova:
        xclip = choose_rectangle(pikrova, pictures[0],
                                 lambda: shots.take(pikrova.window, "main-window"))
        preview = record_movie(pikrova, movie, xclip, pictures[1:6],
                               lambda dialog: shots.take(dialog, "compress-dialog"),
                               lambda: shots.take(pikrova.window, "recording"))
        if preview is None:
            shots.skip("preview", "this build opens no preview window after a movie")
        else:
            time.sleep(1)  # a few frames into the playback
            shots.take(preview, "preview")


def jpeg_shots(executable, home, shots):
    """The JPEG quality dialog, which a JPEG recording opens at its start."""
    with Pikrova(executable, home) as pikrova:
        pikrova.click(*at(GO))
        save_as(os.path.join(home, "Pictures", "step.jpg"))
        dialog = visible_window("JPEG圧縮率の指定", 5)
        if dialog is None:
            shots.skip("jpeg-quality", "this build opens no JPEG quality dialog")
            return
        shots.take(dialog, "jpeg-quality")
        run("xdotool", "key", "Escape")
        wait_until(lambda: "ムービー出力中" in pikrova.title(), "the JPEG recording to start",
                   TIMEOUT)


def user_home(executable):
    """A fresh USER_HOME with the program installed in it (~/.local/lib/pikrova, its settings
    file beside it) and empty Videos and Pictures folders; returns the program's path."""
    shutil.rmtree(USER_HOME, ignore_errors=True)
    for folder in ("Videos", "Pictures"):
        os.makedirs(os.path.join(USER_HOME, folder))
    program = os.path.join(USER_HOME, ".local", "lib", "pikrova", "pikrova")
    os.makedirs(os.path.dirname(program))
    shutil.copy(executable, program)
    return program


def take_all(executable, out):
    """Every picture at every scale; returns the names taken."""
    taken = []
    for suffix, factor in SCALES.items():
        print(f"scale factor {factor}:")
        os.environ["QT_SCALE_FACTOR"] = factor
        shots = Shots(out, suffix)
        with VirtualDisplay(size="1600x1200", window_manager=True) as display:
            if not display.window_manager:
                print("  (openbox is not installed: the windows have no title bars)")
            program = user_home(executable)
            pictures = save_pictures(os.path.join(USER_HOME, "Pictures", "steps"))
            movie_shots(program, USER_HOME, pictures, shots)
            jpeg_shots(program, USER_HOME, shots)
        taken += [os.path.basename(path) for path in shots.taken]
    os.environ.pop("QT_SCALE_FACTOR")
    return taken


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.rsplit("usage:", 1)[1].strip(), file=sys.stderr)
        return 2
    missing = missing_tools()
    if missing:
        print("The screenshots need these Debian packages: " + " ".join(missing), file=sys.stderr)
        return 1
    out = os.path.abspath(argv[2] if len(argv) == 3 else os.path.join(HERE, "..", "docs",
                                                                        "screenshots"))
    if not os.environ.get(NAMESPACE_MARK):
        os.environ[NAMESPACE_MARK] = "1"
        user = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
        os.execvp("unshare", ["unshare", *user, "--mount", "--propagation", "private",
                              sys.executable, *argv])
    os.makedirs(out, exist_ok=True)
    # The program and the output folder stay reachable under the tmpfs, were they in /home.
    with tempfile.TemporaryDirectory(prefix="pikrova-shots-") as staging:
        executable = shutil.copy(argv[1], os.path.join(staging, "pikrova"))
        out_folder = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", "/home"], check=True)
        os.environ["HOME"] = USER_HOME
        taken = take_all(executable, f"/proc/self/fd/{out_folder}")
    print("\n".join(["taken:"] + [f"  {os.path.join(out, name)}" for name in taken]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
