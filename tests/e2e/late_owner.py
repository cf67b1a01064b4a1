"""Two copies in a row on the X clipboard, the first answered late, as GNOME's mutter answers
for a Wayland program whose copy it passes on: the first copy's owner is asked for its picture
and holds the question; meanwhile a second copy takes the clipboard. When the reader asks the
second copy for its picture, the first owner answers its old question at last, with its own
picture, in the same property if the reader chose the same; the second answers once the reader
has taken that late answer's property, or after ANSWER_TIME.

Prints "owner" once the first copy holds the clipboard, "handed over" when the second took
it, and ends after the second answered.

usage: late_owner.py TYPE FIRST_FILE SECOND_FILE
"""
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

ANSWER_TIME = 0.5  # seconds in which a reader that took the late answer has read it


def answer(request, data, targets, type_atom):
    """Serves the request with the data (TARGETS: the type), or refuses it."""
    property = request.property or request.target
    if request.target == targets:
        request.requestor.change_property(property, Xatom.ATOM, 32, [targets, type_atom])
    elif request.target == type_atom:
        request.requestor.change_property(property, type_atom, 8, data)
    else:
        property = X.NONE
    request.requestor.send_event(event.SelectionNotify(
        time=request.time, requestor=request.requestor, selection=request.selection,
        target=request.target, property=property))


def main(type_name, first_file, second_file):
    connection = display.Display()
    with open(first_file, "rb") as f:
        first_data = f.read()
    with open(second_file, "rb") as f:
        second_data = f.read()
    clipboard = connection.intern_atom("CLIPBOARD")
    targets = connection.intern_atom("TARGETS")
    type_atom = connection.intern_atom(type_name)
    root = connection.screen().root
    first = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    second = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    first.set_selection_owner(clipboard, X.CurrentTime)
    connection.sync()
    print("owner", flush=True)

    held = None  # the first copy's question for its picture
    late_property = None  # where the late answer went, until the reader takes it
    deadline = None
    while True:
        timeout = None if deadline is None else max(0.0, deadline - time.monotonic())
        if not connection.pending_events():
            select.select([connection.fileno()], [], [], timeout)
        if deadline is not None and time.monotonic() >= deadline:
            break
        if not connection.pending_events():
            continue
        e = connection.next_event()
        if e.type == X.PropertyNotify:
            if e.atom == late_property and e.state == X.PropertyDelete:
                break
            continue
        if e.type != X.SelectionRequest:
            continue
        if e.owner == first:
            if e.target != type_atom or held is not None:
                answer(e, first_data, targets, type_atom)
                connection.sync()
                continue
            held = e
            second.set_selection_owner(clipboard, X.CurrentTime)
            connection.sync()
            print("handed over", flush=True)
        elif e.target != type_atom:
            answer(e, second_data, targets, type_atom)
            connection.sync()
        else:
            # The old answer first: a reader that takes it for this one reads the first picture.
            e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
            answer(held, first_data, targets, type_atom)
            connection.sync()
            late_property = held.property
            second_request = e
            deadline = time.monotonic() + ANSWER_TIME
    answer(second_request, second_data, targets, type_atom)
    connection.sync()
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
