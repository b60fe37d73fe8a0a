"""Reading an ONNX file (with its external weights) for translation."""
import math
import warnings
from pathlib import Path

import onnx
from onnx import AttributeProto, TensorProto
from onnx.external_data_helper import load_external_data_for_model
from onnx.mapping import TENSOR_TYPE_TO_NP_TYPE

from .errors import ConversionError


def load_onnx(path):
    """The model at `path`, external data (e.g. "encoder.weights") read from
    its folder. Raises ConversionError naming the file that is missing,
    unreadable, empty or cut short."""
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
    return model


def load_weights(path, model):
    stored = [(tensor, external_location(tensor)) for tensor in graph_tensors(model.graph)
              if tensor.data_location == TensorProto.EXTERNAL]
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
    size = element_size(tensor.data_type)
    if size is None:
        return
    expected = math.prod(tensor.dims) * size
    if len(tensor.raw_data) != expected:
        raise ConversionError(f"cannot read {path}: its weights file {location} gives {len(tensor.raw_data)} bytes "
                              f"for {tensor.name}, which needs {expected} (is the file cut short?)")


def element_size(data_type):
    """Bytes per element of raw data; None for strings and unknown types."""
    if data_type == TensorProto.BFLOAT16:  # which onnx maps to numpy's float32
        return 2
    element = TENSOR_TYPE_TO_NP_TYPE.get(data_type)
    return None if element is None or data_type == TensorProto.STRING else element.itemsize


def external_location(tensor):
    return next((entry.value for entry in tensor.external_data if entry.key == "location"), "?")


def graph_tensors(graph):
    """Every tensor of the graph: initializers and node attributes, branches
    and loop bodies included."""
    yield from graph.initializer
    for sparse in graph.sparse_initializer:
        yield sparse.values
        yield sparse.indices
    for node in graph.node:
        for attribute in node.attribute:
            if attribute.type == AttributeProto.TENSOR:
                yield attribute.t
            yield from attribute.tensors
            if attribute.type == AttributeProto.GRAPH:
                yield from graph_tensors(attribute.g)
            for branch in attribute.graphs:
                yield from graph_tensors(branch)
