"""Ctrl-C, SIGTERM and SIGHUP as an Interrupted exception, which the tree
writer cleans up after like any other failure, and sections that such a
signal must not stop halfway.

Blocking the signals (pthread_sigmask) would not do: it holds them for the
calling thread only, and torch's worker threads would still take them. The
Python-level handler always runs on the main thread, so it is the handler
that defers them.

The signal is also remembered: raised while torch's C++ code calls back into
Python, its exception comes out as a RuntimeError, which a caller may take
for a failure or swallow."""
import signal
from contextlib import contextmanager

from .errors import Interrupted

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

_holds = 0
_received = None


def handle_interruptions():
    for number in SIGNALS:
        signal.signal(number, _interrupt)


def ignore_interruptions():
    """For the rest of the process, once the work is done or undone: at exit
    Python would put back the default action of a signal it handled, and a
    late one would kill a run that has already finished."""
    for number in SIGNALS:
        signal.signal(number, signal.SIG_IGN)


def _interrupt(number, frame):
    global _received
    _received = _received or number
    if not _holds:
        raise Interrupted(number)


def received():
    """The number of the first interrupting signal, or None."""
    return _received


def check():
    """Raises Interrupted if a signal came, whatever became of its exception."""
    if _received is not None:
        raise Interrupted(_received)


@contextmanager
def held():
    """Defers an interruption until the block ends, then raises it. Without
    handle_interruptions() (a test calling the writer itself) it does
    nothing."""
    global _holds
    _holds += 1
    try:
        yield
    finally:
        _holds -= 1
        if not _holds:
            check()
