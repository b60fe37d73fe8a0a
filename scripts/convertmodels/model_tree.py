"""Puts a converted tree at its target: whole or not at all, durably, and only
in place of a tree the converter wrote.

The tree is built in ".NAME.partial-XXXXXXXX/NAME" beside the target, flushed
to disk file by file and folder by folder, and swapped with the old tree in
one step (renameat2's RENAME_EXCHANGE) where the file system can. Elsewhere
the old tree steps aside into ".NAME.old-XXXXXXXX/NAME" only once the new one
is complete, and comes back on any failure. Each of these folders holds the
converter's mark from its start, and a run holds a lock (flock) on it while it
lives, so a later run removes only what an interrupted one left, never a
folder of the user's that happens to bear such a name, and first puts back an
old tree that nothing replaced."""
import ctypes
import errno
import fcntl
import fnmatch
import os
import re
import shutil
import stat
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

from .errors import TargetRefused
from .interruptions import check, held

# A layout maps names (fnmatch patterns) to FILE or to the layout of a folder.
FILE = "file"

RENAME_EXCHANGE = 2
AT_FDCWD = -100

# The file every staging and set-aside folder holds beside the tree: only a
# folder bearing it is the converter's to remove. Empty, so that it can be
# written even on a full disk.
STAGING_MARK = ".convert-models-staging"


def check_target(target, layout, sources):
    """Raises TargetRefused unless `target` lies apart from every source and
    is absent or a folder holding nothing but what `layout` names."""
    for source in sources:
        check_apart(target, Path(source))
    if not os.path.lexists(target):
        return
    if target.is_symlink():
        what = "it is a symbolic link, not a folder this converter wrote"
    elif not target.is_dir():
        what = "it is a file, not a folder this converter wrote"
    else:
        foreign = foreign_entry(target, layout)
        if foreign is None:
            return
        what = f"it holds {foreign.relative_to(target)}, which this converter does not write"
    raise TargetRefused(f"refusing to replace {target}: {what} (move it away or choose another target)")


def check_apart(target, source):
    real_target, real_source = Path(os.path.realpath(target)), Path(os.path.realpath(source))
    if real_source.is_relative_to(real_target):
        raise TargetRefused(f"refusing to replace {target}: it is or holds the source {source}")
    if real_source.is_dir() and real_target.is_relative_to(real_source):
        raise TargetRefused(f"refusing to write {target} inside the source folder {source}")


def foreign_entry(folder, layout):
    """The first path below `folder` that `layout` does not name with its
    kind, or None."""
    with os.scandir(folder) as scan:
        entries = sorted(scan, key=lambda entry: entry.name)
    for entry in entries:
        kind = next((kind for pattern, kind in layout.items() if fnmatch.fnmatchcase(entry.name, pattern)), None)
        if kind == FILE and entry.is_file(follow_symlinks=False):
            continue
        if isinstance(kind, dict) and entry.is_dir(follow_symlinks=False):
            found = foreign_entry(entry.path, kind)
        else:
            found = Path(entry.path)
        if found is not None:
            return found
    return None


def clear_leftovers(target):
    """Removes what interrupted runs left beside `target`, in folders that bear
    the converter's mark; an old tree that an interrupted swap set aside goes
    back first when nothing took its place."""
    target = Path(os.path.abspath(target))
    if not target.parent.is_dir():
        return
    for folder, kind in leftovers(target):
        try:
            clear_leftover(folder, kind, target)
        except FileNotFoundError:  # its run has just removed it
            continue


def clear_leftover(folder, kind, target):
    if not marked(folder):
        return
    with locked(folder) as free:
        if not free:  # a live run's
            return
        if kind == "old" and not os.path.lexists(target) and (folder / target.name).is_dir():
            os.rename(folder / target.name, target)
        shutil.rmtree(folder)


def leftovers(target):
    """(folder, "partial" or "old") for each staging or set-aside folder beside
    `target`."""
    pattern = re.compile(rf"\.{re.escape(target.name)}\.(partial|old)-[a-z0-9_]{{8}}")
    with os.scandir(target.parent) as scan:
        return [(Path(entry.path), match[1]) for entry in scan
                if (match := pattern.fullmatch(entry.name)) and entry.is_dir(follow_symlinks=False)]


