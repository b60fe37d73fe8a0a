"""Reading an ONNX file (with its external weights) for translation."""
import warnings
from pathlib import Path

import onnx
from onnx import TensorProto
from onnx.external_data_helper import load_external_data_for_model

from .errors import ConversionError
from .onnx_tensors import byte_size, check_dims, check_inline_data, graph_tensors


def load_onnx(path):
    """The model at `path`, external data (e.g. "encoder.weights") read from
    its folder and every tensor's data checked against its dims. Raises
    ConversionError naming the file that is missing, unreadable, empty or cut
    short, or the tensor that does not fit."""
    path = Path(path)
    if not path.is_file():
        raise ConversionError(f"cannot read {path}: no such file")
    try:
        with warnings.catch_warnings():  # protobuf's own word on a damaged file, which the error repeats
            warnings.simplefilter("ignore")
            model = onnx.load(str(path), load_external_data=False)
    except OSError as error:
        raise ConversionError(f"cannot read {path}: {error.strerror or error}") from error
    except Exception as error:
        raise ConversionError(f"cannot read {path}: not an ONNX model ({error})") from error
    # An empty file parses as a model without a graph.
    if not model.graph.node or not model.graph.output:
        raise ConversionError(f"cannot read {path}: it holds no graph to convert (no nodes or no outputs)")
    load_weights(path, model)
    for tensor in graph_tensors(model.graph):
        check_inline_data(path, tensor)
    return model


def load_weights(path, model):
    stored = [(tensor, external_location(tensor)) for tensor in graph_tensors(model.graph)
              if tensor.data_location == TensorProto.EXTERNAL]
    for tensor, _ in stored:
        check_dims(path, tensor)
    try:
        load_external_data_for_model(model, str(path.parent))
    except FileNotFoundError as error:
        raise ConversionError(f"cannot read {path}: its weights file {error.filename or error} is missing") from error
    except Exception as error:
        raise ConversionError(f"cannot read {path}: its weights cannot be read ({error})") from error
    for tensor, location in stored:
        check_size(path, tensor, location)


def check_size(path, tensor, location):
    # onnx reads what the file holds, however short; a cut file would only
    # show later as a shape that does not fit.
    expected = byte_size(tensor)
    if expected is not None and len(tensor.raw_data) != expected:
        raise ConversionError(f"cannot read {path}: its weights file {location} gives {len(tensor.raw_data)} bytes "
                              f"for {tensor.name}, which needs {expected} (is the file cut short?)")


def external_location(tensor):
    return next((entry.value for entry in tensor.external_data if entry.key == "location"), "?")
