"""Reading an ONNX file (with its external weights) for translation."""
from pathlib import Path

import onnx

from .errors import ConversionError


def load_onnx(path):
    """The model at `path`, external data (e.g. "encoder.weights") read from
    its folder. Raises ConversionError naming the file that is missing or
    unreadable."""
    path = Path(path)
    if not path.is_file():
        raise ConversionError(f"cannot read {path}: no such file")
    try:
        return onnx.load(str(path))
    except FileNotFoundError as error:
        raise ConversionError(f"cannot read {path}: its weights file {error.filename or error} is missing") from error
    except Exception as error:
        raise ConversionError(f"cannot read {path}: not an ONNX model ({error})") from error
