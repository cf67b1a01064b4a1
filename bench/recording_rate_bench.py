#!/usr/bin/python3
"""End to end: how many copied screenshots a second the built program records, for the BMP
and JPEG series and every codec, against ffmpeg encoding the same PNG files with the same
settings.

    DISPLAY=:n /usr/bin/python3 bench/recording_rate_bench.py BUILD_DIR [N_1080 [N_2160 [ONLY]]]

Needs an X server (DISPLAY; e.g. Xvfb :n -screen 0 1920x1080x24), xdotool, xclip and ffmpeg.
BUILD_DIR holds the built program (app/pikrova) and avi_write_bench (bench/), which tells the
ffmpeg options of each codec's settings. N screenshot-like PNG pictures of 1920x1080 (20
unless given) and of 3840x2160 (8 unless given), saved as screenshot tools save them
(bench/screenshot_pngs.py), are copied one after the other with xclip as fast as the
program takes them: the next copy starts when the program has emptied the clipboard
(which ends xclip). For each output, a recording of the whole picture (the rectangle typed
into the boxes, the codec stored in the settings file beside the program and accepted in
its compression dialog):
  - frames per second sustained: the pictures taken after the first, over the time from
    the first take to the last;
  - ms per frame and the program's CPU ms per frame over that time, against
    `ffmpeg -framerate 30 -i shot%03d.png <the codec's options>` on the same files (wall
    and CPU of the whole run, divided by N), run right after the recording.
The JPEG series is recorded at the quality its dialog offers first (75); ffmpeg writes its
JPEG files at a similar size (-q:v 5).
ONLY, a comma-separated list of outputs (BMP, JPEG and four-character codes, e.g.
BMP,JPEG,MJPG), measures those alone.
Goals: at least 10 frames/s at 1920x1080 for BMP, uncompressed, Motion JPEG, FFVHuff,
MPEG-4 and H.264, and at 3840x2160 for BMP, JPEG and Motion JPEG.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from bmp_recording_e2e import BOX, ENDE, start_recording  # noqa: E402
from pikrova_session import Pikrova, copy_png, wait_until  # noqa: E402
from screenshot_pngs import save_screenshots  # noqa: E402

GOAL_CODECS = {"BMP", "DIB ", "MJPG", "FFVH", "FMP4", "H264"}
# The image series: the output file named in the save dialog, and the dialog that follows it.
SERIES = {"BMP": ("rec.bmp", None), "JPEG": ("rec.jpg", "JPEG圧縮率の指定")}
# At 3840x2160, 10 frames/s for these.
GOAL_CODECS_2160 = {"BMP", "JPEG", "MJPG"}


def codec_options(build, width, height):
    """(code, ffmpeg options) of every codec that takes the size, from avi_write_bench."""
    out = subprocess.run([os.path.join(build, "bench", "avi_write_bench"), "--ffmpeg-arguments",
                          str(width), str(height)], check=True, capture_output=True, text=True,
                         timeout=60).stdout
    return [(line.split("\t")[0], line.split("\t")[1:]) for line in out.splitlines() if line]


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def record(build, folder, code, pngs, width, height):
    """Records the pictures; (frames per second, ms per frame, CPU ms per frame)."""
    program = os.path.join(folder, "pikrova")
    shutil.copy(os.path.join(build, "app", "pikrova"), program)
    if code not in SERIES:
        handler = int.from_bytes(code.encode("ascii"), "little")
        with open(os.path.join(folder, "pikrova.ini"), "w", encoding="utf-8") as ini:
            ini.write(f"[AHL]\nHandler=${handler:X}\n")
    out = os.path.join(folder, SERIES[code][0] if code in SERIES else "rec.avi")
    with Pikrova(program, folder) as pikrova:
        for box, value in zip(("XS", "YS", "XE", "YE"), (0, 0, width - 1, height - 1)):
            pikrova.type_into_box(*BOX[box], str(value))
        start_recording(pikrova, out, SERIES[code][1] if code in SERIES else "ビデオの圧縮")
        taken = []
        cpu = []
        for png in pngs:
            xclip = copy_png(png)
            xclip.wait(timeout=60)
            taken.append(time.monotonic())
            cpu.append(cpu_seconds(pikrova.process.pid))
        pikrova.click(*ENDE)
        if code not in SERIES:
            wait_until(lambda: b"idx1" in open(out, "rb").read()[-4 * 1024 * 1024:],
                       "the movie to be finished", timeout=120)
    frames = len(pngs) - 1
    span = taken[-1] - taken[0]
    check_frames(folder, out, code, len(pngs))
    return frames / span, 1000 * span / frames, 1000 * (cpu[-1] - cpu[0]) / frames


def check_frames(folder, out, code, count):
    if code in SERIES:
        ending = os.path.splitext(SERIES[code][0])[1]
        got = len([f for f in os.listdir(folder) if f.startswith("rec") and f.endswith(ending)])
    else:
        got = int(subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams",
                                  "v:0", "-show_entries", "stream=nb_read_packets", "-of",
                                  "csv=p=0", out], check=True, capture_output=True, text=True,
                                 timeout=120).stdout.strip())
    if got != count:
        raise AssertionError(f"{code}: {got} frames recorded of {count}")


def ffmpeg(pictures, output, count):
    """ffmpeg from the same files to the output options: (ms per frame, CPU ms per frame)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-framerate", "30", "-i",
                    os.path.join(pictures, "shot%03d.png")] + output, check=True, timeout=600)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return 1000 * wall / count, 1000 * cpu / count


