"""An X server of our own (Xvfb) to run Pikrova on where there is no display, or where the
user's own display should be left alone, and pictures of the windows on it."""
import os
import shutil
import subprocess
import time

from PIL import ImageGrab

# The tools the scripts drive the program with, and the Debian package of each.
TOOLS = {"Xvfb": "xvfb", "xclip": "xclip", "xdotool": "xdotool", "xprop": "x11-utils",
         "xwininfo": "x11-utils"}


def missing_tools():
    """The Debian packages of the tools that are not installed."""
    return sorted({package for tool, package in TOOLS.items() if shutil.which(tool) is None})


class VirtualDisplay:
    """Xvfb on a display number it picks itself, made this process's DISPLAY (and its
    children's) while the with block runs. With window_manager, openbox (when installed)
    draws title bars, so that pictures of the windows look as they do on a desktop."""

    def __init__(self, size="1280x800", window_manager=False):
        self.size = size
        self.window_manager = window_manager and shutil.which("openbox") is not None
        self.server = None
        self.manager = None
        self.saved = {}

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size}x24",
             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as ready:
            number = ready.readline().strip()  # written once the server takes clients
        if not number:
            self.server.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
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
        for process in (self.manager, self.server):
            if process is not None:
                process.terminate()
                process.wait(timeout=10)
        for name, value in self.saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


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
    # xwininfo, since xdotool counts a window manager's frame twice in the position.
    out = subprocess.run(["xwininfo", "-id", window], check=True, capture_output=True,
                         text=True).stdout
    values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    x, y, width, height = (int(values[key]) for key in (
        "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    left, right, top, bottom = frame_extents(window) if frame else (0, 0, 0, 0)
    return ImageGrab.grab(bbox=(x - left, y - top, x + width + right, y + height + bottom),
                          xdisplay=os.environ["DISPLAY"]).convert("RGB")
