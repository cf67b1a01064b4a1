"""End to end: the window answers during every long step of a recording, whatever the user
does meanwhile, and every end leaves whole frames.

One table: each step that takes long (STEPS) is met with each action a user may take during
it (ACTIONS). Each row starts the built program on an X server of its own (so that the steps
may run side by side), from a copy in a folder of its own, records one frame before the step,
starts the step, acts during it, and goes on as a user would. Throughout the row a probe
(window_ping.py) pings every window the program shows with _NET_WM_PING, as a window manager
does, every 20 to 50 ms; the row checks that:
  - every ping is answered within 250 ms (until the X server is gone, in the rows that kill it);
  - the program does not crash: it ends with 0 when closed or sent SIGTERM, with 1 when its
    X server dies, and leaves no core;
  - every frame made before the step is in the output, whole and exact (ffmpeg decodes the
    movie, PIL reads the BMP files; the movie's header counts its frames once finished), and the
    frame of the step is there whole, or not at all where the action ended the recording during
    the step (a frame still read from the clipboard is left out; one being written may be
    written or left out, whole; one whose bytes went into a FIFO is written);
  - a recording takes copies afterwards, where the program runs on: the one the action left
    running, or the next one started after it.

The steps, each with the output it records into:
  slow_formats    an owner that tells its formats only 3 s after it is asked (movie)
  slow_transfer   an owner that sends its picture in pieces of 512 bytes, 150 ms apart (movie)
  decode          a PNG picture of 16384 x 16384 pixels, decoded (movie, a small rectangle)
  cut             the frame of such a picture cut whole: a 16384 x 16384 frame (BMP series)
  slow_write      an 8K frame (7680 x 4320) encoded by x264 (H.264 movie)
  slow_reader     a 1920 x 1080 BMP frame whose file is a FIFO that a reader reads at 2 MB/s
  fifo_no_reader  a BMP frame whose file is a FIFO nobody reads: that frame fails at once with
                  its error box, and the recording stalls; the actions come while it stalls
The actions:
  go        "4,出力終了" (the preview of a movie closed), then at once "3,出力開始" with its
            save and compression dialogs: the new recording takes copies
  end       "4,出力終了" with the preview of a movie; the next recording takes copies
  capture   "1,仮キャプチャ"; the recording goes on. Once the step's copy was read (the cut, a
            write, a stall) a new picture is copied for it first, which the recording reads
            meanwhile; while it is read, the test capture meets that copy (and may change the
            block the step's frame is cut from, which is then held to its size only)
  drag      a drag on the picture; the recording goes on
  close     the close box (WM_DELETE_WINDOW)
  sigterm   SIGTERM, as at the end of the session
  x_killed  the X server killed
Each pair is a row; none is left out. While the error box of a FIFO stalls the recording, the
main window takes no click and its close box is ignored (a window under a modal one does not
close), so there the box is closed with Enter first, as a user would, except before SIGTERM and
the X server's end, which meet the box itself.

Where the step's moment cannot be seen from outside (the encoding of the 8K frame, the cut of
the large one after its copy is emptied), the action is aimed at it; what is checked holds
wherever it hits. The pings before the step (the start of the recording, the frame before) are
held to the same bound and reported apart.

usage: answering_window_e2e.py PIKROVA_EXECUTABLE STEP[:ACTION]...
STEP is one of the keys of STEPS, tried with every action, or with ACTION alone.
"""
import functools
import os
import queue
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from collections import namedtuple

from PIL import Image, ImageChops, ImageStat

from avi_recording_e2e import decoded_frames
from bmp_recording_e2e import BOX, ENDE, XE, XS, YE, YS, start_recording
from hung_owner_e2e import close_error_box
from output_faults_e2e import HUGE, KINDS, LOSSY_TOLERANCE, Kind, save_big_pictures, save_pictures
from pikrova_session import (TIMEOUT, Pikrova, clipboard_offers_png, close_window, copy_png,
                             copy_png_until_taken, find_window, visible_windows, wait_until)
from window_ping import WindowPing
from x_server_lost_e2e import header_frames

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
from virtual_display import VirtualDisplay  # noqa: E402

