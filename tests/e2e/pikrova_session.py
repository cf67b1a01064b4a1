"""The built program under a real X server, driven through xdotool and xclip as a user would."""
import os
import signal
import subprocess
import time

from Xlib import X, display, protocol

TIMEOUT = 30  # seconds to wait for anything the program should do at once


def run(*args, timeout=TIMEOUT):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout).stdout


def wait_until(predicate, what, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def visible_windows(name):
    """The ids of the visible windows whose titles match the pattern, at once."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                          capture_output=True, text=True, timeout=TIMEOUT).stdout.split()


def find_window(name):
    """The id of the one visible window whose title matches the pattern, once it shows."""
    # Asked again and again: xdotool's own wait (--sync) sometimes gives up with an error
    # while windows come and go.
    ids = []

    def shown():
        ids[:] = visible_windows(name)
        return bool(ids)

    wait_until(shown, f"a window named {name!r}")
    if len(ids) != 1:
        raise AssertionError(f"{len(ids)} windows named {name!r}")
    return ids[0]


class Pikrova:
    """The program started in a folder of its own; stopped when leaving the with block."""

    def __init__(self, executable, folder):
        self.process = subprocess.Popen(
            [os.path.abspath(executable)], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env={k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"})
        try:
            self.window = find_window(r"\(Pikrova\)")
        except AssertionError as e:
            running = self.process.poll() is None
            self.process.kill()
            said = self.process.communicate(timeout=TIMEOUT)[0].decode(errors="replace")
            state = "still running" if running else f"ended with {self.process.returncode}"
            raise AssertionError(f"{e}; the program {state}, saying: {said}") from e

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=TIMEOUT)

    def title(self):
        return run("xdotool", "getwindowname", self.window).rstrip("\n")

    def click(self, x, y):
        """A left click at (x, y) of the window's client area."""
        run("xdotool", "mousemove", "--sync", "--window", self.window, str(x), str(y),
            "click", "1")

    def type_into_box(self, x, y, text):
        """Clicks the edit box at (x, y), selects its text and types the new one."""
        self.click(x, y)
        run("xdotool", "key", "--clearmodifiers", "ctrl+a")
        run("xdotool", "type", "--delay", "20", text)

    def drag(self, start, end, steps=8):
        """Presses the left button at start, moves to end in steps, releases it."""
        run("xdotool", "mousemove", "--sync", "--window", self.window, *map(str, start),
            "mousedown", "1")
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            run("xdotool", "mousemove", "--sync", "--window", self.window, str(x), str(y))
        run("xdotool", "mouseup", "1")


def save_as(path):
    """Types the full path into the save dialog that is open now and presses Enter."""
    find_window("名前を付けて保存")
    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    run("xdotool", "type", "--delay", "20", path)
    run("xdotool", "key", "Return")


def copy_png(path):
    """Puts the PNG file on the X clipboard through xclip, which serves it until another
    program takes the clipboard over or empties it. Returns the running xclip."""
    return subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png",
                             "-i", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def clipboard_offers_png():
    """Whether the X clipboard offers a PNG picture (xclip has taken it over)."""
    targets = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"],
                             capture_output=True, text=True, timeout=TIMEOUT).stdout
    return "image/png" in targets.split()


def copy_png_until_taken(path):
    """Copies the PNG file to the X clipboard and waits until the program has taken it:
    the program empties the clipboard after reading a picture, which ends xclip."""
    xclip = copy_png(path)
    try:
        xclip.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        xclip.kill()
        raise AssertionError(f"{path} stayed on the clipboard")


def close_window(window):
    """Asks the window to close, as its close box does (WM_DELETE_WINDOW)."""
    connection = display.Display(os.environ["DISPLAY"])
    try:
        target = connection.create_resource_object("window", int(window))
        message = protocol.event.ClientMessage(
            window=target, client_type=connection.intern_atom("WM_PROTOCOLS"),
            data=(32, [connection.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(message, event_mask=X.NoEventMask)
        # A round trip before hanging up, as Xlib's own XCloseDisplay makes: a busy X server
        # that sees the hang-up before it has read the request drops the request with the
        # connection, and the close box would seem to be ignored.
        connection.sync()
    finally:
        connection.close()
