"""Lets the tests' unprivileged desktop user reach the build and the sources where they lie in
a private folder (root's home folder, a folder of mode 700), without changing the modes of
the folders on disk.

The calling process (root) moves to a mount namespace of its own, and every folder on the
way that the user cannot pass is covered there by a tmpfs open to all that holds each of
the folder's entries, bound from the real folder: every path stays the same, every file is
the real one, and only this process and its children see the change. It ends with them.
"""
import ctypes
import os
import stat
import subprocess
import tempfile

_CLONE_NEWNS = 0x00020000
_entered = False


def passable(path, user):
    """Whether the user may pass through the folder (search permission)."""
    st = os.stat(path)
    if st.st_uid == user.pw_uid:
        return bool(st.st_mode & stat.S_IXUSR)
    if st.st_gid == user.pw_gid or st.st_gid in os.getgrouplist(user.pw_name, user.pw_gid):
        return bool(st.st_mode & stat.S_IXGRP)
    return bool(st.st_mode & stat.S_IXOTH)


def _blocked_on_the_way(path, user):
    """The folders above path, from the top, that the user cannot pass."""
    blocked = []
    folder = os.path.dirname(os.path.realpath(path))
    while True:
        if not passable(folder, user):
            blocked.append(folder)
        if folder == "/":
            break
        folder = os.path.dirname(folder)
    return list(reversed(blocked))


def _mount(*arguments):
    subprocess.run(["mount", *arguments], check=True, capture_output=True)


def _enter_namespace():
    global _entered
    if _entered:
        return
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(_CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNS)")
    # What is mounted here stays here.
    _mount("--make-rprivate", "/")
    _entered = True


def _open_up(folder):
    """Covers the folder with a tmpfs open to all that holds its entries, each bound from the
    real folder (seen, while they are bound, at a staging point of its own)."""
    stage = tempfile.mkdtemp(prefix="pikrova-reach-")
    try:
        _mount("--rbind", folder, stage)
        _mount("-t", "tmpfs", "-o", "mode=755", "pikrova-reach", folder)
        for entry in os.scandir(stage):
            there = os.path.join(folder, entry.name)
            if entry.is_symlink():
                os.symlink(os.readlink(entry.path), there)
                continue
            if entry.is_dir(follow_symlinks=False):
                os.mkdir(there)
            else:
                open(there, "w").close()
            _mount("--rbind", entry.path, there)
    finally:
        subprocess.run(["umount", "--lazy", stage], capture_output=True)
        os.rmdir(stage)


def make_reachable(paths, user):
    """Makes each path reachable for the user (see above); nothing happens where all of them
    are already. Raises PermissionError, naming the path, where a path itself stays closed
    to the user (its own mode, not a folder above it)."""
    blocked = sorted({f for p in paths for f in _blocked_on_the_way(p, user)},
                     key=lambda f: f.count("/"))
    if blocked:
        _enter_namespace()
        for folder in blocked:
            _open_up(folder)
    for path in paths:
        if os.path.isdir(path) and not passable(path, user):
            raise PermissionError(f"{path} is closed to the user {user.pw_name} (mode "
                                  f"{stat.S_IMODE(os.stat(path).st_mode):o})")
