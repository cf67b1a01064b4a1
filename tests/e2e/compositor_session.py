"""Headless Wayland compositors with XWayland for the tests: sway, GNOME's mutter and KDE's
kwin, each run as an unprivileged user (sway refuses to run as root) with a runtime folder
and a D-Bus session of its own.

As root, the tests' user "pikrova-desktop" is created once and owns the session's folders,
and where the build or the sources lie in a folder closed to that user (root's home folder),
the test moves to a mount namespace of its own in which they are reachable (user_reach.py);
as another user, the compositor runs as that user. Commands run inside the session as the
same user, with WAYLAND_DISPLAY, DISPLAY (XWayland) and DBUS_SESSION_BUS_ADDRESS set.
What differs between the compositors (how each starts, how keys reach its seat) lives in
one class each; Compositor holds the rest.

usage as a program: compositor_session.py sway|mutter|kwin COMMAND [ARGUMENT...]
    runs the command inside a new session; exit status 77 (skipped) where the compositor
    cannot start.
"""
import glob
import json
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from user_reach import make_reachable

USER = "pikrova-desktop"
SKIP = 77
START_TIME = 30  # seconds a compositor may take to start, XWayland included
HERE = os.path.dirname(os.path.abspath(__file__))


class CompositorUnavailable(Exception):
    pass


def _test_user():
    """The user that runs the compositor: ours as root (created when missing), else the
    caller."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        # Another test may be creating it at the same moment; either one does.
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--shell", "/usr/sbin/nologin", USER], capture_output=True)
    return pwd.getpwnam(USER)


def _paths_for_the_session():
    """What the session's user runs and reads: the sources (the tests' scripts and
    fixtures), the build the test runs in, and the programs named on the command line."""
    paths = {os.path.dirname(os.path.dirname(HERE)), os.getcwd()}
    paths.update(a for a in sys.argv[1:] if os.path.isabs(a) and os.path.exists(a))
    return sorted(paths)


def _wait_for(predicate, what, process, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        if process.poll() is not None:
            raise CompositorUnavailable(f"{what}: ended with {process.returncode}")
        time.sleep(0.05)
    raise CompositorUnavailable(f"{what}: not within {timeout} s")


class Compositor:
    """A headless compositor with XWayland, stopped when leaving the with block."""

    name = None           # the program's name as the tests know it
    tools = ()            # what must be installed
    data_control = False  # whether it has a data-control protocol (clipboard managers)

    def __init__(self):
        for tool in self.tools:
            if shutil.which(tool) is None:
                raise CompositorUnavailable(f"{tool} is not installed")
        self.user = _test_user()
        if self.user:
            make_reachable(_paths_for_the_session(), self.user)
        self.folder = tempfile.mkdtemp(prefix=f"pikrova-{self.name}-")
        os.chmod(self.folder, 0o700)
        self.give(self.folder)
        self.processes = []
        self.log = open(os.path.join(self.folder, "session.log"), "w")
        bus = os.path.join(self.folder, "bus")
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.folder,
                    "XDG_RUNTIME_DIR": self.folder, "LANG": "C.UTF-8",
                    "DBUS_SESSION_BUS_ADDRESS": f"unix:path={bus}"}
        try:
            self._start(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={bus}"])
            _wait_for(lambda: os.path.exists(bus), "the D-Bus session", self.processes[-1], 10)
            # Runs inside the session once XWayland is up, and tells how to reach it (mutter
            # also guards its XWayland with an authority file); then stays while the
            # compositor's socket does, as mutter ends with the command it started. (Some
            # compositors start it in a process group of its own, out of close()'s reach.)
            display_file = os.path.join(self.folder, "display")
            report = os.path.join(self.folder, "report")
            with open(report, "w") as f:
                f.write(f'#!/bin/sh\necho "$DISPLAY\n$XAUTHORITY" > {display_file}.new\n'
                        f'mv {display_file}.new {display_file}\n'
                        f'while [ -e "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; do sleep 1; done\n')
            os.chmod(report, 0o755)
            self.compositor = self._start(self.command(report), self.compositor_env())
            _wait_for(lambda: os.path.exists(display_file), f"{self.name} with XWayland",
                      self.compositor, START_TIME)
            with open(display_file) as f:
                display, authority = f.read().split("\n")[:2]
            self.env["DISPLAY"] = display
            if authority:
                self.env["XAUTHORITY"] = authority
            sockets = glob.glob(os.path.join(self.folder, "wayland-*[0-9]"))
            self.env["WAYLAND_DISPLAY"] = os.path.basename(sockets[0])
            self.started()
        except Exception as e:
            self.close()
            if isinstance(e, CompositorUnavailable):
                raise CompositorUnavailable(f"{e}\n{self.said()}") from e
            raise

    # What differs between the compositors.

    def command(self, report):
        """The compositor's command line; it runs `report` inside the session once XWayland
        is up."""
        raise NotImplementedError

    def compositor_env(self):
        """The compositor's own environment, besides the session's."""
        return {}

    def started(self):
        """Readies the session once the compositor runs (a keyboard on the seat...)."""

    def keys(self, *arguments):
        """Presses keys on the seat's keyboard, to whatever window has the focus; the
        arguments as wtype takes them (text, -k KEY, -M/-m MODIFIER)."""
        raise NotImplementedError

    # The session.

    def _as_user(self, command, env):
        prefix = ["runuser", "-u", USER, "--"] if self.user else []
        return prefix + ["env", "-i"] + [f"{k}={v}" for k, v in env.items()] + command

    def _start(self, command, env=None):
        # In a process group of its own, which ends with it (XWayland, the report...).
        process = subprocess.Popen(self._as_user(command, dict(self.env, **(env or {}))),
                                   stdout=self.log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(process)
        return process

    def said(self):
        """The last lines of what the session's own processes wrote."""
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()[-3000:]

    def give(self, path):
        """Lets the session's user read and write the file or folder."""
        if self.user:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def popen(self, command, env=None, **kwargs):
        """Starts the command inside the session, as its user."""
        return subprocess.Popen(self._as_user(command, dict(self.env, **(env or {}))), **kwargs)

    def run(self, *command, timeout=30, check=True, env=None):
        """Runs the command inside the session; returns its output."""
        return subprocess.run(self._as_user(list(command), dict(self.env, **(env or {}))),
                              capture_output=True, text=True, timeout=timeout,
                              check=check).stdout

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Sway(Compositor):
    """sway, headless (wlroots); keys from wtype's virtual keyboard, windows from swaymsg."""

    name = "sway"
    tools = ("sway", "wtype", "swaymsg")
    data_control = True

    def command(self, report):
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            f.write(f"xwayland enable\noutput HEADLESS-1 resolution 1280x800\nexec {report}\n")
        return ["sway", "-c", config]

    def compositor_env(self):
        return {"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                "WLR_LIBINPUT_NO_DEVICES": "1"}

    def started(self):
        self.env["SWAYSOCK"] = glob.glob(os.path.join(self.folder, "sway-ipc.*.sock"))[0]
        # A virtual keyboard that lives for the whole session: the seat keeps its keymap.
        self._start(["wtype", "-s", "3600000", "-k", "Escape"])
        _wait_for(lambda: any(device["type"] == "keyboard" for device in json.loads(
            self.run("swaymsg", "-t", "get_inputs"))), "wtype's virtual keyboard",
            self.compositor, START_TIME)

    def keys(self, *arguments):
        self.run("wtype", "-s", "300", "-d", "40", *arguments)

    def windows(self):
        """The windows of every program, with their sway ids, titles and focus."""
        found = []

        def walk(node):
            if node.get("pid"):
                found.append({"id": node["id"], "name": node.get("name") or "",
                              "focused": bool(node.get("focused"))})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.run("swaymsg", "-t", "get_tree")))
        return found

    def focus(self, window):
        """Gives the window the keyboard focus."""
        self.run("swaymsg", f"[con_id={window}] focus")