LIMIT = 0.25  # seconds: the longest a window may leave a ping unanswered
CAPTURE = (54, 28)
VIEW = (112, 52)  # the picture's place in the window, while nothing is scrolled
SMALL = (XS, YS, XE, YE)
SIDE = 16384  # the largest picture the program reads
RAW_MOVIE = Kind(".avi", "ビデオの圧縮", None, True)  # uncompressed frames, the first codec
FULL_HD_SIZE = (1920, 1080)
READ_RATE = 2_000_000  # bytes a second the slow reader of a FIFO frame file takes
LATE = 3  # seconds the slow owner takes to tell its formats
TRICKLE = ("512", "0.15")  # bytes a piece, seconds between pieces
Image.MAX_IMAGE_PIXELS = None  # PIL judges pictures of the largest size too


# ---- pictures, made once for all the rows of a run ----

class Pictures:
    """The pictures of the rows, in a folder of their own, each made when first asked for."""

    def __init__(self, folder):
        self.folder = folder
        self.small = save_pictures(folder)  # five tints, 64 x 48

    @functools.cached_property
    def noise(self):
        """A 64 x 48 picture that no PNG compresses much: about 9 KB, 18 pieces of a trickle."""
        path = os.path.join(self.folder, "noise.png")
        Image.merge("RGB", [Image.effect_noise((64, 48), 80 + 20 * n) for n in range(3)]).save(path)
        return path

    @functools.cached_property
    def huge(self):
        """A PNG picture of SIDE x SIDE pixels."""
        return largest_png(os.path.join(self.folder, "largest.png"))

    @functools.cached_property
    def eight_k(self):
        return self.big("8k", HUGE)

    @functools.cached_property
    def full_hd(self):
        return self.big("hd", FULL_HD_SIZE)

    def big(self, name, size):
        """Three smooth pictures of the size, in a folder of their own."""
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        return save_big_pictures(folder, 3, size)


