"""How long a program's windows take to answer, as a window manager asks them: _NET_WM_PING.

A window manager pings a client window (a WM_PROTOCOLS client message whose first datum is
_NET_WM_PING, sent to the window itself); a client that is not stuck sends the same message
back to the root window at once. A window that does not answer within a moment is what a
desktop calls "not responding".

WindowPing pings every mapped top-level window of one process (found by _NET_WM_PID) that
names _NET_WM_PING in its WM_PROTOCOLS: the main window, and whatever it opens (dialogs,
error boxes, the preview) as they come and go. It pings every 20 to 50 ms from a thread of
its own, on an X connection of its own, and times each answer. A ping is closed when it is
answered; when its window is unmapped or destroyed, or the X server goes away, it is closed
then, so that a window frozen until it vanished still counts for as long as it was frozen.

    with WindowPing(process.pid) as ping:
        ... act ...
        ping.mark("the close box")   # names the moments the report refers to
    ping.check(0.25)                # raises AssertionError with the longest wait and when

The answers are seen by selecting StructureNotify on the root window: Qt sends its answer
with the event mask StructureNotify | SubstructureRedirect, and a SendEvent reaches every
client that selects any of its mask's events. The probe does not select SubstructureRedirect
itself: that would make it the window manager, and every window the program maps would wait
for it. SubstructureNotify tells it of windows mapped, unmapped and destroyed.

usage (a look at a running program): window_ping.py PID [SECONDS]
"""
import random
import select
import sys
import threading
import time

from Xlib import X, display, error
from Xlib.protocol import event

INTERVAL = (0.020, 0.050)  # seconds between two rounds of pings, drawn anew each time


class Wait:
    """One ping's wait: from when it was sent to when it was answered or closed."""

    def __init__(self, window, sent, name):
        self.window = window
        self.name = name
        self.sent = sent
        self.ended = None
        self.how = None  # "answered", "unmapped", "destroyed", "X server gone", "probe ended"

    def length(self):
        return self.ended - self.sent


