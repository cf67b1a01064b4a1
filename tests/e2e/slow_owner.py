"""A program that copies one PNG picture to the X clipboard and is slow to give it, as a busy
program is. It serves until another program takes the clipboard (it then quits), by the way
it is told to be slow:

  late SECONDS FILE          tells its formats (TARGETS) only SECONDS after the first time it
                             is asked for them, at once afterwards; the picture at once
  trickle PIECE PAUSE FILE   tells its formats at once and sends the picture as an INCR
                             transfer of PIECE bytes a piece, each PAUSE seconds after the
                             reader took the one before

It prints "owner" once it holds the clipboard, "asked" when it is first asked for its
formats (late), "sending" once the first piece of a picture is on its way (trickle) and
"served WINDOW" when the reader WINDOW (in hex) has the whole picture.

usage: slow_owner.py late SECONDS FILE | trickle PIECE PAUSE FILE
"""
import sys
import time

from Xlib import X, display, error
from Xlib.protocol import event

from picture_owner import answer


def say(text):
    print(text, flush=True)


class Trickle:
    """An INCR transfer to one reader: the next piece each time it deleted the one before."""

    def __init__(self, request, data, piece, pause):
        self.requestor = request.requestor
        self.property = request.property
        self.type = request.target
        self.data = data
        self.piece = piece
        self.pause = pause
        self.sent = 0
        self.done = False

    def next_piece(self):
        time.sleep(self.pause)
        piece = self.data[self.sent:self.sent + self.piece]
        self.requestor.change_property(self.property, self.type, 8, piece)
        if self.sent == 0:
            say("sending")
        self.sent += len(piece)
        self.done = not piece
        if self.done:
            say(f"served {self.requestor.id:#x}")


def main(arguments):
    how = arguments[0]
    if how == "late" and len(arguments) == 3:
        delay, path = float(arguments[1]), arguments[2]
    elif how == "trickle" and len(arguments) == 4:
        piece, pause, path = int(arguments[1]), float(arguments[2]), arguments[3]
    else:
        print(__doc__.split("usage: ")[1], file=sys.stderr)
        return 2
    connection = display.Display()
    png = connection.intern_atom("image/png")
    with open(path, "rb") as file:
        types = {png: ("image/png", file.read())}
    clipboard = connection.intern_atom("CLIPBOARD")
    targets = connection.intern_atom("TARGETS")
    incr = connection.intern_atom("INCR")
    window = connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    window.set_selection_owner(clipboard, X.CurrentTime)
    connection.sync()
    say("owner")

    asked = False
    transfers = []
    while True:
        got = connection.next_event()
        if got.type == X.SelectionClear:
            return 0
        if got.type == X.PropertyNotify and got.state == X.PropertyDelete:
            for transfer in transfers:
                if (transfer.requestor.id, transfer.property) == (got.window.id, got.atom):
                    transfer.next_piece()
            transfers = [transfer for transfer in transfers if not transfer.done]
            connection.flush()
            continue
        if got.type != X.SelectionRequest:
            continue
        if how == "late" and got.target == targets and not asked:
            asked = True
            say("asked")
            time.sleep(delay)
        if how == "trickle" and got.target == png and got.property:
            got.requestor.change_attributes(event_mask=X.PropertyChangeMask)
            got.requestor.change_property(got.property, incr, 32, [len(types[png][1])])
            got.requestor.send_event(event.SelectionNotify(
                time=got.time, requestor=got.requestor, selection=got.selection,
                target=got.target, property=got.property))
            transfers.append(Trickle(got, types[png][1], piece, pause))
            connection.flush()
            continue
        if answer(got, targets, types) is not None:
            say(f"served {got.requestor.id:#x}")
        connection.flush()


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except error.ConnectionClosedError:  # the X server is gone, and the clipboard with it
        sys.exit(0)