def largest_png(path):
    """Writes a PNG picture of SIDE x SIDE pixels that compresses to 3.5 MB: bands of 1000 rows,
    each row of a band the same sixteen blocks of colour. Each band is deflated on its own
    after a full flush, so the 999 rows that repeat the first (filter "up": zero bytes) are
    deflated once for all bands; PIL reads it as any PNG (it judges the frames made of it)."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    def deflated(data):
        packer = zlib.compressobj(1, zlib.DEFLATED, -15)  # raw: the zlib frame is ours
        return packer.compress(data) + packer.flush(zlib.Z_FULL_FLUSH)

    band = 1000
    same = b"\x02" + bytes(3 * SIDE)  # filter "up" over a row equal to the one above
    repeats = same * (band - 1)
    repeats_deflated = deflated(repeats)
    parts, check = [b"\x78\x01"], 1
    for first in range(0, SIDE, band):
        k = first // band
        row = b"\x00" + b"".join(bytes(((k * 37 + s * 53) % 256, (k * 11 + s * 29) % 256,
                                        (s * 71 + k) % 256)) * (SIDE // 16) for s in range(16))
        rows = min(band, SIDE - first)
        parts.append(deflated(row))
        check = zlib.adler32(row, check)
        if rows == band:
            parts.append(repeats_deflated)
            check = zlib.adler32(repeats, check)
        else:
            parts.append(deflated(same * (rows - 1)))
            check = zlib.adler32(same * (rows - 1), check)
    parts.append(zlib.compressobj(1, zlib.DEFLATED, -15).flush(zlib.Z_FINISH))
    parts.append(struct.pack(">I", check))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", b"".join(parts)))
        f.write(chunk(b"IEND", b""))
    return path


@functools.lru_cache(maxsize=8)
def decoded(source):
    """The picture of the source file as PIL reads it (the largest one read once for all)."""
    with Image.open(source) as picture:
        return picture.convert("RGB")


def expected_frame(source, rectangle):
    """The frame a copy of the source makes when cut to the rectangle (black outside it)."""
    left, top, right, bottom = rectangle
    return decoded(source).crop((left, top, right + 1, bottom + 1))


def bmp_difference(path, want):
    """How the BMP file's frame differs from want, as PIL reads the file; None when it does
    not. A file whose pixels PIL reads plainly (a raw block at an offset) is compared byte for
    byte with PIL's own encoding of want in that layout, which is quick at the largest size;
    any other is read whole."""
    with Image.open(path) as got:
        if got.size != want.size:
            return f"is {got.size[0]}x{got.size[1]}"
        if len(got.tile) == 1 and got.tile[0][0] == "raw" and got.mode == "RGB":
            offset, layout = got.tile[0][2], got.tile[0][3]
            expected = want.tobytes("raw", *(layout if isinstance(layout, tuple) else (layout,)))
            with open(path, "rb") as f:
                f.seek(offset)
                same = f.read(len(expected)) == expected
        else:
            got.load()
            same = ImageChops.difference(got.convert("RGB"), want).getbbox() is None
    return None if same else "differs"


# ---- a row ----

class Output:
    """One recording's output and what it must hold: the frames of the sources copied, in
    order, then at most in_flight more from the source of the frame in flight. A source None
    is a frame of a block the test does not know (a test capture may have changed it)."""

    def __init__(self, kind, path, rectangle):
        self.kind = kind
        self.path = path
        self.rectangle = rectangle
        self.sources = []
        self.in_flight = 0
        self.flight_source = None
        self.finished = True
        self.fifos = {}  # frame number -> the SlowReader of that frame's FIFO

    def frame_name(self, number):
        base, extension = os.path.splitext(self.path)
        return f"{base}{number:03d}{extension}"

    def size(self):
        return os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def written(self, number, size_before):
        """Whether frame number is written: the movie grew past size_before, or the frame's
        file has its name (a frame file is written beside it and renamed whole)."""
        if self.kind.movie:
            return self.size() > size_before
        if number in self.fifos:
            return self.fifos[number].done.is_set()
        return os.path.isfile(self.frame_name(number))

    def frames(self):
        """The number of frames, and the frames one by one: a movie's decoded by ffmpeg, a
        series' as the names of its files (a FIFO is no frame)."""
        left, top, right, bottom = self.rectangle
        if self.kind.movie:
            frames = (decoded_frames(self.path, right - left + 1, bottom - top + 1)
                      if os.path.exists(self.path) else [])
            return len(frames), frames
        count = 0
        while os.path.isfile(self.frame_name(count)) or count in self.fifos:
            count += 1
        return count, [self.fifos[number].path if number in self.fifos else self.frame_name(number)
                       for number in range(count)]

    def problems(self):
        """What the output lacks or holds wrongly; empty when it is right."""
        name = os.path.basename(self.path)
        count, frames = self.frames()
        made = len(self.sources)
        if not made <= count <= made + self.in_flight:
            return [f"{name}: {count} frames, {made} made"
                    + (f" and {self.in_flight} in flight" if self.in_flight else "")]
        problems = []
        left, top, right, bottom = self.rectangle
        size = (right - left + 1, bottom - top + 1)
        for number, got in enumerate(frames):
            source = self.sources[number] if number < made else self.flight_source
            # A frame whose block is not known is only held to its size.
            want = Image.new("RGB", size) if source is None else expected_frame(source, self.rectangle)
            if not self.kind.movie:
                difference = bmp_difference(got, want)
                if source is None and difference == "differs":
                    difference = None
            elif source is None:
                difference = None  # ffmpeg decoded it at the movie's size
            elif self.kind.settings is None:  # lossless: pixel for pixel
                difference = ImageChops.difference(got, want).getbbox() and "differs"
            else:
                mean = max(ImageStat.Stat(ImageChops.difference(got, want)).mean)
                difference = f"is not its picture ({mean:.1f})" if mean > LOSSY_TOLERANCE else None
            if difference:
                problems.append(f"{name}: frame {number} {difference}"
                                + (f" ({os.path.basename(source)})" if source else ""))
        if self.kind.movie and self.finished and header_frames(self.path) != count:
            problems.append(f"{name}: not finished (its header counts "
                            f"{header_frames(self.path)} of {count} frames)")
        return problems