def measure(build, width, height, count, only):
    met = True
    with tempfile.TemporaryDirectory() as pictures:
        pngs, size = save_screenshots(pictures, width, height, count)
        print(f"\n{count} PNG pictures of {width}x{height}, {size:.0f} KB each")
        print("output        frames/s   ms/frame  ffmpeg  ratio    CPU ms/frame  ffmpeg  ratio")
        series = [("BMP", []), ("JPEG", ["-q:v", "5"])]
        for code, options in series + codec_options(build, width, height):
            if only and code.strip() not in only:
                continue
            with tempfile.TemporaryDirectory() as folder:
                fps, ms, cpu = record(build, folder, code, pngs, width, height)
                if code == "BMP":
                    output = ["-c:v", "bmp", "-pix_fmt", "bgr24", os.path.join(folder, "ff%03d.bmp")]
                elif code == "JPEG":
                    output = options + [os.path.join(folder, "ff%03d.jpg")]
                else:
                    output = options + [os.path.join(folder, "ff.avi")]
                ff_ms, ff_cpu = ffmpeg(pictures, output, count)
            print(f"{code:<12} {fps:8.1f} {ms:10.1f} {ff_ms:7.1f} {ms / ff_ms:6.2f}x "
                  f"{cpu:12.1f} {ff_cpu:7.1f} {cpu / ff_cpu:6.2f}x")
            if width == 1920 and code in GOAL_CODECS and fps < 10:
                met = False
            if width == 3840 and code in GOAL_CODECS_2160 and fps < 10:
                met = False
    return met


def main(argv):
    if not os.environ.get("DISPLAY"):
        print("needs an X server (DISPLAY)")
        return 1
    build = os.path.abspath(argv[1])
    n_hd = int(argv[2]) if len(argv) > 2 else 20
    n_uhd = int(argv[3]) if len(argv) > 3 else 8
    only = argv[4].split(",") if len(argv) > 4 else []
    met = measure(build, 1920, 1080, n_hd, only)
    met_2160 = measure(build, 3840, 2160, n_uhd, only) if n_uhd > 0 else False
    print("\ngoal: at least 10 frames/s at 1920x1080 for BMP, DIB, MJPG, FFVH, FMP4, H264: "
          + ("met" if met else "NOT met"))
    if n_uhd > 0:
        print("goal: at least 10 frames/s at 3840x2160 for BMP, JPEG, MJPG: "
              + ("met" if met_2160 else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
