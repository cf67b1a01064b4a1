"""End to end: KDE's Klipper, at its defaults, under KDE's compositor (kwin_wayland, headless,
compositor_session.py) as on a Plasma Wayland desktop, while the program records BMP frames:
once as an XWayland window (its default there) and once as a native Wayland window.

Klipper runs as a Wayland client (Qt's wayland platform, through kwin's data-control), in
the session's fresh home, with its Wayland requests logged (WAYLAND_DEBUG). A text is
copied first (so that Klipper's history holds a text, which by default it puts back on a
clipboard it finds empty), then, with another window focused, the rows of the table:

- text first, then pictures by a Wayland application (wl-copy): three frames;
- pictures by an X11 application (xclip): two frames;
- pictures by an X11 application while an X11 window has the focus (kwin then passes the
  copies, and the program's clear of its X11 clipboard, on to its Wayland clipboard, where
  Klipper sees them): two frames.

Each row checks its frames, pixel for pixel, and that the clipboard then stays still: over
2 s after the row's last frame, Klipper sets the clipboard (set_selection in its log) at
most a few times and not in the last second, and neither Klipper nor the program uses
more than a little processor time. (Klipper puts its text back, marked
application/x-kde-onlyReplaceEmpty, on a clipboard it finds empty; kwin refuses that while
any selection is set and sends Klipper the selection again. Over an empty selection without
a type, the two took turns about 4,000 times a second, for as long as the program ran.)
After the program ended, Klipper puts its text back once.

usage: klipper_kwin_e2e.py PIKROVA_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import compositor_recording_e2e as recording
from compositor_session import in_session
from pikrova_session import wait_until

STILL = 2.0     # seconds watched after a row's last frame
MOST_SETS = 2   # Klipper's set_selection calls in that time
MOST_CPU = 0.3  # seconds of processor time, Klipper's and the program's each, in that time


def descendant(process, name):
    """The pid of the process's descendant (or the process) running the named program."""
    pids = [process.pid]
    while pids:
        pid = pids.pop()
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == name[:15]:
                    return pid
            with open(f"/proc/{pid}/task/{pid}/children") as f:
                pids += [int(child) for child in f.read().split()]
        except FileNotFoundError:
            continue
    raise AssertionError(f"no {name} process")


