"""A stand-in for a Wayland compositor's window on the X clipboard, through which it passes
Wayland programs' copies on to X11 programs, as GNOME's mutter does: one window owns the
clipboard for every copy, and it is the window manager's (a window of the same client owns
WM_S0 while it runs). It offers the first picture and, when a
reader asks for it, does what mutter does when the Wayland program behind the copy quits or
is replaced:

  late   takes the clipboard again for a newer copy (the second picture); when the reader
         asks for that one, first answers the old question with the first picture (in the
         same property if the reader chose the same), then the new one once the reader took
         that late answer's property, or after ANSWER_TIME;
  empty  answers with no bytes (the program quit), and once the reader took that answer,
         takes the clipboard again with the second picture (mutter puts back the copy it
         kept, some milliseconds later);
  newer  takes the clipboard again with the second picture (the copy put back), then answers
         the old question from it.

Prints "owner" once it owns the clipboard; ends once it has answered the newer copy's picture.

usage: compositor_owner.py late|empty|newer TYPE FIRST_FILE SECOND_FILE
"""
import select
import sys
import time

from Xlib import X, display

import picture_owner

ANSWER_TIME = 0.5  # seconds in which a reader that took a late answer has read it
PUT_BACK_DELAY = 0.05  # seconds from the empty answer to the copy put back (mutter: 20-40 ms)


class Owner:
    def __init__(self, mode, type_name, first_file, second_file):
        self.mode = mode
        self.connection = display.Display()
        with open(first_file, "rb") as f:
            self.first = f.read()
        with open(second_file, "rb") as f:
            self.second = f.read()
        self.data = self.first  # of the copy that holds the clipboard
        self.clipboard = self.connection.intern_atom("CLIPBOARD")
        self.targets = self.connection.intern_atom("TARGETS")
        self.type_name = type_name
        self.type = self.connection.intern_atom(type_name)
        self.root = self.connection.screen().root
        self.window = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        # The window manager's client, as the compositor is under Wayland.
        self.window.set_selection_owner(self.connection.intern_atom("WM_S0"), X.CurrentTime)
        self.window.set_selection_owner(self.clipboard, X.CurrentTime)
        self.connection.sync()
        print("owner", flush=True)

    def answer(self, request, data):
        """Serves the request with the data (TARGETS: the type), or refuses it."""
        picture_owner.answer(request, self.targets, {self.type: (self.type_name, data)})
        self.connection.sync()

    def take_again(self):
        """A newer copy: the second picture, under the same window (sent with what follows)."""
        self.data = self.second
        self.window.set_selection_owner(self.clipboard, X.CurrentTime)

    def next_event(self, deadline):
        """The next event, or None once the deadline (if any) passed."""
        while not self.connection.pending_events():
            wait = None if deadline is None else deadline - time.monotonic()
            if wait is not None and wait <= 0:
                return None
            select.select([self.connection.fileno()], [], [], wait)
        return self.connection.next_event()

    def until_taken(self, request):
        """Waits until the reader deleted the property of the answer to the request, or
        ANSWER_TIME passed."""
        watched = request.property or request.target
        deadline = time.monotonic() + ANSWER_TIME
        while True:
            e = self.next_event(deadline)
            if e is None or (e.type == X.PropertyNotify and e.atom == watched and
                             e.state == X.PropertyDelete):
                return

    def run(self):
        held = None  # the first picture's question
        while True:
            e = self.next_event(None)
            if e.type != X.SelectionRequest:
                continue
            if e.target != self.type:
                self.answer(e, self.data)
                continue
            if held is None:
                held = e
                e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
                if self.mode == "empty":
                    self.answer(e, b"")
                    self.until_taken(e)
                    time.sleep(PUT_BACK_DELAY)
                self.take_again()
                if self.mode == "newer":
                    self.answer(e, self.data)  # the reader learns of both at once
                self.connection.sync()
                continue
            if self.mode == "late":
                self.answer(held, self.first)
                self.until_taken(held)
            self.answer(e, self.data)
            return 0

    def close(self):
        self.window.destroy()  # WM_S0 with it
        self.connection.sync()


def main(arguments):
    owner = Owner(*arguments)
    try:
        return owner.run()
    finally:
        owner.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