class _ServedSession(Compositor):
    """A compositor without commands of its own for keys and windows: a helper inside the
    session presses the keys and reads the windows from the accessibility bus."""

    def started(self):
        # Qt shows its windows on the accessibility bus, which the session's D-Bus starts.
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.helper = subprocess.Popen(
            self._as_user(["/usr/bin/python3", os.path.join(HERE, "session_helper.py"), self.name],
                          self.env), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self.log, text=True, start_new_session=True)
        self.processes.append(self.helper)
        if self.helper.stdout.readline().strip() != "ready":
            raise CompositorUnavailable(f"no keyboard on {self.name}'s seat")

    def _ask(self, *request):
        self.helper.stdin.write(json.dumps(request) + "\n")
        self.helper.stdin.flush()
        answer = self.helper.stdout.readline()
        if not answer:
            raise AssertionError(f"the session helper ended:\n{self.said()}")
        return json.loads(answer) if answer[0] == "[" else answer.strip()

    def keys(self, *arguments):
        self._ask("keys", *arguments)

    def windows(self):
        """The windows of every running Pikrova, as the accessibility bus shows them."""
        return self._ask("windows")


class Mutter(_ServedSession):
    """GNOME's compositor, headless, without GNOME Shell."""

    name = "mutter"
    tools = ("mutter", "Xwayland")

    def command(self, report):
        # Mutter starts XWayland only where the X11 socket folder is open to all with the
        # sticky bit, as an X server's own start leaves it.
        folder = "/tmp/.X11-unix"
        if os.geteuid() == 0 and not os.path.isdir(folder):
            os.mkdir(folder)
            os.chmod(folder, 0o1777)
        mode = os.stat(folder).st_mode
        if stat.S_IMODE(mode) & 0o1777 != 0o1777:
            raise CompositorUnavailable(f"{folder} is not writable by all with the sticky bit")
        return ["mutter", "--headless", "--wayland", "--virtual-monitor", "1280x800", "--",
                report]


class KWin(_ServedSession):
    """KDE's compositor, on its virtual backend, without Plasma."""

    name = "kwin"
    tools = ("kwin_wayland", "Xwayland")
    data_control = True

    def command(self, report):
        # Debian's binary carries a file capability (to raise its own limits), which a
        # container may refuse to run; a copy carries none.
        binary = os.path.join(self.folder, "kwin_wayland")
        shutil.copyfile(shutil.which("kwin_wayland"), binary)
        os.chmod(binary, 0o755)
        return [binary, "--virtual", "--xwayland", "--width", "1280", "--height", "800",
                "--", report]

    def compositor_env(self):
        # Lets the session helper use the fake-input protocol.
        return {"KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"}


COMPOSITORS = {c.name: c for c in (Sway, Mutter, KWin)}


def in_session(name, action):
    """Runs action(compositor) inside a new session of the named compositor and returns
    what it returns; SKIP, with the reason printed, where the compositor cannot start."""
    try:
        compositor = COMPOSITORS[name]()
    except CompositorUnavailable as e:
        print(f"skipped: {e}")
        return SKIP
    with compositor:
        return action(compositor)


def main(name, command):
    return in_session(name, lambda session: session.popen(command).wait())


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
