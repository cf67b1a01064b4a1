"""End to end: a program that takes the Wayland clipboard and never answers, under a
headless sway (data-control).

The built program records BMP frames as an XWayland window. A hung owner takes the
clipboard: the next tick must give up after the owner's answer time (5 s) with the error
box, which closes with Enter (the program answers keys), and the recording stays stalled: a new copy
is not taken. (Ending the stalled recording and starting a new one is shown under X11 by
e2e.hung_owner; the headless sway has no pointer for the clicks.)

usage: wayland_hung_owner_e2e.py PIKROVA_EXECUTABLE HUNG_OWNER_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from pikrova_session import wait_until
from compositor_recording_e2e import Session, frames_in, pictures
from compositor_session import SKIP, CompositorUnavailable, Sway


def error_box(session):
    """The error box: the window whose title is the program's name alone."""
    return [w for w in session.windows() if w["name"].lower() == "pikrova"]


def main(executable, owner_executable):
    try:
        sway = Sway()
    except CompositorUnavailable as e:
        print(f"skipped: {e}")
        return SKIP
    folder = tempfile.mkdtemp()
    with sway:
        try:
            sway.give(folder)
            picture = pictures(folder)[0]
            sway.give(picture)
            session = Session(sway, executable, folder, None)
            try:
                session.start_recording(os.path.join(folder, "shot.bmp"))
                owner = sway.popen([os.path.abspath(owner_executable), "wayland"],
                                   stdout=subprocess.PIPE, text=True)
                try:
                    assert owner.stdout.readline().strip() == "owner"
                    started = time.monotonic()
                    wait_until(lambda: error_box(session), "the error box")
                    waited = time.monotonic() - started
                finally:
                    owner.kill()
                    owner.wait()
                assert waited < 10, f"the error came after {waited:.1f} s"
                session.keys("-k", "Return")
                wait_until(lambda: not error_box(session), "the error box to close")

                # The recording stalls: a new copy is not taken.
                copier = sway.popen(["wl-copy", "--foreground", "--type", "image/png"],
                                    stdin=open(picture, "rb"))
                time.sleep(1.5)
                assert copier.poll() is None, "a stalled recording took a picture"
                copier.kill()
                copier.wait()
                assert frames_in(folder) == [], frames_in(folder)

                assert session.program.poll() is None, "the program ended"
            finally:
                session.close()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"the hung owner was reported after {waited:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