def marked(folder):
    try:
        return stat.S_ISREG(os.lstat(folder / STAGING_MARK).st_mode)
    except OSError:  # absent, or in a folder this user may not look into: not this converter's
        return False


@contextmanager
def marked_folder(target, kind):
    """A new private folder beside `target` for this run's `kind` ("partial"
    or "old"), locked for the block. It is marked only once locked, so that no
    other run takes it for a dead run's."""
    folder = Path(tempfile.mkdtemp(prefix=f".{target.name}.{kind}-", dir=target.parent))
    made = False
    try:
        with locked(folder):
            (folder / STAGING_MARK).touch()
            made = True
            yield folder
    finally:
        if not made:  # an unmarked folder is no later run's to remove
            shutil.rmtree(folder, ignore_errors=True)


@contextmanager
def locked(folder):
    """Holds an exclusive flock on `folder` for the block; yields False,
    without waiting, when another process holds one."""
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            free = True
        except BlockingIOError:
            free = False
        except OSError:  # a file system without locks cannot tell a live run's folder
            free = True
        yield free
    finally:
        os.close(descriptor)


@contextmanager
def staging_folder(target):
    """An empty folder named like `target` in a marked folder beside it,
    removed with whatever it holds when the block ends."""
    with marked_folder(target, "partial") as staging:
        try:
            # Made with the umask, unlike mkdtemp's private folder around it.
            tree = staging / target.name
            tree.mkdir()
            yield tree
        finally:
            with held():
                shutil.rmtree(staging, ignore_errors=True)


def put_in_place(tree, target):
    """Publishes the complete `tree` at `target`. An old tree at `target`
    ends up in `tree`'s place or is removed."""
    fsync_tree(tree)
    pause_point("staged")
    check()  # a signal whose exception the conversion swallowed publishes nothing
    with held():
        if os.path.lexists(target):
            replace_tree(tree, target)
        else:
            os.rename(tree, target)
        fsync_path(target.parent)
    pause_point("swapped")


def replace_tree(tree, target):
    if exchange(tree, target):
        return
    # A folder cannot be renamed over a non-empty one: the old tree steps
    # aside for the moment between two renames, and comes back if the new one
    # cannot take its place. A run killed in that moment leaves it for the
    # next run to put back.
    with marked_folder(target, "old") as retired:
        try:
            os.rename(target, retired / target.name)
            pause_point("set aside")
            try:
                os.rename(tree, target)
            except BaseException:
                os.rename(retired / target.name, target)
                raise
        finally:
            if os.path.lexists(target):  # otherwise the old tree is only left in `retired`
                shutil.rmtree(retired, ignore_errors=True)


def exchange(first, second):
    """Swaps two folders in one step; False where the C library or the file
    system cannot."""
    renameat2 = getattr(ctypes.CDLL(None, use_errno=True), "renameat2", None)
    if renameat2 is None:
        return False
    if renameat2(AT_FDCWD, os.fsencode(first), AT_FDCWD, os.fsencode(second), RENAME_EXCHANGE) == 0:
        return True
    number = ctypes.get_errno()
    if number in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
        return False
    raise OSError(number, os.strerror(number), str(second))


def fsync_tree(folder):
    """Flushes every file and folder of the tree, deepest first, so that no
    power loss after the rename can leave a short file under the target."""
    for root, _, files in os.walk(folder, topdown=False):
        for name in files:
            fsync_path(os.path.join(root, name))
        fsync_path(root)


def fsync_path(path):
    descriptor = os.open(path, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def pause_point(name):
    """Lets a test interrupt a run at a moment of its choice: with
    CONVERT_MODELS_PAUSE="NAME:FILE", the run creates FILE on reaching NAME,
    then waits until the test removes it: as long at most as a test waits
    for what it expects before it takes the wait for a hang (two minutes),
    which a busy machine may need to act on the pause."""
    point, _, flag = os.environ.get("CONVERT_MODELS_PAUSE", "").partition(":")
    if point != name or not flag:
        return
    Path(flag).touch()
    deadline = time.monotonic() + 120
    while os.path.exists(flag) and time.monotonic() < deadline:
        time.sleep(0.05)