class Row:
    """The program under an X server of its own, recording as a step needs."""

    def __init__(self, step, work, server, pictures):
        self.step = step
        self.home = os.path.join(work, "home")
        self.folder = os.path.join(work, "out")
        os.makedirs(self.home)
        os.makedirs(self.folder)
        self.server = server
        self.pictures = pictures
        self.pikrova = None
        self.ping = None
        self.outputs = []
        self.owner = None  # the program that holds the step's copy
        self.step_picture = None
        self.pending = None  # a copy made for the recording, not yet taken
        self.size_before = 0
        self.making = 0.0  # seconds the frame before the step took from its copy to its write
        self.boxes = None  # the rectangle the four boxes hold, None when not known
        self.step_started = None  # when the step began (time.monotonic())

    @property
    def out(self):
        return self.outputs[-1]

    def mark(self, label):
        self.ping.mark(label)

    def start_program(self):
        program = os.path.join(self.home, "pikrova")
        shutil.copy(sys.argv[1], program)
        if self.step.kind.settings:
            with open(os.path.join(self.home, "pikrova.ini"), "w", encoding="utf-8") as f:
                f.write(self.step.kind.settings)
        self.pikrova = Pikrova(program, self.home)

    def type_rectangle(self, rectangle):
        for box, value in zip(("XS", "YS", "XE", "YE"), rectangle):
            self.pikrova.type_into_box(*BOX[box], str(value))
        self.boxes = rectangle

    def start(self, name, rectangle):
        """A new recording into the folder, by "3,出力開始" and its dialogs."""
        self.outputs.append(Output(self.step.kind, os.path.join(self.folder, name + self.step.kind.extension),
                                   rectangle))
        self.mark(f"3,出力開始 {name}")
        start_recording(self.pikrova, self.out.path, self.step.kind.dialog)

    def take(self, source):
        """Copies the source, waits until the program has taken it and written its frame."""
        number, size = len(self.out.sources), self.out.size()
        self.mark(f"copy {os.path.basename(source)}")
        copy_png_until_taken(source)
        taken = time.monotonic()
        wait_until(lambda: self.out.written(number, size), f"frame {number} to be written")
        self.making = time.monotonic() - taken
        self.out.sources.append(source)

    def click(self, where, label):
        self.mark(label)
        self.pikrova.click(*where)

    def close_preview(self):
        """The preview of the movie just ended, closed by its close box once it shows."""
        preview = find_window("^" + re.escape(self.out.path) + "$")
        self.mark("the preview's close box")
        close_window(preview)
        wait_until(lambda: preview not in visible_windows(".*"), "the preview to close")

    def close_error_box(self):
        find_window("^Pikrova$")
        self.mark("Enter on the error box")
        close_error_box()

    def end_recording(self):
        """"4,出力終了"; the preview of a movie closed."""
        self.click(ENDE, "4,出力終了")
        if self.step.kind.movie:
            self.close_preview()

    def release_step(self):
        """The step's owner quits: its copy is gone."""
        if self.owner and self.owner.poll() is None:
            self.owner.kill()
            self.owner.wait()

    def exits(self, status):
        """The program ends by itself with the status."""
        try:
            got = self.pikrova.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end (expected status {status})")
        assert got == status, f"the program ended with {got}, not {status}"

    def close_and_exit(self):
        self.mark("the close box")
        close_window(self.pikrova.window)
        self.exits(0)

    # ---- after the action ----

    def step_frame_taken(self, whole_only=False):
        """Waits until the recording that goes on has taken the step's copy and written its
        frame; with whole_only, that frame is not held to its block (a test capture during
        the step may have changed the block it is cut from)."""
        number = len(self.out.sources)
        if self.owner:
            try:  # it quits when the program has emptied the clipboard of its copy
                self.owner.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                raise AssertionError("the step's copy was never taken")
        if self.step.kept:  # counted since the step began
            number -= 1
        wait_until(lambda: self.out.written(number, self.size_before),
                   "the step's frame to be written")
        if not self.step.kept:
            self.out.sources.append(None if whole_only else self.step_picture)
        self.out.in_flight = 0

    def take_next(self):
        """The recording takes the next copy: the one made for the action when there is one
        (its block not known: it was copied for a test capture), else the next picture, cut
        from the recording's rectangle typed again."""
        if self.pending:
            xclip, self.pending = self.pending, None
            size = self.out.size()
            self.mark("the copy made for the action")
            xclip.wait(timeout=TIMEOUT)
            wait_until(lambda: self.out.written(len(self.out.sources), size), "the next frame")
            self.out.sources.append(None)
            return
        if self.boxes != self.out.rectangle:
            self.type_rectangle(self.out.rectangle)
        picture = {EIGHT_K: lambda: self.pictures.eight_k[2],
                   FULL_HD: lambda: self.pictures.full_hd[2]}.get(
                       self.out.rectangle, lambda: self.pictures.small[2])()
        self.take(picture)

    def goes_on(self, captured=False):
        """The recording the action left running takes the step's copy and the next one, and
        is closed with the close box; a stalled one is ended and the next recording takes
        copies."""
        if self.step.stalls:
            self.end_recording()
            self.next_recording()
            return
        self.step_frame_taken(whole_only=captured)
        self.take_next()
        self.close_and_exit()

    def next_recording(self, started=False):
        """A new recording (already started, or started now with the small rectangle) takes
        copies: the step's copy if its owner still offers it, then the next one; it is closed
        with the close box."""
        if not started:
            if self.boxes != SMALL:
                self.type_rectangle(SMALL)
            self.start("next", SMALL)
        if self.owner and self.owner.poll() is None:
            self.size_before = self.out.size()
            self.step_frame_taken()
        self.take_next()
        self.close_and_exit()

    def problems(self):
        found = []
        for output in self.outputs:
            found += output.problems()
        cores = [name for name in os.listdir(self.home) if name.startswith("core")]
        if cores:
            found.append(f"a core: {cores}")
        return found

    def stop(self):
        """Ends what is left of the row: the owner, a copy, a program still running."""
        self.release_step()
        for output in self.outputs:
            for reader in output.fifos.values():
                reader.stop()
        if self.pending and self.pending.poll() is None:
            self.pending.kill()
            self.pending.wait()
        if self.pikrova and self.pikrova.process.poll() is None:
            self.pikrova.process.kill()
            self.pikrova.process.wait()
            return "the program was still running: killed"
        return None


