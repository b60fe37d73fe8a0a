"""Python programs, scripts/convert-models above all, run as commands by a
program that has already imported what the converter imports. The tests run
such commands dozens of times, and each start spent about 1.6 s of processor
time importing torch and onnx before it did anything. A fork server is
forked from the test program as it imports this module, with what the program
and the converter import already imported, and each run is a process of its
own forked from that server that executes the program as `python3 PROGRAM
...` or `python3 -c SCRIPT ...` does, with its own arguments, environment,
exit status, signals, standard output and standard error.

Import this module before the test program runs a model: a process forked
after torch's OpenMP threads have worked hangs in its first parallel
operation, so the server must be forked before them."""
import atexit
import importlib
import multiprocessing
import multiprocessing.forkserver
import multiprocessing.resource_tracker
import multiprocessing.util
import os
import pkgutil
import re
import resource
import runpy
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path
from unittest import mock

CONVERT = Path(__file__).resolve().parents[2] / "convert-models"

# How long a test waits for what it expects before it takes the wait for a
# hang, in seconds: half of CTest's time-out for an entry, as for the C++
# tests (Platform/testing/HangGuard.h). A busy machine may take many times a
# quiet one's time for a step, never that long.
HANG_GUARD = 120

_CONTEXT = multiprocessing.get_context("forkserver")


def _start_server():
    """Starts multiprocessing's fork server as a fork of this program rather
    than as the fresh `python3 -c` Python 3.11 starts, which imported torch,
    the converter and the test program all over again (1.5-1.8 s of
    processor time a test program)."""
    for module in pkgutil.iter_modules([str(CONVERT.parent / "convertmodels")]):
        importlib.import_module(f"convertmodels.{module.name}")
    # The tracker is started the usual way; only the server is forked.
    multiprocessing.resource_tracker.ensure_running()
    with mock.patch.object(multiprocessing.util, "spawnv_passfds", _forked_server):
        multiprocessing.forkserver.ensure_running()


def _forked_server(path, arguments, passed):
    """What multiprocessing.util.spawnv_passfds does for the server's
    command, by a fork: the server's loop on the listening socket and the
    read end of the pipe that tells it the test program has ended."""
    listener, alive = passed
    # Output still buffered here would be written again by each run.
    sys.stdout.flush()
    sys.stderr.flush()
    pid = os.fork()
    if pid:
        return pid
    status = 1
    try:
        _close_other_ends(alive)
        multiprocessing.forkserver.main(listener, alive, [])
    except SystemExit:
        status = 0
    except BaseException:
        traceback.print_exc()
    finally:
        os._exit(status)


def _close_other_ends(pipe_end):
    """Closes this process's copies of the other end of `pipe_end`'s pipe,
    which the fork copied: the server learns that the test program has
    ended when the last of them closes."""
    pipe = _file_of(pipe_end)
    for name in os.listdir("/proc/self/fd"):
        descriptor = int(name)
        try:
            if descriptor != pipe_end and _file_of(descriptor) == pipe:
                os.close(descriptor)
        except OSError:
            pass  # the listing's own descriptor, closed by now


def _file_of(descriptor):
    status = os.fstat(descriptor)
    return status.st_dev, status.st_ino


