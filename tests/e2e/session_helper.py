"""Runs inside a compositor's session, as its user, and serves the tests there: presses keys
on the seat and lists the program's windows as a screen reader sees them. One request a
line on stdin (JSON), one answer a line on stdout; "ready" once it can serve.

    ["keys", ARGUMENT...]  presses keys, the arguments as wtype takes them (text, -k KEY,
                           -M/-m MODIFIER); answers "done"
    ["windows"]            answers a JSON list of {"id", "name", "focused", "text"}: the
                           top-level windows of every running Pikrova on the accessibility
                           bus, with the text of a message box

usage: session_helper.py mutter|kwin
    mutter: keys through a RemoteDesktop session of org.gnome.Mutter.RemoteDesktop (mutter's
            headless seat has no keyboard before one sends a key);
    kwin:   keys through KWin's fake-input protocol (org_kde_kwin_fake_input), spoken on the
            compositor's socket directly.
"""
import json
import os
import socket
import struct
import sys
import time

KEY_DELAY = 0.04  # seconds between two key presses, a fast typist's pace

# The keysyms of the named keys and modifiers the tests press.
KEYSYMS = {"Tab": 0xFF09, "Return": 0xFF0D, "Escape": 0xFF1B, "space": 0x20,
           "ctrl": 0xFFE3, "shift": 0xFFE1}


def presses(arguments):
    """The key presses and releases wtype would make of its arguments: (keysym, pressed)."""
    held = []
    for kind, value in _parse(arguments):
        if kind == "press":
            held.append(value)
            yield value, True
        elif kind == "release":
            held.remove(value)
            yield value, False
        else:
            yield value, True
            yield value, False


def _parse(arguments):
    i = 0
    while i < len(arguments):
        argument = arguments[i]
        if argument in ("-k", "-M", "-m"):
            keysym = KEYSYMS[arguments[i + 1]]
            yield {"-k": "tap", "-M": "press", "-m": "release"}[argument], keysym
            i += 2
            continue
        for character in argument:
            yield "tap", ord(character)
        i += 1


class MutterKeyboard:
    """Keys through a RemoteDesktop session of mutter, which sends keysyms as they are."""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.Gio = Gio
        self.session = self._call("/org/gnome/Mutter/RemoteDesktop",
                                  "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
                                  "(o)")[0]
        self._call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", "Start", None)

    def _call(self, path, interface, method, arguments, reply=None):
        answer = self.bus.call_sync(
            "org.gnome.Mutter.RemoteDesktop", path, interface, method, arguments,
            self.GLib.VariantType(reply) if reply else None, self.Gio.DBusCallFlags.NONE, -1,
            None)
        return answer.unpack() if answer else None

    def key(self, keysym, pressed):
        self._call(self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                   "NotifyKeyboardKeysym", self.GLib.Variant("(ub)", (keysym, pressed)))


# Linux key codes of a US keyboard (KWin's keymap when none is set): keysym -> (code, shift).
_ROWS = {2: "1234567890-=", 16: "qwertyuiop[]", 30: "asdfghjkl;'`", 44: "zxcvbnm,./"}
_SHIFTED = {2: "!@#$%^&*()_+", 16: "QWERTYUIOP{}", 30: 'ASDFGHJKL:"~', 44: "ZXCVBNM<>?"}
KEYCODES = {0xFF09: (15, False), 0xFF0D: (28, False), 0xFF1B: (1, False), 0x20: (57, False),
            0xFFE3: (29, False), 0xFFE1: (42, False)}
for first, row in _ROWS.items():
    for n, character in enumerate(row):
        KEYCODES[ord(character)] = (first + n, False)
        KEYCODES[ord(_SHIFTED[first][n])] = (first + n, True)


class KWinKeyboard:
    """Keys through KWin's fake-input protocol, on a Wayland connection spoken by hand: the
    registry, the bind and two requests need no library."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"],
                                         os.environ["WAYLAND_DISPLAY"]))
        self.buffer = b""
        self._send(1, 1, struct.pack("<I", 2))  # wl_display.get_registry -> 2
        self._send(1, 0, struct.pack("<I", 3))  # wl_display.sync -> 3
        fake_input = None
        for sender, opcode, body in self._events_until_done(3):
            if sender == 2 and opcode == 0:  # wl_registry.global
                name, interface, version = self._global(body)
                if interface == "org_kde_kwin_fake_input":
                    fake_input = (name, version)
        if fake_input is None or fake_input[1] < 4:
            raise SystemExit("KWin offers no fake input with keys")
        name, version = fake_input
        self._send(2, 0, struct.pack("<I", name) + self._string("org_kde_kwin_fake_input") +
                   struct.pack("<II", 4, 4))  # wl_registry.bind -> 4
        self._send(4, 0, self._string("pikrova tests") + self._string("keys"))  # authenticate
        self._send(1, 0, struct.pack("<I", 5))
        list(self._events_until_done(5))

    @staticmethod
    def _string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    @staticmethod
    def _global(body):
        name, length = struct.unpack_from("<II", body)
        interface = body[8:8 + length - 1].decode()
        version = struct.unpack_from("<I", body, 8 + length + (-length % 4))[0]
        return name, interface, version

    def _send(self, target, opcode, body):
        self.socket.sendall(struct.pack("<II", target, (8 + len(body)) << 16 | opcode) + body)

    def _events_until_done(self, callback):
        while True:
            while len(self.buffer) >= 8:
                sender, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                body, self.buffer = self.buffer[8:size], self.buffer[size:]
                if sender == callback:
                    return
                yield sender, word & 0xFFFF, body
            data = self.socket.recv(65536)
            if not data:
                raise SystemExit("KWin closed the connection")
            self.buffer += data

    def key(self, keysym, pressed):
        code, shift = KEYCODES[keysym]
        if shift and pressed:
            self._key(42, True)
        self._key(code, pressed)
        if shift and not pressed:
            self._key(42, False)

    def _key(self, code, pressed):
        self._send(4, 10, struct.pack("<II", code, 1 if pressed else 0))  # keyboard_key
        self._send(1, 0, struct.pack("<I", 6))
        list(self._events_until_done(6))


def windows():
    import pyatspi
    found = []
    for application in pyatspi.Registry.getDesktop(0):
        try:
            if application is None or application.name != "pikrova":
                continue
            pid = application.get_process_id()
            for n, window in enumerate(application):
                # A message box says what it says in its labels.
                text = [child.name for child in window if child.getRoleName() == "label"] \
                    if window.getRoleName() == "alert" else []
                found.append({"id": f"{pid}/{n}", "name": window.name,
                              "focused": window.getState().contains(pyatspi.STATE_ACTIVE),
                              "text": "\n".join(text)})
        except Exception:  # a program that ended meanwhile
            continue
    return found


def main(compositor):
    keyboard = {"mutter": MutterKeyboard, "kwin": KWinKeyboard}[compositor]()
    # The seat gets its keyboard with the first key sent; a lone Shift types nothing.
    for keysym, pressed in presses(["-M", "shift", "-m", "shift"]):
        keyboard.key(keysym, pressed)
    print("ready", flush=True)
    for line in sys.stdin:
        request = json.loads(line)
        if request[0] == "keys":
            for keysym, pressed in presses(request[1:]):
                keyboard.key(keysym, pressed)
                time.sleep(KEY_DELAY / 2)
            print("done", flush=True)
        elif request[0] == "windows":
            print(json.dumps(windows()), flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