def processor_time(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Klipper:
    """Klipper in the session, with its Wayland requests in a log of its own."""

    def __init__(self, compositor, folder):
        self.log_path = os.path.join(folder, "klipper.log")
        self.log = open(self.log_path, "w")
        self.process = compositor.popen(["klipper"], env={"QT_QPA_PLATFORM": "wayland",
                                                          "WAYLAND_DEBUG": "1"},
                                        stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(lambda: "data_control_manager_v1" in self.said() and
                   "get_data_device" in self.said(), "Klipper on kwin's data-control")
        self.pid = descendant(self.process, "klipper")

    def said(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def sets(self):
        """Klipper's requests that set the clipboard so far."""
        lines = [line for line in self.said().splitlines()
                 if "data_control_device_v1@" in line and ".set_selection(" in line]
        return lines

    def history_top(self, compositor):
        """The text at the top of Klipper's history, as it tells on the session bus."""
        return compositor.run("dbus-send", "--session", "--print-reply", "--dest=org.kde.klipper",
                              "/klipper", "org.kde.klipper.klipper.getClipboardContents",
                              check=False)

    def copy_text(self, compositor, text):
        """Copies the text with wl-copy, which stays until another copy replaces it, once it
        is at the top of Klipper's history; returns the wl-copy. (A copy made while Klipper
        still starts may be missed: then the text is copied again.)"""
        end = time.monotonic() + 30
        while time.monotonic() < end:
            copier = compositor.popen(["wl-copy", "--foreground", text],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seen = time.monotonic() + 3
            while time.monotonic() < seen:
                if text in self.history_top(compositor):
                    return copier
                time.sleep(0.2)
            copier.kill()
            copier.wait()
        raise AssertionError("the text never came into Klipper's history")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


def still(klipper, program_pid):
    """Klipper's set_selection calls over STILL seconds (all, and those in the last second),
    and the processor time of Klipper and of the program meanwhile."""
    sets = len(klipper.sets())
    cpu = (processor_time(klipper.pid), processor_time(program_pid) if program_pid else 0)
    time.sleep(STILL - 1)
    middle = len(klipper.sets())
    time.sleep(1)
    now = len(klipper.sets())
    used = (processor_time(klipper.pid) - cpu[0],
            processor_time(program_pid) - cpu[1] if program_pid else 0)
    return now - sets, now - middle, used


def check_still(what, changes):
    sets, late, (klipper_cpu, program_cpu) = changes
    assert sets <= MOST_SETS and late == 0 and klipper_cpu <= MOST_CPU and \
        program_cpu <= MOST_CPU, \
        f"{what}: Klipper set the clipboard {sets} times ({late} in the last second), " \
        f"{klipper_cpu:.2f} s of Klipper's processor time, {program_cpu:.2f} s of the program's"
    return f"Klipper set the clipboard {sets} times, CPU {klipper_cpu:.2f} s Klipper, " \
        f"{program_cpu:.2f} s the program"


# (row, copier, which pictures, the kind of window with the focus meanwhile)
ROWS = [
    ("text first, then pictures by a Wayland application", recording.WL_COPY, [0, 1, 2],
     "wayland"),
    ("pictures by an X11 application", recording.XCLIP, [3, 4], "wayland"),
    # kwin passes the X11 clipboard on to its Wayland one while an X11 window has the focus:
    # the copies, and the program's clear of the X11 clipboard.
    ("pictures by an X11 application, an X11 window focused", recording.XCLIP, [0, 1], "xcb"),
]


def record(compositor, executable, platform, what):
    folder = tempfile.mkdtemp()
    try:
        compositor.give(folder)
        sources = recording.pictures(folder)
        for path in sources:
            compositor.give(path)
        klipper = Klipper(compositor, folder)
        try:
            text = klipper.copy_text(compositor, "a text copied first")
            session = recording.Session(compositor, executable, folder, platform)
            program = descendant(session.program, "pikrova")
            try:
                session.start_recording(os.path.join(folder, "shot.bmp"))
                focused = None
                expected = []
                for row, copier, which, focus in ROWS:
                    if focus != focused:
                        session.focus_new_window(focus)
                        focused = focus
                    for n in which:
                        session.copy_until_taken(copier, sources[n],
                                                 f"shot{len(expected):03d}.bmp")
                        expected.append(sources[n])
                    recording.check_frames(folder, sources, expected)
                    said = check_still(f"{what}, {row}", still(klipper, program))
                    print(f"Klipper on kwin, {what} | {row} | {len(which)} frames | after the "
                          f"last frame: {said}", flush=True)
                recording.check_frames(folder, sources, expected)
            finally:
                session.close()
                text.kill()
                text.wait()
            ended = still(klipper, None)
            sets = ended[0]
            assert ended[1] == 0 and ended[2][0] <= MOST_CPU, \
                f"{what}: after the program ended, Klipper set the clipboard {sets} times " \
                f"({ended[1]} in the last second), {ended[2][0]:.2f} s of its processor time"
            print(f"Klipper on kwin, {what} | after the program ended | Klipper set the "
                  f"clipboard {sets} times, CPU {ended[2][0]:.2f} s", flush=True)
        finally:
            klipper.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main(executable):
    missing = [tool for tool in ("klipper", "kwin_wayland", "wl-copy", "xclip")
               if shutil.which(tool) is None]
    if missing:
        print("not installed (scripts/install-deps test installs them):", *missing)
        return 1
    started = time.monotonic()
    for platform, what in ((None, "XWayland window"), ("wayland", "Wayland window")):
        def run(compositor):
            record(compositor, executable, platform, what)
            return 0
        status = in_session("kwin", run)
        if status != 0:
            return status
    print(f"Klipper on kwin: every row as copied, in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
