"""End to end: the per-user installation, and the installed program at work.

`cmake --install` puts the build into a temporary prefix (whose name holds a blank and a
"$", which the desktop entry must quote). The desktop entry must pass desktop-file-validate,
carry Japanese and English names, and start the installed program by its Exec line: under
the X server of DISPLAY it records one BMP frame and one movie frame, and its settings file
must appear beside the installed executable (not beside the link on the PATH, nor in the
working folder). The uninstall script then removes everything but the settings file.

usage: install_e2e.py BUILD_FOLDER
"""
import configparser
import os
import subprocess
import sys
import tempfile

from PIL import Image

from bmp_recording_e2e import ENDE, GO, expected_frame, save_pictures, type_rectangle
from pikrova_session import Pikrova, copy_png_until_taken, find_window, run, save_as, wait_until


def exec_argv(entry):
    """The command line of the desktop entry's Exec key, by the rules of the desktop entry
    format: the string escapes are undone first (a doubled backslash is one), then the
    arguments are split at blanks outside double quotes, inside which a backslash makes
    the next character plain."""
    value = entry["Desktop Entry"]["Exec"].replace("\\\\", "\\")
    argv, word, quoted, chars = [], None, False, iter(value)
    for c in chars:
        if quoted and c == "\\":
            word += next(chars)
        elif c == '"':
            quoted, word = not quoted, word or ""
        elif c == " " and not quoted:
            if word is not None:
                argv.append(word)
            word = None
        else:
            word = (word or "") + c
    assert not quoted, f"unbalanced quotes in {value!r}"
    return argv + ([word] if word is not None else [])


def read_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive: Name[ja]
    parser.read(path, encoding="utf-8")
    return parser


def check_entry(path):
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    complaints = [line for line in result.stdout.splitlines() if "error" in line or "warning" in line]
    assert result.returncode == 0 and not complaints, result.stdout + result.stderr
    entry = read_entry(path)["Desktop Entry"]
    for key in ("Name", "Name[ja]", "Comment", "Comment[ja]"):
        assert entry.get(key), f"{key} is missing"
    assert entry["Name[ja]"] == "ピクロヴァ", entry["Name[ja]"]
    assert entry["Icon"] == "pikrova" and entry["StartupWMClass"] == "pikrova", dict(entry)


def record_bmp_frame(pikrova, folder, source):
    type_rectangle(pikrova)
    pikrova.click(*GO)
    save_as(os.path.join(folder, "shot.bmp"))
    wait_until(lambda: "ムービー出力中" in pikrova.title(), "the BMP recording to start")
    copy_png_until_taken(source)
    frame = os.path.join(folder, "shot000.bmp")
    wait_until(lambda: pikrova.title().endswith(frame), f"{frame} to be written")
    pikrova.click(*ENDE)
    got = Image.open(frame).convert("RGB")
    assert list(got.getdata()) == list(expected_frame(source).getdata()), "the frame differs"


def record_movie_frame(pikrova, folder, source):
    """A movie of one frame: its codec set-up writes the settings file."""
    movie = os.path.join(folder, "shot.avi")
    pikrova.click(*GO)
    save_as(movie)
    find_window("ビデオの圧縮")
    run("xdotool", "key", "Return")
    wait_until(lambda: pikrova.title().endswith("ムービー出力中：" + movie), "the movie to start")
    copy_png_until_taken(source)
    pikrova.click(*ENDE)
    wait_until(lambda: b"idx1" in open(movie, "rb").read(), "the movie to be finished")


def main(build):
    if not os.environ.get("DISPLAY"):
        print("no X server (DISPLAY is not set)")
        return 77
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "home $USER", ".local")
        run("cmake", "--install", build, "--prefix", prefix, timeout=120)
        program_dir = os.path.join(prefix, "lib", "pikrova")
        executable = os.path.join(program_dir, "pikrova")
        link = os.path.join(prefix, "bin", "pikrova")
        desktop = os.path.join(prefix, "share", "applications", "pikrova.desktop")
        icon = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", "pikrova.svg")
        for path in (executable, link, desktop, icon):
            assert os.path.isfile(path), f"{path} was not installed"
        assert os.path.realpath(link) == os.path.realpath(executable), os.path.realpath(link)
        check_entry(desktop)

        argv = exec_argv(read_entry(desktop))
        assert argv == [link], argv
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        sources = save_pictures(work)
        with Pikrova(argv[0], work) as pikrova:
            record_bmp_frame(pikrova, work, sources[0])
            record_movie_frame(pikrova, work, sources[1])
        settings = os.path.join(program_dir, "pikrova.ini")
        assert "[AHL]" in open(settings, encoding="utf-8").read(), "no settings beside the program"
        for elsewhere in (os.path.join(prefix, "bin", "pikrova.ini"), os.path.join(work, "pikrova.ini")):
            assert not os.path.exists(elsewhere), elsewhere
        assert sorted(os.listdir(program_dir)) == ["pikrova", "pikrova.ini", "uninstall"], \
            os.listdir(program_dir)  # the codec set-up's temporary movie is gone

        out = run(os.path.join(program_dir, "uninstall"))
        assert "settings stay" in out, out
        left = sorted(os.path.relpath(os.path.join(top, name), prefix)
                      for top, _, names in os.walk(prefix) for name in names)
        assert left == ["lib/pikrova/pikrova.ini"], left
    print("installed, started from its desktop entry, recorded, uninstalled")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
