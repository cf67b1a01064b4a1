#!/usr/bin/env python3
"""An X server of our own (Xvfb) to run Pikrova on where there is no display, or where the
user's own display should be left alone, and pictures of the windows on it. The one way an X
server is started here: ./test, the end-to-end tests, the demonstration and the screenshots.

As a command, it runs a command on an X server of its own and ends with the command's status:
usage: virtual_display.py [--size WIDTHxHEIGHT] COMMAND [ARGUMENT...]
"""
import argparse
import contextlib
import fcntl
import os
import select
import shutil
import subprocess
import sys
import time

# The tools the scripts drive the program with, and the Debian package of each.
TOOLS = {"Xvfb": "xvfb", "xclip": "xclip", "xdotool": "xdotool", "xprop": "x11-utils",
         "xwininfo": "x11-utils"}

START_TIMEOUT = 60  # seconds for Xvfb to take clients, on a loaded machine


def missing_tools():
    """The Debian packages of the tools that are not installed."""
    return sorted({package for tool, package in TOOLS.items() if shutil.which(tool) is None})


@contextlib.contextmanager
def one_server_start():
    """Held while an X server of ours starts or is cleaned up: servers that look for a free
    display number at once take each other's sockets away."""
    with open("/tmp/.pikrova-x-server-start", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def display_number(read_end):
    """The display number Xvfb writes to -displayfd once it takes clients."""
    said = b""
    while not said.endswith(b"\n"):
        if not select.select([read_end], [], [], START_TIMEOUT)[0]:
            raise RuntimeError("Xvfb gave no display number")
        part = os.read(read_end, 16)
        if not part:
            raise RuntimeError("Xvfb ended at its start")
        said += part
    return said.decode().strip()


class VirtualDisplay:
    """Xvfb on a display number it picks itself (-displayfd), made this process's DISPLAY
    (and its children's) while the with block runs; server is its process, which a test may
    kill. -noreset: a server that resets as its last client leaves drops the clients that
    connect meanwhile. With window_manager, openbox (when installed) draws title bars, so
    that pictures of the windows look as they do on a desktop."""

    def __init__(self, size="1280x800", window_manager=False):
        self.size = size
        self.window_manager = window_manager and shutil.which("openbox") is not None
        self.server = None
        self.manager = None
        self.number = None
        self.saved = {}

    def __enter__(self):
        read_end, write_end = os.pipe()
        try:
            with one_server_start():
                self.server = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size}x24",
                     "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                os.close(write_end)
                write_end = None
                self.number = display_number(read_end)
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.display = f":{self.number}"
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.saved[name] = os.environ.pop(name, None)
        os.environ["DISPLAY"] = self.display
        if self.window_manager:
            self.manager = subprocess.Popen(["openbox", "--sm-disable"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 10
            while time.monotonic() < end and "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in root_property(
                    "_NET_SUPPORTING_WM_CHECK"):
                time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        self.stop()
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value

    def stop(self):
        for process in (self.manager, self.server):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.server is None or self.number is None:
            return
        # A server that was killed leaves its lock and socket behind: removed here, before
        # another server could take them for its own.
        with one_server_start(), contextlib.suppress(OSError, ValueError):
            with open(f"/tmp/.X{self.number}-lock") as lock:
                owner = int(lock.read().strip() or 0)
            if owner == self.server.pid:
                os.unlink(f"/tmp/.X11-unix/X{self.number}")
                os.unlink(f"/tmp/.X{self.number}-lock")


def root_property(name):
    return subprocess.run(["xprop", "-root", name], capture_output=True, text=True).stdout


def frame_extents(window):
    """Left, right, top and bottom widths of the window manager's frame (0 without one)."""
    out = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True,
                         text=True).stdout
    if "=" not in out:
        return 0, 0, 0, 0
    return tuple(int(value) for value in out.split("=", 1)[1].split(","))


def window_picture(window, frame=True):
    """The window as the screen shows it now; with frame, its title bar (if it has one)
    and borders too."""
    from PIL import ImageGrab  # only the pictures need PIL, not the server
    # xwininfo, since xdotool counts a window manager's frame twice in the position.
    out = subprocess.run(["xwininfo", "-id", window], check=True, capture_output=True,
                         text=True).stdout
    values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    x, y, width, height = (int(values[key]) for key in (
        "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    left, right, top, bottom = frame_extents(window) if frame else (0, 0, 0, 0)
    return ImageGrab.grab(bbox=(x - left, y - top, x + width + right, y + height + bottom),
                          xdisplay=os.environ["DISPLAY"]).convert("RGB")


def main(argv):
    parser = argparse.ArgumentParser(description="Runs a command on an X server of its own.")
    parser.add_argument("--size", default="1280x800", help="the screen, WIDTHxHEIGHT")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args(argv[1:])
    if not arguments.command:
        parser.error("no command")
    with VirtualDisplay(size=arguments.size):
        return subprocess.run(arguments.command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
