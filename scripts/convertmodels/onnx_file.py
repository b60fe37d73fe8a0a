"""Reading an ONNX file (with its external weights) for translation."""
import warnings
from pathlib import Path

import onnx

from .errors import ConversionError
from .external_weights import load_external_weights
from .onnx_tensors import check_inline_data, graph_tensors


def load_onnx(path):
    """The model at `path`, external data (e.g. "encoder.weights") read from
    its folder and every tensor's data checked against its dims. Raises
    ConversionError naming the file that is missing, unreadable, empty, cut
    short or outside the model's folder, or the tensor that does not fit."""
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
    load_external_weights(path, model)
    for tensor in graph_tensors(model.graph):
        check_inline_data(path, tensor)
    return model
