"""Reads the weights an ONNX file keeps outside itself (e.g. "encoder.weights")
from its own folder and nowhere else.

onnx's own loader strips only a leading "/" or "." from a location, so a
model from an unpacked archive could name "sub/../../secret" or a link out
of its folder and have the user's file copied into the written model. Every
location is resolved, links followed, before any of them is read, and a read
takes no more than the file holds and the tensor's dims need."""
import os
import re
import stat
from pathlib import Path
from typing import NamedTuple, Optional

from onnx import TensorProto

from .errors import ConversionError
from .onnx_tensors import byte_size, check_dims, graph_tensors


class Place(NamedTuple):
    """Where one tensor's bytes are: the location as the model gives it, the
    file it resolves to, and the span ("offset", "length"; None when absent)."""
    location: str
    file: Path
    offset: Optional[int]
    length: Optional[int]


def load_external_weights(path, model):
    """Reads into `model` every tensor that the ONNX file at `path` keeps
    outside itself. Raises ConversionError naming the file that lies outside
    the model's folder, is missing, unreadable or cut short."""
    folder = Path(os.path.realpath(path.parent))
    stored = [tensor for tensor in graph_tensors(model.graph) if tensor.data_location == TensorProto.EXTERNAL]
    places = [(tensor, place_of(path, folder, tensor)) for tensor in stored]
    files = {}
    try:
        for tensor, place in places:
            read_into(path, tensor, place, files)
    finally:
        for file in files.values():
            file.close()


def place_of(path, folder, tensor):
    entries = {entry.key: entry.value for entry in tensor.external_data}
    location = entries.get("location", "")
    if not location or "\0" in location:
        raise ConversionError(f"cannot read {path}: it names no weights file for {tensor.name} ({location!r})")
    file = Path(os.path.realpath(folder / location))
    if not file.is_relative_to(folder):
        raise ConversionError(f"cannot read {path}: its weights file {location} lies outside the model's folder "
                              f"{folder}")
    check_dims(path, tensor)
    return Place(location, file, span_value(path, tensor, entries, "offset"),
                 span_value(path, tensor, entries, "length"))


def span_value(path, tensor, entries, key):
    """The tensor's "offset" or "length" as a count of bytes; None when absent."""
    text = entries.get(key)
    if text is None:
        return None
    if not re.fullmatch("[0-9]+", text):
        raise ConversionError(f"cannot read {path}: the {key} of {tensor.name}'s weights is {text!r}, "
                              "not a count of bytes")
    return int(text)


def read_into(path, tensor, place, files):
    """Makes `tensor` hold its bytes from `place`, read from the file opened
    once in `files`."""
    if place.file not in files:
        files[place.file] = open_weights(path, place)
    file = files[place.file]
    offset, length = span(path, tensor, place, os.fstat(file.fileno()).st_size)
    file.seek(offset)
    data = file.read(length)
    if len(data) != length:
        raise ConversionError(f"cannot read {path}: its weights file {place.location} changed while it was read")
    tensor.raw_data = data
    tensor.data_location = TensorProto.DEFAULT
    del tensor.external_data[:]


def span(path, tensor, place, size):
    """(offset, length) of the tensor's bytes in a file of `size` bytes,
    checked against its dims before anything is read."""
    offset = place.offset or 0
    available = max(size - offset, 0)
    needed = byte_size(tensor)
    if place.length is not None and needed is not None and place.length != needed:
        raise ConversionError(f"cannot read {path}: its weights file {place.location} records {place.length} bytes "
                              f"for {tensor.name}, which needs {needed}")
    if needed is None:  # strings, whose size only the file tells
        needed = available if place.length is None else place.length
    # Without a length the tensor takes the rest of the file, which must fit it exactly.
    if available < needed or (place.length is None and available != needed):
        hint = " (is the file cut short?)" if available < needed else ""
        raise ConversionError(f"cannot read {path}: its weights file {place.location} gives {available} bytes for "
                              f"{tensor.name}, which needs {needed}{hint}")
    return offset, needed


def open_weights(path, place):
    try:
        # Without blocking: a named pipe in the folder would otherwise wait forever.
        descriptor = os.open(place.file, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError as error:
        raise ConversionError(f"cannot read {path}: its weights file {place.location} is missing") from error
    except OSError as error:
        raise ConversionError(f"cannot read {path}: its weights file {place.location} cannot be read "
                              f"({error.strerror})") from error
    if not stat.S_ISREG(os.fstat(descriptor).st_mode):
        os.close(descriptor)
        raise ConversionError(f"cannot read {path}: its weights file {place.location} is not a plain file")
    return os.fdopen(descriptor, "rb")
