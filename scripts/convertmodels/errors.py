class ConversionError(Exception):
    """A model cannot be converted; the message is for the user as it is."""


class TargetRefused(ConversionError):
    """The target is not the converter's to replace (the user's own files, a
    plain file, a source); nothing was touched."""


class Interrupted(KeyboardInterrupt):
    """Ctrl-C, SIGTERM or SIGHUP stopped the run. A KeyboardInterrupt, so
    that no `except Exception` swallows it while every clean-up still runs."""

    def __init__(self, signal_number):
        super().__init__(signal_number)
        self.signal_number = signal_number