# ---- the steps ----

def start_owner(row, *arguments):
    """Starts slow_owner.py as the step's owner; its lines are collected as it says them."""
    row.owner = subprocess.Popen([sys.executable, os.path.join(HERE, "slow_owner.py"), *arguments],
                                 stdout=subprocess.PIPE, text=True)
    row.owner.lines = queue.Queue()
    threading.Thread(target=lambda: [row.owner.lines.put(line.split()) for line in row.owner.stdout],
                     daemon=True).start()


def owner_says(owner, *lines):
    """Waits until the owner said each of the lines (their first words), in order."""
    for line in lines:
        try:
            said = owner.lines.get(timeout=TIMEOUT)
        except queue.Empty:
            raise AssertionError(f"the owner never said {line!r}")
        assert said[:1] == [line], f"the owner said {said}, not {line}"


def slow_owner(row, *how):
    """An owner of the noise picture, slow as told (slow_owner.py), once the program is
    inside the step: it asked for the formats (late), or the picture is on its way (trickle)."""
    row.step_picture = row.pictures.noise
    start_owner(row, *how, row.step_picture)
    owner_says(row.owner, "owner", "asked" if how[0] == "late" else "sending")


def begin_slow_formats(row):
    slow_owner(row, "late", str(LATE))


def begin_slow_transfer(row):
    slow_owner(row, "trickle", *TRICKLE)


def largest_owner(row):
    """An owner of the largest picture, which sends its 3.5 MB as an INCR transfer of pieces of
    128 KiB at once (larger than one request of the X protocol can carry)."""
    row.step_picture = row.pictures.huge
    start_owner(row, "trickle", "131072", "0", row.step_picture)
    owner_says(row.owner, "owner")


def begin_decode(row):
    """Once the owner has sent the whole picture: the program decodes it."""
    largest_owner(row)
    owner_says(row.owner, "sending", "served")


def begin_cut(row):
    """Once the program has emptied the clipboard of the picture (the owner quits): it cuts
    the frame, which is then written (768 MB)."""
    largest_owner(row)
    row.owner.wait(timeout=TIMEOUT)


def begin_slow_write(row):
    """Half the time the frame before took from its copy's being taken to its write, after
    this copy was taken: in the middle of its encoding, which takes most of that time."""
    row.step_picture = row.pictures.eight_k[1]
    copy_png_until_taken(row.step_picture)
    time.sleep(row.making / 2)


