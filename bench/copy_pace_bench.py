#!/usr/bin/python3
"""End to end: how many of the pictures copied at a steady pace the built program takes.

    DISPLAY=:n /usr/bin/python3 bench/copy_pace_bench.py PIKROVA[:PIKROVA...] EAGER_COPIER [N [PACES]]

Needs an X server (DISPLAY; e.g. scripts/virtual_display.py --size 1920x1080) and xdotool.
N distinct screenshot-like PNG pictures of 1920x1080 (60 unless given; bench/screenshot_pngs.py)
are copied by tests/support/eager_copier, one every PACE milliseconds whether or not the
program took the one before, as a user copying at that pace, into a BMP recording of the whole
picture. For each pace (200,100,50,33 unless given, comma-separated): the copies made, the
frames written, the copies lost (replaced by the next before the program could read them).
Several programs (e.g. an earlier build against this one) take turns at each pace, so that
their figures come from the same load. Goals: none lost at one copy every 100 ms, at most 10%
at one every 50 ms.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from bmp_recording_e2e import BOX, ENDE, start_recording  # noqa: E402
from pikrova_session import Pikrova  # noqa: E402
from screenshot_pngs import save_screenshots  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
GOALS = {100: 0.0, 50: 0.10}  # the most copies lost at the pace, as a share


def frames_in(folder):
    return len([f for f in os.listdir(folder) if f.startswith("rec") and f.endswith(".bmp")])


def record(executable, copier, pngs, pace):
    """Copies the pictures at the pace into a new recording; the frames written."""
    with tempfile.TemporaryDirectory() as folder:
        program = os.path.join(folder, "pikrova")
        shutil.copy(executable, program)
        with Pikrova(program, folder) as pikrova:
            for box, value in zip(("XS", "YS", "XE", "YE"), (0, 0, WIDTH - 1, HEIGHT - 1)):
                pikrova.type_into_box(*BOX[box], str(value))
            start_recording(pikrova, os.path.join(folder, "rec.bmp"))
            subprocess.run([copier, "x11", str(pace), *pngs], check=True, timeout=600,
                           stdout=subprocess.DEVNULL)
            # The copier ends once its last copy was taken, or a second after it was made;
            # the frame in the making is then written soon.
            written = -1
            while written != frames_in(folder):
                written = frames_in(folder)
                time.sleep(0.5)
            pikrova.click(*ENDE)
            return written


def main(argv):
    if not os.environ.get("DISPLAY"):
        print("needs an X server (DISPLAY)")
        return 1
    executables = [os.path.abspath(p) for p in argv[1].split(":")]
    copier = os.path.abspath(argv[2])
    count = int(argv[3]) if len(argv) > 3 else 60
    paces = [int(p) for p in argv[4].split(",")] if len(argv) > 4 else [200, 100, 50, 33]
    met = True
    with tempfile.TemporaryDirectory() as pictures:
        pngs, size = save_screenshots(pictures, WIDTH, HEIGHT, count)
        print(f"{count} PNG pictures of {WIDTH}x{HEIGHT}, {size:.0f} KB each, into BMP frames")
        print(f"load before: {' '.join(open('/proc/loadavg').read().split()[:3])}")
        print("pace    copies  frames  lost   program")
        for pace in paces:
            for executable in executables:
                taken = record(executable, copier, pngs, pace)
                lost = (count - taken) / count
                print(f"{pace:4d} ms {count:6d} {taken:7d} {100 * lost:5.1f}%  {executable}")
                if executable == executables[-1] and pace in GOALS and lost > GOALS[pace]:
                    met = False
        print(f"load after: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    print("goal (the last program): no copy lost at 100 ms, at most 10% at 50 ms: "
          + ("met" if met else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