class WindowPing:
    """Pings the top-level windows of the process pid while the with block runs."""

    def __init__(self, pid, display_name=None):
        self.pid = pid
        self.display_name = display_name
        self.started = None
        self.marks = []  # (time, label)
        self.lock = threading.Lock()
        self.closed = []  # Waits that ended
        self.open = {}  # serial -> Wait
        self.windows = {}  # id -> name, the windows being pinged now
        self.seen = {}  # id -> name, every window ever pinged
        self.answered = 0
        self.lost = None  # the time the X server went away
        self.failure = None  # an exception of the probe's own thread
        self.late = 0.0  # the longest the probe's thread woke up after it meant to
        self.stopping = threading.Event()
        self.thread = None
        self.connection = None

    # ---- the test's side ----

    def __enter__(self):
        self.connection = display.Display(self.display_name)
        self.connection.set_error_handler(self._ignore_error)
        atom = self.connection.intern_atom
        self.protocols = atom("WM_PROTOCOLS")
        self.ping = atom("_NET_WM_PING")
        self.wm_pid = atom("_NET_WM_PID")
        self.wm_name = atom("_NET_WM_NAME")
        self.utf8 = atom("UTF8_STRING")
        self.root = self.connection.screen().root
        self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.started = time.monotonic()
        for child in self.root.query_tree().children:
            self._consider(child)
        self.connection.flush()
        self.thread = threading.Thread(target=self._run, name="window ping", daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        """Ends the pings; the ones still open are closed now."""
        if self.thread is None:
            return
        self.stopping.set()
        self.thread.join()
        self.thread = None
        now = time.monotonic()
        with self.lock:
            for wait in self.open.values():
                self._close(wait, now, "probe ended")
            self.open.clear()
        try:
            self.connection.close()
        except (error.ConnectionClosedError, OSError):
            pass

    def mark(self, label):
        """Notes that the test does something now; the report names the marks around a wait."""
        with self.lock:
            self.marks.append((time.monotonic(), label))

    def wait_for_window(self, timeout=30):
        """Waits until the process has a window that answered a ping."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                if self.answered:
                    return
            if self.failure or not self.thread:
                break
            time.sleep(0.02)
        raise AssertionError(f"no window of process {self.pid} answered a ping "
                             f"(windows pinged: {sorted(self.seen.values())}; {self.failure})")

    def longest(self, since=None, until=None):
        """The longest wait so far (the open ones counted up to now) of the pings sent from
        since to until (times of time.monotonic(); the whole run when None), or None."""
        now = time.monotonic()
        with self.lock:
            waits = list(self.closed)
            for wait in self.open.values():
                copy = Wait(wait.window, wait.sent, wait.name)
                copy.ended, copy.how = now, "still open"
                waits.append(copy)
        waits = [wait for wait in waits if (since is None or wait.sent >= since) and
                 (until is None or wait.sent < until)]
        return max(waits, key=Wait.length, default=None)

    def report(self, wait=None):
        """Says how long the wait took, when, and what the test did around it."""
        wait = wait or self.longest()
        if wait is None:
            return "no ping was sent"
        at = wait.sent - self.started
        before = [label for t, label in self.marks if t <= wait.sent]
        during = [label for t, label in self.marks if wait.sent < t <= wait.ended]
        said = (f"{wait.length() * 1000:.0f} ms ({wait.how}) for the window first titled "
                f"{wait.name!r}, pinged {at:.2f} s in")
        if before:
            said += f", after {before[-1]!r}"
        if during:
            said += f"; meanwhile {during}"
        return said + (f"; {self.answered} answers, the probe itself up to "
                       f"{self.late * 1000:.0f} ms late")

    def check(self, limit, since=None, until=None):
        """Raises AssertionError unless every ping sent from since to until (the whole run
        when None) was closed within limit seconds."""
        if self.failure:
            raise AssertionError(f"the ping probe failed: {self.failure!r}")
        if not self.answered:
            raise AssertionError(f"no window of process {self.pid} answered a ping")
        wait = self.longest(since, until)
        if wait is not None and wait.length() > limit:
            raise AssertionError(f"a window did not answer for {self.report(wait)}")

    # ---- the probe's thread ----

    @staticmethod
    def _ignore_error(*_):
        # A window destroyed between the look and the ping: its DestroyNotify follows.
        pass

    def _consider(self, window):
        """Pings the window from now on if it is a mapped window of the process that takes
        pings."""
        try:
            if window.get_attributes().map_state != X.IsViewable:
                return
            pid = window.get_full_property(self.wm_pid, X.AnyPropertyType)
            if pid is None or list(pid.value)[:1] != [self.pid]:
                return
            protocols = window.get_full_property(self.protocols, X.AnyPropertyType)
            if protocols is None or self.ping not in list(protocols.value):
                return
            name = window.get_full_property(self.wm_name, self.utf8)
            name = name.value.decode(errors="replace") if name else hex(window.id)
        except (error.BadWindow, error.BadDrawable):
            return
        with self.lock:
            self.windows[window.id] = name
            self.seen[window.id] = name

    def _forget(self, window_id, now, how):
        with self.lock:
            self.windows.pop(window_id, None)
            for serial, wait in list(self.open.items()):
                if wait.window == window_id:
                    self._close(wait, now, how)
                    del self.open[serial]

    def _close(self, wait, now, how):
        wait.ended, wait.how = now, how
        self.closed.append(wait)

    def _send(self, serial_start):
        now = time.monotonic()
        with self.lock:
            windows = dict(self.windows)
        serial = serial_start
        for window_id, name in windows.items():
            serial += 1
            target = self.connection.create_resource_object("window", window_id)
            target.send_event(event.ClientMessage(
                window=target, client_type=self.protocols,
                data=(32, [self.ping, serial, window_id, 0, 0])), event_mask=X.NoEventMask)
            with self.lock:
                self.open[serial] = Wait(window_id, now, name)
        self.connection.flush()
        return serial

    def _handle(self, got, now):
        if got.type == X.ClientMessage and got.client_type == self.protocols:
            data = got.data[1]
            if data[0] != self.ping:
                return
            with self.lock:
                wait = self.open.pop(data[1], None)
                if wait is not None:
                    self._close(wait, now, "answered")
                    self.answered += 1
        elif got.type == X.MapNotify:
            self._consider(got.window)
        elif got.type == X.UnmapNotify:
            self._forget(got.window.id, now, "unmapped")
        elif got.type == X.DestroyNotify:
            self._forget(got.window.id, now, "destroyed")

    def _run(self):
        serial = 0
        next_round = time.monotonic()
        fd = self.connection.fileno()
        try:
            while not self.stopping.is_set():
                now = time.monotonic()
                if now >= next_round:
                    self.late = max(self.late, now - next_round)
                    serial = self._send(serial)
                    next_round = now + random.uniform(*INTERVAL)
                    continue
                readable = select.select([fd], [], [], next_round - now)[0]
                # An answer is timed when the connection has it to read.
                now = time.monotonic()
                count = self.connection.pending_events() if readable else 0
                if readable and count == 0:
                    # Readable and nothing to take: the connection may have closed; the next
                    # request or read says so.
                    self.connection.flush()
                for _ in range(count):
                    self._handle(self.connection.next_event(), now)
        except (error.ConnectionClosedError, OSError, BrokenPipeError):
            now = time.monotonic()
            with self.lock:
                self.lost = now
                for wait in self.open.values():
                    self._close(wait, now, "X server gone")
                self.open.clear()
                self.windows.clear()
        except Exception as e:  # reported by check()
            self.failure = e


def main(pid, seconds=5.0):
    with WindowPing(pid) as ping:
        ping.wait_for_window()
        time.sleep(seconds)
    print(ping.report())
    return 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]), *map(float, sys.argv[2:3])))