class SlowReader:
    """Reads a FIFO frame file at READ_RATE into a file of its own, path, until it holds the
    whole BMP file its header announces (done), or until stopped. It holds a write end of the
    FIFO too, so that it never sees the FIFO's end before the whole frame came."""

    def __init__(self, fifo, path):
        self.path = path
        self.done = threading.Event()
        self.started = threading.Event()  # the first bytes came
        self.stopping = threading.Event()
        self.reading = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.writing = os.open(fifo, os.O_WRONLY)
        os.set_blocking(self.reading, True)
        self.thread = threading.Thread(target=self._run, name="slow reader", daemon=True)
        self.thread.start()

    def _run(self):
        data = b""
        whole = None
        piece = 65536
        try:
            while not self.stopping.is_set() and (whole is None or len(data) < whole):
                if not select.select([self.reading], [], [], 0.1)[0]:
                    continue
                data += os.read(self.reading, piece if whole is None else min(piece, whole - len(data)))
                self.started.set()
                if whole is None and len(data) >= 6:
                    whole = struct.unpack_from("<I", data, 2)[0]  # the BMP header's file size
                time.sleep(piece / READ_RATE)
        finally:
            with open(self.path, "wb") as f:
                f.write(data)
            os.close(self.reading)
            os.close(self.writing)
            if whole is not None and len(data) >= whole:
                self.done.set()

    def stop(self):
        self.stopping.set()
        self.thread.join()


def begin_slow_reader(row):
    """The next frame's file is a FIFO that a reader reads slowly: once the first bytes of the
    frame came, the rest is written at the reader's pace."""
    number = len(row.out.sources)
    fifo = row.out.frame_name(number)
    os.mkfifo(fifo)
    reader = SlowReader(fifo, os.path.join(row.folder, f"read{number:03d}.bmp"))
    row.out.fifos[number] = reader
    row.step_picture = row.pictures.full_hd[1]
    row.out.sources.append(row.step_picture)  # its bytes are on their way: it is made whole
    copy_png_until_taken(row.step_picture)
    wait_until(reader.started.is_set, "the frame's first bytes in the FIFO")


def begin_fifo(row):
    """The next frame's file is a FIFO with no reader: the copy is taken and its frame fails
    at once with the error box."""
    os.mkfifo(row.out.frame_name(len(row.out.sources)))
    row.step_picture = row.pictures.small[1]
    copy_png_until_taken(row.step_picture)
    find_window("^Pikrova$")


# kind: the output; rectangle: the frames' block; before: the pictures the frame made before
# the step is of (the first); uses: the pictures the step copies, made before the row starts;
# reading: the step's copy is still read at the action, and the frame's block not yet taken
# from the boxes; kept: the step's frame is in the output whatever the action (its bytes went
# into a FIFO); in_flight: frames the step may add to an output ended during it (the frame
# being written, whole); stalls: the recording stalls after the step.
Step = namedtuple("Step", "kind rectangle before uses begin reading kept in_flight stalls")
LARGEST = (0, 0, SIDE - 1, SIDE - 1)
EIGHT_K = (0, 0, HUGE[0] - 1, HUGE[1] - 1)
FULL_HD = (0, 0, FULL_HD_SIZE[0] - 1, FULL_HD_SIZE[1] - 1)
STEPS = {
    "slow_formats": Step(RAW_MOVIE, SMALL, "small", "noise", begin_slow_formats, True, False, 0,
                         False),
    "slow_transfer": Step(RAW_MOVIE, SMALL, "small", "noise", begin_slow_transfer, True, False,
                          0, False),
    "decode": Step(RAW_MOVIE, SMALL, "small", "huge", begin_decode, True, False, 0, False),
    "cut": Step(KINDS["bmp"], LARGEST, "small", "huge", begin_cut, False, False, 1, False),
    "slow_write": Step(KINDS["avi_h264"], EIGHT_K, "eight_k", "eight_k", begin_slow_write, False,
                       False, 1, False),
    "slow_reader": Step(KINDS["bmp"], FULL_HD, "full_hd", "full_hd", begin_slow_reader, False,
                        True, 0, False),
    "fifo_no_reader": Step(KINDS["bmp"], SMALL, "small", "small", begin_fifo, False, False, 0,
                           True),
}


# ---- the actions ----

def go(row):
    if row.step.stalls:
        row.close_error_box()
    row.end_recording()
    row.start("next", row.out.rectangle)
    row.next_recording(started=True)


def end(row):
    if row.step.stalls:
        row.close_error_box()
    row.end_recording()
    row.release_step()
    row.next_recording()


def capture(row):
    if row.step.stalls:
        row.close_error_box()
    if not row.step.reading:  # a new copy, which the recording reads meanwhile
        row.pending = copy_png(row.pictures.small[2])  # the picture to capture
        wait_until(lambda: row.pending.poll() is not None or clipboard_offers_png(),
                   "xclip to hold the clipboard")
    row.click(CAPTURE, "1,仮キャプチャ")
    row.boxes = None  # the whole of the picture it took, if it took one
    row.goes_on(captured=row.step.reading)


