"""A headless sway for the tests, run as an unprivileged user (sway refuses to run as root).

As root, the tests' user "pikrova-sway" is created once and owns the session's runtime
folder; as another user, sway runs as that user. Commands run inside the session as the
same user, with WAYLAND_DISPLAY, DISPLAY (XWayland) and SWAYSOCK set.

usage as a program: sway_session.py COMMAND [ARGUMENT...]
    runs the command inside a new session; exit status 77 (skipped) where sway cannot start.
"""
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

USER = "pikrova-sway"
SKIP = 77


class SwayUnavailable(Exception):
    pass


def _test_user():
    """The user that runs sway: ours as root (created when missing), else the caller."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        # Another test may be creating it at the same moment; either one does.
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--shell", "/usr/sbin/nologin", USER], capture_output=True)
    return pwd.getpwnam(USER)


class Sway:
    """A headless sway with XWayland, stopped when leaving the with block."""

    def __init__(self):
        if shutil.which("sway") is None:
            raise SwayUnavailable("sway is not installed")
        self.user = _test_user()
        self.folder = tempfile.mkdtemp(prefix="pikrova-sway-")
        os.chmod(self.folder, 0o700)
        if self.user:
            os.chown(self.folder, self.user.pw_uid, self.user.pw_gid)
        config = os.path.join(self.folder, "config")
        with open(config, "w") as f:
            f.write("xwayland enable\n"
                    "output HEADLESS-1 resolution 1280x800\n"
                    "exec sh -c 'echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/display.new\" && "
                    "mv \"$XDG_RUNTIME_DIR/display.new\" \"$XDG_RUNTIME_DIR/display\"'\n")
        self.base_env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.folder,
                         "XDG_RUNTIME_DIR": self.folder, "LANG": "C.UTF-8"}
        sway_env = dict(self.base_env, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                        WLR_LIBINPUT_NO_DEVICES="1")
        self.log = open(os.path.join(self.folder, "sway.log"), "w")
        self.process = subprocess.Popen(self._as_user(["sway", "-c", config], sway_env),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.env = self._wait_for_session()
        except Exception:
            self.close()
            raise

    def _as_user(self, command, env):
        prefix = ["runuser", "-u", USER, "--"] if self.user else []
        return prefix + ["env", "-i"] + [f"{k}={v}" for k, v in env.items()] + command

    def _wait_for_session(self):
        end = time.monotonic() + 20
        while time.monotonic() < end:
            if self.process.poll() is not None:
                break
            sockets = glob.glob(os.path.join(self.folder, "wayland-*[0-9]"))
            ipc = glob.glob(os.path.join(self.folder, "sway-ipc.*.sock"))
            display = os.path.join(self.folder, "display")
            if sockets and ipc and os.path.exists(display):
                with open(display) as f:
                    return dict(self.base_env, WAYLAND_DISPLAY=os.path.basename(sockets[0]),
                                SWAYSOCK=ipc[0], DISPLAY=f.read().strip())
            time.sleep(0.1)
        self.log.flush()
        with open(self.log.name) as f:
            raise SwayUnavailable("sway did not start:\n" + f.read()[-2000:])

    def give(self, path):
        """Lets the session's user read and write the file or folder."""
        if self.user:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def popen(self, command, env=None, **kwargs):
        """Starts the command inside the session, as its user."""
        return subprocess.Popen(self._as_user(command, dict(self.env, **(env or {}))), **kwargs)

    def run(self, *command, timeout=30, check=True):
        """Runs the command inside the session; returns its output."""
        return subprocess.run(self._as_user(list(command), self.env), capture_output=True,
                              text=True, timeout=timeout, check=check).stdout

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(command):
    try:
        sway = Sway()
    except SwayUnavailable as e:
        print(f"skipped: {e}")
        return SKIP
    with sway:
        return sway.popen(command).wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
