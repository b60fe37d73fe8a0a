"""scripts/convert-models run as a command by a program that has already
imported what the converter imports. The tests run the command dozens of
times, and each start spent about 1.6 s of processor time importing torch
and onnx before it did anything; a fork server imports them once for the
test program, and each run is a fork of it that executes the script as
`python3 convert-models ...` does, with its own arguments, environment, exit
status, standard output and standard error. Runs that a test signals or
kills, or starts in another way, stay processes of their own."""
import multiprocessing
import os
import runpy
import subprocess
import sys
import tempfile
import traceback
from pathlib import Path

CONVERT = Path(__file__).resolve().parents[2] / "convert-models"

# The server forks before any model ran, so no thread pool of torch's is
# copied into a run.
_CONTEXT = multiprocessing.get_context("forkserver")
_CONTEXT.set_forkserver_preload(["numpy", "onnx", "torch"])


def run_converter(*arguments, env=None):
    """What subprocess.run([python3, convert-models, *arguments],
    capture_output=True, text=True, env=env) returns."""
    arguments = [str(argument) for argument in arguments]
    environment = dict(os.environ if env is None else env)
    with tempfile.TemporaryDirectory(prefix="convert-models-run-") as folder:
        output, error = Path(folder) / "stdout", Path(folder) / "stderr"
        run = _CONTEXT.Process(target=_execute, args=(arguments, environment, str(output), str(error)))
        run.start()
        run.join()
        return subprocess.CompletedProcess([sys.executable, str(CONVERT), *arguments], run.exitcode,
                                           _text(output), _text(error))


def _text(path):
    return path.read_text() if path.exists() else ""


def _execute(arguments, environment, output, error):
    """In the forked run: the script as the program, then its exit status."""
    os.environ.clear()
    os.environ.update(environment)
    sys.dont_write_bytecode = bool(environment.get("PYTHONDONTWRITEBYTECODE"))
    for stream, path in ((sys.stdout, output), (sys.stderr, error)):
        stream.flush()
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.dup2(descriptor, stream.fileno())
        os.close(descriptor)
    sys.argv = [str(CONVERT), *arguments]
    try:
        runpy.run_path(str(CONVERT), run_name="__main__")
        status = 0
    except SystemExit as exit:
        status = _exit_status(exit.code)
    except BaseException:
        traceback.print_exc()
        status = 1
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)


def _exit_status(code):
    """The status sys.exit(code) gives a program."""
    if code is None:
        return 0
    if isinstance(code, int):
        return code & 0xFF
    print(code, file=sys.stderr)
    return 1
