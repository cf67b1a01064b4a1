"""End to end: a BMP recording of PNG pictures copied to the real X clipboard.

The built program runs under the X server of DISPLAY. xdotool types the rectangle, presses
the buttons and fills the save dialog; xclip copies the pictures. Each frame file must be
the rectangle of its picture, pixel for pixel as PIL reads both; each copy must give one
frame, and the program must empty the clipboard (which ends xclip). Then a copier that
copies the next picture the instant the clipboard is emptied (tests/support/eager_copier)
copies a hundred more: each must give its own frame, in order.

usage: bmp_recording_e2e.py PIKROVA_EXECUTABLE EAGER_COPIER
"""
import subprocess
import os
import sys
import tempfile

from PIL import Image

from pikrova_session import Pikrova, copy_png_until_taken, find_window, run, save_as, wait_until

XS, YS, XE, YE = 5, 4, 36, 27  # a 32 x 24 frame

BOX = {"XS": (136, 14), "YS": (188, 14), "XE": (256, 14), "YE": (308, 14)}
GO = (54, 78)
ENDE = (54, 114)


def start_recording(pikrova, out, dialog=None):
    """Presses "3,出力開始", saves as out, accepts the output's own dialog (the compression
    or the JPEG quality dialog) when it has one, and waits until the recording runs."""
    pikrova.click(*GO)
    save_as(out)
    if dialog:
        find_window(dialog)
        run("xdotool", "key", "Return")
    wait_until(lambda: pikrova.title().endswith("ムービー出力中：" + out), "the recording to start")


def pattern(width, height):
    picture = Image.new("RGB", (width, height))
    picture.putdata([((x * 37 + y * 11) % 256, (y * 29 + 70) % 256, (x * 13 + y * 53) % 256)
                     for y in range(height) for x in range(width)])
    return picture


def pictures():
    rgb = pattern(64, 48)
    rgba = rgb.convert("RGBA")  # every third column transparent
    rgba.putdata([(r, g, b, 0 if i % 64 % 3 == 0 else 255)
                  for i, (r, g, b, _) in enumerate(rgba.getdata())])
    return [("RGB", rgb), ("RGBA", rgba), ("palette", rgb.quantize(64)),
            ("grey", rgb.convert("L")), ("smaller", pattern(20, 15))]


def expected_frame(path):
    source = Image.open(path).convert("RGBA")
    black = Image.new("RGBA", source.size, (0, 0, 0, 255))
    return Image.alpha_composite(black, source).convert("RGB").crop((XS, YS, XE + 1, YE + 1))


def save_pictures(folder):
    """Writes the test pictures into the folder as PNG files; returns their paths."""
    sources = []
    for name, picture in pictures():
        path = os.path.join(folder, f"{name}.png")
        picture.save(path)
        sources.append(path)
    return sources


def expect_frame(frame, source):
    got = Image.open(frame)
    assert got.format == "BMP" and got.mode == "RGB", (got.format, got.mode)
    assert got.size == (XE - XS + 1, YE - YS + 1), got.size
    want = expected_frame(source)
    assert list(got.getdata()) == list(want.getdata()), f"{frame} differs from {source}"


def copy_eagerly(copier, folder, first_frame, count):
    """The copier copies count distinct pictures, each the instant the program emptied the
    clipboard of the one before; returns their paths."""
    sources = []
    for k in range(count):
        path = os.path.join(folder, f"eager{k}.png")
        picture = pattern(48, 32)
        picture.putpixel((XS + k % 32, YS + k // 32), (k, 255 - k, 7))
        picture.save(path)
        sources.append(path)
    process = subprocess.Popen([copier, "x11", "emptied", *sources], stdout=subprocess.DEVNULL)
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        written = sum(1 for k in range(count)
                      if os.path.exists(os.path.join(folder, f"shot{first_frame + k:03d}.bmp")))
        raise AssertionError(f"a copy stayed on the clipboard after {written} frames")
    return sources


def type_rectangle(pikrova):
    for box, value in zip(("XS", "YS", "XE", "YE"), (XS, YS, XE, YE)):
        pikrova.type_into_box(*BOX[box], str(value))


def main(executable, copier):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    with tempfile.TemporaryDirectory() as folder, Pikrova(executable, folder) as pikrova:
        sources = save_pictures(folder)
        type_rectangle(pikrova)
        pikrova.click(*GO)
        out = os.path.join(folder, "shot.bmp")
        save_as(out)
        wait_until(lambda: "ムービー出力中" in pikrova.title(), "the recording to start")

        for number, source in enumerate(sources):
            frame = os.path.join(folder, f"shot{number:03d}.bmp")
            copy_png_until_taken(source)
            wait_until(lambda: pikrova.title().endswith(frame), f"{frame} to be written")
            expect_frame(frame, source)

        eager = copy_eagerly(copier, folder, len(sources), 100)
        last = os.path.join(folder, f"shot{len(sources) + len(eager) - 1:03d}.bmp")
        wait_until(lambda: pikrova.title().endswith(last), f"{last} to be written")
        for k, source in enumerate(eager):
            expect_frame(os.path.join(folder, f"shot{len(sources) + k:03d}.bmp"), source)
        sources += eager

        pikrova.click(*ENDE)
        frames = sorted(f for f in os.listdir(folder) if f.startswith("shot"))
        assert frames == [f"shot{n:03d}.bmp" for n in range(len(sources))], frames
    print(f"{len(sources)} frames recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
