"""Ctrl-C, SIGTERM and SIGHUP as an Interrupted exception, which the tree
writer cleans up after like any other failure, and sections that such a
signal must not stop halfway.

Blocking the signals (pthread_sigmask) would not do: it holds them for the
calling thread only, and torch's worker threads would still take them. The
Python-level handler always runs on the main thread, so it is the handler
that defers them."""
import signal
from contextlib import contextmanager

from .errors import Interrupted

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

_holds = 0
_pending = None


def handle_interruptions():
    for number in SIGNALS:
        signal.signal(number, _interrupt)


def _interrupt(number, frame):
    global _pending
    if _holds:
        _pending = _pending or number
        return
    raise Interrupted(number)


@contextmanager
def held():
    """Defers an interruption until the block ends, then raises it. Without
    handle_interruptions() (a test calling the writer itself) it does
    nothing."""
    global _holds, _pending
    _holds += 1
    try:
        yield
    finally:
        _holds -= 1
        if not _holds and _pending is not None:
            number, _pending = _pending, None
            raise Interrupted(number)