def drag(row):
    if row.step.stalls:
        row.close_error_box()
    left, top, right, bottom = SMALL  # the small rectangle again, or a block of the large one
    row.mark("a drag on the picture")
    row.pikrova.drag((VIEW[0] + left, VIEW[1] + top), (VIEW[0] + right, VIEW[1] + bottom))
    row.boxes = SMALL
    row.goes_on()


def close(row):
    if row.step.stalls:
        row.close_error_box()
    row.close_and_exit()


def sigterm(row):
    row.mark("SIGTERM")
    row.pikrova.process.send_signal(signal.SIGTERM)
    row.exits(0)


def x_killed(row):
    row.mark("the X server killed")
    row.server.kill()
    row.server.wait(timeout=TIMEOUT)
    row.exits(1)


ACTIONS = {"go": go, "end": end, "capture": capture, "drag": drag, "close": close,
           "sigterm": sigterm, "x_killed": x_killed}


def run_row(step_name, action, work, pictures):
    """Runs one row; returns what it found wrong (empty when nothing) and what it saw."""
    step = STEPS[step_name]
    getattr(pictures, step.uses)  # made before the probe runs: its time is the program's
    found = []
    with VirtualDisplay(size="1920x1080") as virtual:
        row = Row(step, work, virtual.server, pictures)
        started = time.monotonic()
        try:
            row.start_program()
            with WindowPing(row.pikrova.process.pid) as ping:
                row.ping = ping
                ping.wait_for_window()
                row.type_rectangle(step.rectangle)
                row.start("shot", step.rectangle)
                before = getattr(pictures, step.before)
                row.take(before[0])
                row.size_before = row.out.size()
                row.step_started = time.monotonic()
                row.mark(f"step {step_name}")
                step.begin(row)
                row.out.in_flight, row.out.flight_source = step.in_flight, row.step_picture
                ACTIONS[action](row)
        except Exception as e:  # the row goes on to what can still be checked
            found.append(f"{type(e).__name__}: {e}")
        finally:
            left = row.stop()
            if left:
                found.append(left)
        seen = "no ping"
        if row.ping:
            # Told apart: a wait before the step (the start of the recording, its first frame)
            # and one during the step, the action and after.
            phases = ((("before the step", None, row.step_started),
                       ("from the step on", row.step_started, None))
                      if row.step_started else (("before the step", None, None),))
            for phase, since, until in phases:
                try:
                    row.ping.check(LIMIT, since, until)
                except AssertionError as e:
                    found.insert(0, f"{phase}: {e}")
            longest = row.ping.longest(since=row.step_started)
            seen = row.ping.report(longest) if longest else row.ping.report()
        try:
            found += row.problems()
        except Exception as e:
            found.append(f"the output could not be read: {type(e).__name__}: {e}")
        if found:
            said = row.pikrova.process.stdout.read().decode(errors="replace") if row.pikrova else ""
            if said.strip():
                found.append(f"the program said: {said.strip()[:2000]}")
    return found, seen, time.monotonic() - started


def main(arguments):
    rows = []
    for chosen in arguments:
        step, _, only = chosen.partition(":")
        if step not in STEPS or (only and only not in ACTIONS):
            print(f"usage: answering_window_e2e.py PIKROVA_EXECUTABLE "
                  f"{'|'.join(STEPS)}[:{'|'.join(ACTIONS)}]...")
            return 2
        rows += [(step, action) for action in ([only] if only else ACTIONS)]
    if not rows:
        print("no step given")
        return 2
    if not shutil.which("Xvfb"):
        print("no Xvfb")
        return 77
    failed = 0
    with tempfile.TemporaryDirectory(prefix="pikrova-answering-") as scratch:
        pictures = Pictures(scratch)
        for step, action in rows:
            with tempfile.TemporaryDirectory(prefix="pikrova-answering-row-") as work:
                found, seen, took = run_row(step, action, work, pictures)
            if found:
                failed += 1
                print(f"FAIL {step:15} {action:9} ({took:.1f} s) " + "\n     ".join(found),
                      flush=True)
            else:
                print(f"ok   {step:15} {action:9} ({took:.1f} s) longest wait from the step on: "
                      f"{seen}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[2:]))
