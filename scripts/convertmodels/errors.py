class ConversionError(Exception):
    """A model cannot be converted; the message is for the user as it is."""