class PythonRun:
    """A started run: what a subprocess.Popen of its command with both
    outputs captured would give."""

    def __init__(self, command, env, file_size_limit=None):
        self.args = [str(part) for part in command]
        self._folder = tempfile.TemporaryDirectory(prefix="python-run-")
        self._output = Path(self._folder.name) / "stdout"
        self._error = Path(self._folder.name) / "stderr"
        environment = dict(os.environ if env is None else env)
        self._process = _CONTEXT.Process(target=_execute, args=(self.args[1:], environment, str(self._output),
                                                                str(self._error), file_size_limit))
        self._process.start()
        self.pid = self._process.pid

    def poll(self):
        return self._process.exitcode

    def send_signal(self, number):
        """Sends `number` and returns once the run has taken it or has ended,
        so that a run the test holds in a pause acts on the signal before
        the test lets it go on."""
        if self.poll() is None:
            try:
                os.kill(self.pid, number)
            except ProcessLookupError:
                pass  # it has just ended
        deadline = time.monotonic() + HANG_GUARD
        while self.poll() is None and _pending(self.pid, number):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.args} has not taken signal {number} in {HANG_GUARD} s")
            time.sleep(0.01)

    def kill(self):
        self.send_signal(signal.SIGKILL)

    def wait(self, timeout=None):
        """The finished run; raises subprocess.TimeoutExpired after
        `timeout` seconds."""
        self._process.join(timeout)
        if self._process.exitcode is None:
            raise subprocess.TimeoutExpired(self.args, timeout)
        result = subprocess.CompletedProcess(self.args, self._process.exitcode, _text(self._output),
                                             _text(self._error))
        self._folder.cleanup()
        return result


def start_python(command, env=None, file_size_limit=None):
    """Starts `command`, [python3, PROGRAM or "-c" SCRIPT, argument...]. With
    `file_size_limit`, a write that would make any file larger fails with
    EFBIG, as a write to a full disk fails with ENOSPC."""
    return PythonRun(command, env, file_size_limit)


def run_python(command, env=None, file_size_limit=None):
    """What subprocess.run(command, capture_output=True, text=True, env=env)
    returns for [python3, PROGRAM or "-c" SCRIPT, argument...]."""
    return start_python(command, env, file_size_limit).wait()


def run_converter(*arguments, env=None, file_size_limit=None):
    """scripts/convert-models run with `arguments`, as run_python runs it."""
    return run_python([sys.executable, CONVERT, *arguments], env, file_size_limit)


def _pending(pid, number):
    """Whether `number`, sent to the process `pid`, waits for one of its
    threads to take it; not once the process is being reaped, when its
    status shows no signals, or is gone."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return False
    pending = re.search(r"^ShdPnd:\s*([0-9a-f]+)$", status, re.MULTILINE)
    return bool(pending and int(pending[1], 16) & 1 << (number - 1))


def _text(path):
    return path.read_text() if path.exists() else ""


def _execute(arguments, environment, output, error, file_size_limit):
    """In the forked run: the program, then its exit handlers and status."""
    if file_size_limit is not None:
        # Python ignores SIGXFSZ, which would otherwise kill the run at the limit.
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
    os.environ.clear()
    os.environ.update(environment)
    sys.dont_write_bytecode = bool(environment.get("PYTHONDONTWRITEBYTECODE"))
    for stream, path in ((sys.stdout, output), (sys.stderr, error)):
        stream.flush()
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(descriptor, stream.fileno())
        os.close(descriptor)
    # Only what the program registers runs at its exit, as in a fresh one.
    atexit._clear()
    try:
        _run_program(arguments)
        status = 0
    except SystemExit as exit:
        status = _exit_status(exit.code)
    except KeyboardInterrupt:
        traceback.print_exc()
        status = -signal.SIGINT
    except BaseException:
        traceback.print_exc()
        status = 1
    atexit._run_exitfuncs()
    sys.stdout.flush()
    sys.stderr.flush()
    if status < 0:
        # As Python ends on an interrupt nobody caught: by the signal itself.
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
    os._exit(status)


def _run_program(arguments):
    if arguments[0] == "-c":
        sys.argv = arguments[1:]
        sys.argv[0] = "-c"
        exec(compile(arguments[1], "<string>", "exec"), {"__name__": "__main__"})
    else:
        sys.argv = arguments
        runpy.run_path(arguments[0], run_name="__main__")


def _exit_status(code):
    """The status sys.exit(code) gives a program."""
    if code is None:
        return 0
    if isinstance(code, int):
        return code & 0xFF
    print(code, file=sys.stderr)
    return 1


_start_server()
