"""Reads pictures with Python's PIL, as an independent judge of the files the program writes.

  pil_image.py pixels FILE
      prints "<format> <mode> <width> <height>" on one line, then the picture's RGB bytes
      (row by row, top row first).
  pil_image.py rgba FILE
      the same with RGBA bytes: transparent colours become alpha, and 16-bit grey samples
      keep their high byte (PIL itself clips them to 8 bits).
  pil_image.py same-crop FRAME SOURCE XS YS XE YE [TOLERANCE]
      exit 0 when FRAME shows the block XS..XE x YS..YE (inclusive) of SOURCE pixel for
      pixel, SOURCE's transparent parts over black and pixels outside SOURCE black, each
      channel within TOLERANCE (default 0); exit 1 with the first difference otherwise.
"""
import sys

from PIL import Image


def over_black(image):
    rgba = image.convert("RGBA")
    black = Image.new("RGBA", rgba.size, (0, 0, 0, 255))
    return Image.alpha_composite(black, rgba).convert("RGB")


def pixels(path):
    image = Image.open(path)
    image.load()
    header = f"{image.format} {image.mode} {image.width} {image.height}\n"
    sys.stdout.buffer.write(header.encode() + image.convert("RGB").tobytes())
    return 0


def rgba_bytes(image):
    if image.mode not in ("I", "I;16", "I;16B"):
        return image.convert("RGBA").tobytes()
    transparent = image.info.get("transparency")
    out = bytearray()
    for value in image.getdata():
        grey = min(value, 0xFFFF) >> 8
        out += bytes((grey, grey, grey, 0 if value == transparent else 255))
    return bytes(out)


def rgba(path):
    image = Image.open(path)
    image.load()
    header = f"{image.format} {image.mode} {image.width} {image.height}\n"
    sys.stdout.buffer.write(header.encode() + rgba_bytes(image))
    return 0


def same_crop(frame_path, source_path, xs, ys, xe, ye, tolerance=0):
    frame = Image.open(frame_path).convert("RGB")
    source = over_black(Image.open(source_path))
    crop = source.crop((xs, ys, xe + 1, ye + 1))  # PIL fills outside the source with black
    if frame.size != crop.size:
        print(f"size {frame.size}, expected {crop.size}")
        return 1
    for y in range(crop.height):
        for x in range(crop.width):
            got, want = frame.getpixel((x, y)), crop.getpixel((x, y))
            if any(abs(g - w) > tolerance for g, w in zip(got, want)):
                print(f"pixel ({x}, {y}): {got}, expected {want}")
                return 1
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "pixels":
        return pixels(argv[2])
    if len(argv) == 3 and argv[1] == "rgba":
        return rgba(argv[2])
    if len(argv) in (8, 9) and argv[1] == "same-crop":
        numbers = [int(v) for v in argv[4:]]
        return same_crop(argv[2], argv[3], *numbers)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
