"""End to end: a test capture of the X clipboard and a drag on the real window.

xclip offers a PNG; "1,仮キャプチャ" shows it; xdotool drags on it with the button held
while the screen is read: the red outline must run exactly along the dragged block's border
rows and columns. The dragged corners then cut the first frame of a BMP recording, which
proves that the boxes hold them.

usage: region_drag_e2e.py PIKROVA_EXECUTABLE [SCREENSHOT.png]
"""
import os
import sys
import tempfile

from PIL import Image, ImageGrab

from pikrova_session import Pikrova, clipboard_offers_png, copy_png, run, save_as, wait_until

VIEW = (112, 52)  # View's place in the window, while nothing is scrolled
CAPTURE = (54, 28)
GO = (54, 78)
ENDE = (54, 114)
FIRST, SECOND = (10, 20), (109, 69)  # the drag, in picture pixels: a 100 x 50 block
RED = (255, 0, 0)


def picture():
    image = Image.new("RGB", (320, 240))
    image.putdata([((x * 3 + y) % 200, (y * 7 + x) % 256, (x + y) % 256)
                   for y in range(240) for x in range(320)])
    return image


def window_origin(window):
    """The screen position of the window's top left corner."""
    out = run("xdotool", "getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def view_on_screen(origin, size):
    left, top = origin[0] + VIEW[0], origin[1] + VIEW[1]
    return ImageGrab.grab(bbox=(left, top, left + size[0], top + size[1]),
                          xdisplay=os.environ["DISPLAY"]).convert("RGB")


def outline_problem(shown, source, first, second):
    """None when shown is the source with the block's border red; else what differs."""
    for y in range(source.height):
        for x in range(source.width):
            inside = first[0] <= x <= second[0] and first[1] <= y <= second[1]
            border = inside and (x in (first[0], second[0]) or y in (first[1], second[1]))
            want = RED if border else source.getpixel((x, y))
            if shown.getpixel((x, y)) != want:
                return f"pixel ({x}, {y}) is {shown.getpixel((x, y))}, expected {want}"
    return None


def main(executable, screenshot=None):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    with tempfile.TemporaryDirectory() as folder, Pikrova(executable, folder) as pikrova:
        source = picture()
        path = os.path.join(folder, "source.png")
        source.save(path)
        xclip = copy_png(path)
        wait_until(clipboard_offers_png, "xclip to take the clipboard")
        pikrova.click(*CAPTURE)
        origin = window_origin(pikrova.window)
        wait_until(lambda: view_on_screen(origin, source.size) == source, "the test capture")

        # Press, move with the button held, and look at the screen before the release.
        start = (VIEW[0] + FIRST[0], VIEW[1] + FIRST[1])
        end = (VIEW[0] + SECOND[0], VIEW[1] + SECOND[1])
        run("xdotool", "mousemove", "--sync", "--window", pikrova.window, *map(str, start),
            "mousedown", "1")
        for i in range(1, 9):
            run("xdotool", "mousemove", "--sync", "--window", pikrova.window,
                str(start[0] + (end[0] - start[0]) * i // 8),
                str(start[1] + (end[1] - start[1]) * i // 8))
        problem = []
        wait_until(lambda: not problem.append(
            outline_problem(view_on_screen(origin, source.size), source, FIRST, SECOND))
            and problem[-1] is None, "the red outline")
        if screenshot:
            ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).crop(
                (origin[0], origin[1], origin[0] + 520, origin[1] + 380)).save(screenshot)
        run("xdotool", "mouseup", "1")
        xclip.kill()
        xclip.wait()

        # The boxes hold the dragged corners: the first frame is that block.
        pikrova.click(*GO)
        save_as(os.path.join(folder, "shot.bmp"))
        wait_until(lambda: "ムービー出力中" in pikrova.title(), "the recording to start")
        copy_png(path).wait(timeout=30)
        frame = os.path.join(folder, "shot000.bmp")
        wait_until(lambda: pikrova.title().endswith(frame), "the first frame")
        pikrova.click(*ENDE)
        got = Image.open(frame).convert("RGB")
        want = source.crop((FIRST[0], FIRST[1], SECOND[0] + 1, SECOND[1] + 1))
        assert got.size == want.size, got.size
        assert list(got.getdata()) == list(want.getdata()), "the frame is not the dragged block"
    print("dragged block outlined and recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
