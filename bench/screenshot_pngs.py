#!/usr/bin/python3
"""Screenshot-like PNG pictures for the benchmarks, written as screenshot tools write them.

    /usr/bin/python3 bench/screenshot_pngs.py FOLDER WIDTH HEIGHT COUNT [PREFIX]

Writes PREFIX000.png, PREFIX001.png, ... (PREFIX "shot" unless given): a desktop with a
gradient wallpaper, windows with title bars, lines of text, a table, icons and a photo-like
area, each picture a little different (text scrolled, a window moved), so that no two
copies are the same picture. Saved with zlib's default level 6 and the default filters,
as GNOME's and KDE's screenshot tools (gdk-pixbuf, Qt) save: about 0.5 MB at 1920x1080.
Prints the mean file size.
"""
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw

GRAIN = 0.5  # the photograph's noise that brings the files to the size of real ones
WORDS = ("clipboard frame movie codec picture recording window settings bitmap quality "
         "encoder muxer timer check stride decode convert write folder session output "
         "the a of to in and is for on with").split()


def wallpaper(width, height, grain):
    """A gradient with the fine grain of a photograph."""
    small = Image.new("RGB", (32, 18))
    px = small.load()
    for y in range(18):
        for x in range(32):
            px[x, y] = (40 + x * 3, 60 + y * 5, 120 + (x + y) * 2)
    noise = Image.effect_noise((width, height), grain).convert("RGB")
    return ImageChops.add(small.resize((width, height), Image.BILINEAR), noise, 1, -128)


def photo(width, height, seed):
    rnd = random.Random(seed)
    small = Image.new("RGB", (width // 24, height // 24))
    px = small.load()
    for y in range(small.height):
        for x in range(small.width):
            px[x, y] = (rnd.randrange(60, 200), rnd.randrange(80, 180), rnd.randrange(40, 160))
    return small.resize((width, height), Image.BICUBIC)


def text_lines(draw, box, rnd, scroll, size):
    left, top, right, bottom = box
    y = top + 4 - scroll % size
    line = scroll // size
    while y < bottom - size:
        if y >= top:
            lrnd = random.Random(line * 7919 + rnd.randrange(3))
            words = " ".join(lrnd.choice(WORDS) for _ in range(lrnd.randrange(3, 18)))
            indent = 4 + 16 * lrnd.randrange(4)
            draw.text((left + indent, y), words[: (right - left - indent) // 6], fill=(30, 30, 30))
        y += size
        line += 1


def window(image, draw, box, title, rnd, scroll):
    left, top, right, bottom = box
    draw.rectangle(box, fill=(246, 245, 244), outline=(180, 180, 180))
    draw.rectangle((left, top, right, top + 30), fill=(222, 221, 218))
    draw.text((left + 12, top + 9), title, fill=(20, 20, 20))
    for i, colour in enumerate(((237, 51, 59), (246, 211, 45), (51, 209, 122))):
        draw.ellipse((right - 24 - 22 * i, top + 8, right - 10 - 22 * i, top + 22), fill=colour)
    sidebar = left + (right - left) // 5
    draw.rectangle((left + 1, top + 31, sidebar, bottom - 1), fill=(235, 235, 235))
    for i in range((bottom - top - 40) // 28):
        y = top + 40 + 28 * i
        draw.rectangle((left + 10, y, left + 26, y + 16), fill=(53, 132, 228))
        draw.text((left + 34, y + 3), rnd.choice(WORDS), fill=(40, 40, 40))
    text_lines(draw, (sidebar + 8, top + 36, right - 8, bottom - 8), rnd, scroll, 16)


_wallpapers = {}


def screenshot(width, height, k):
    """Picture k of a series of width x height."""
    rnd = random.Random(1000 + k)
    if (width, height) not in _wallpapers:
        _wallpapers[width, height] = wallpaper(width, height, GRAIN)
    image = _wallpapers[width, height].copy()
    draw = ImageDraw.Draw(image)
    scale = width / 1920
    draw.rectangle((0, 0, width, int(28 * scale)), fill=(24, 24, 24))
    draw.text((width // 2 - 30, 8), "12:%02d:%02d" % (k // 60 % 60, k % 60), fill=(240, 240, 240))
    windows = 3 + int(scale)
    for w in range(windows):
        wr = random.Random(w)
        left = int(wr.randrange(0, width // 2) + (k * 3 if w == windows - 1 else 0))
        top = int(wr.randrange(int(40 * scale), height // 3))
        right = min(width - 2, left + int(wr.randrange(700, 1100) * scale))
        bottom = min(height - 2, top + int(wr.randrange(450, 700) * scale))
        window(image, draw, (left, top, right, bottom), "window %d - %s" % (w, wr.choice(WORDS)),
               rnd, k * 16 + w * 5)
        if w == 0:
            pw, ph = (right - left) // 2, (bottom - top) // 2
            image.paste(photo(pw, ph, w + k // 10), (right - pw - 20, bottom - ph - 20))
    return image


def save(picture, path):
    picture.save(path, compress_level=6)


def save_screenshots(folder, width, height, count, prefix="shot"):
    """Writes the pictures into the folder; (their paths, their mean size in KB)."""
    paths = []
    for k in range(count):
        paths.append(os.path.join(folder, "%s%03d.png" % (prefix, k)))
        save(screenshot(width, height, k), paths[-1])
    return paths, sum(os.path.getsize(p) for p in paths) / count / 1024


def main():
    folder, width, height, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    prefix = sys.argv[5] if len(sys.argv) > 5 else "shot"
    size = save_screenshots(folder, width, height, count, prefix)[1]
    print("%d pictures of %dx%d, %.0f KB each" % (count, width, height, size))


if __name__ == "__main__":
    main()
