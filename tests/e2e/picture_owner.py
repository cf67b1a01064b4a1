"""A program that copies one picture to the X clipboard as image applications do: in more
than one type (image/png and image/bmp), each given as a file. It serves readers until
another program takes the clipboard, or until it is told to quit on its standard input:

  quit   quit at once: the clipboard is left without an owner
  arm    close its window right after sending the picture to a reader that had not asked
         before (in the same flush, so the reader learns of it before the picture), and quit

It prints "owner" once it holds the clipboard, then "served WINDOW TYPE" for each picture
it sent (WINDOW is the reader's window, in hex). With --requests it also prints
"asked WINDOW TARGET" for every request, before answering it (TARGETS and refused ones too),
so that a test knows who looked at the clipboard. With --later it takes the clipboard only
when told "take" (see below), having printed "ready": the copy is then made at a moment of
the test's choosing, in a millisecond.

With --manager it stands in for a session's clipboard manager: it owns CLIPBOARD_MANAGER
(with a window of its own) and takes the clipboard only when told, staying after another
program took it over ("lost"):

  take   take the clipboard with the picture (as when putting it back); prints "owner"
  ask    ask the clipboard's owner for its TARGETS, as a manager storing a copy does; prints
         "asked" once answered

usage: picture_owner.py [--manager | --later] [--requests] TYPE=FILE...
"""
import select
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def answer(request, targets, types):
    """Answers a request for the clipboard: TARGETS with the offered types, an offered type
    (types: atom -> (name, bytes)) with its bytes, anything else with a refusal. Returns the
    name of the type served, or None."""
    property = request.property or request.target
    served = None
    if request.target == targets:
        request.requestor.change_property(property, Xatom.ATOM, 32, [targets, *types])
    elif request.target in types:
        served, data = types[request.target]
        request.requestor.change_property(property, request.target, 8, data)
    else:
        property = X.NONE
    request.requestor.send_event(event.SelectionNotify(
        time=request.time, requestor=request.requestor, selection=request.selection,
        target=request.target, property=property))
    return served


def main(arguments):
    options = {argument for argument in arguments if argument.startswith("--")}
    manager = "--manager" in options
    requests = "--requests" in options
    later = "--later" in options
    offers = [argument for argument in arguments if not argument.startswith("--")]
    connection = display.Display()
    types = {}
    for offer in offers:
        name, path = offer.rsplit("=", 1)  # a type may hold "=" (charset=utf-8)
        with open(path, "rb") as file:
            types[connection.intern_atom(name)] = (name, file.read())
    clipboard = connection.intern_atom("CLIPBOARD")
    targets = connection.intern_atom("TARGETS")
    root = connection.screen().root
    window = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    if manager:
        root.create_window(0, 0, 1, 1, 0, X.CopyFromParent).set_selection_owner(
            connection.intern_atom("CLIPBOARD_MANAGER"), X.CurrentTime)
    elif not later:
        window.set_selection_owner(clipboard, X.CurrentTime)
    connection.sync()
    print("manager" if manager else "ready" if later else "owner", flush=True)

    armed = False
    readers = set()  # the windows served before arming
    while True:
        if not connection.pending_events():
            ready = select.select([connection.fileno(), sys.stdin], [], [])[0]
            if sys.stdin in ready:
                command = sys.stdin.readline().strip()
                if command in ("quit", ""):
                    return 0
                armed = command == "arm"
                if command == "take":
                    window.set_selection_owner(clipboard, X.CurrentTime)
                    connection.sync()
                    print("owner", flush=True)
                elif command == "ask":
                    window.convert_selection(clipboard, targets, targets, X.CurrentTime)
                    connection.sync()
            if connection.fileno() not in ready:
                continue
        request = connection.next_event()
        if request.type == X.SelectionClear:
            if not manager:
                return 0
            print("lost", flush=True)
        if request.type == X.SelectionNotify:
            print("asked", flush=True)
        if request.type != X.SelectionRequest:
            continue
        if requests:
            print(f"asked {request.requestor.id:#x} {connection.get_atom_name(request.target)}",
                  flush=True)
        served = answer(request, targets, types)
        new_reader = served is not None and request.requestor.id not in readers
        if armed and new_reader:
            window.destroy()
            connection.sync()
            return 0
        connection.sync()
        if served is None:
            continue
        print(f"served {request.requestor.id:#x} {served}", flush=True)
        if not armed:
            readers.add(request.requestor.id)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
