"""The tensors an ONNX graph holds, and how much data each must carry for its
dims: checked before numpy reshapes it, which would fail with a traceback or,
for negative dims, quietly take them for unknown ones."""
import math
import sys

from onnx import AttributeProto, TensorProto
from onnx.mapping import STORAGE_TENSOR_TYPE_TO_FIELD, TENSOR_TYPE_TO_NP_TYPE, TENSOR_TYPE_TO_STORAGE_TENSOR_TYPE

from .errors import ConversionError

COMPLEX = (TensorProto.COMPLEX64, TensorProto.COMPLEX128)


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


# numpy's limit (NPY_MAXDIMS).
MOST_DIMS = 32


def check_dims(path, tensor):
    """Raises ConversionError unless numpy can hold `tensor`: an element type
    ONNX defines and dims an array can take."""
    if tensor.data_type not in TENSOR_TYPE_TO_NP_TYPE:
        raise ConversionError(f"cannot read {path}: tensor {tensor.name} has element type {tensor.data_type}, "
                              "which ONNX does not define")
    if len(tensor.dims) > MOST_DIMS:
        raise ConversionError(f"cannot read {path}: tensor {tensor.name} has {len(tensor.dims)} dims, more than "
                              f"the {MOST_DIMS} an array can have")
    if any(dim < 0 for dim in tensor.dims):
        raise ConversionError(f"cannot read {path}: tensor {tensor.name} has a negative dimension "
                              f"{list(tensor.dims)}")
    # numpy refuses such dims even beside a 0, which leaves no data to
    # compare them with.
    item_size = TENSOR_TYPE_TO_NP_TYPE[tensor.data_type].itemsize
    if math.prod(dim for dim in tensor.dims if dim) * item_size > sys.maxsize:
        raise ConversionError(f"cannot read {path}: tensor {tensor.name} has dims {list(tensor.dims)}, "
                              "more than any array can hold")


def element_size(data_type):
    """Bytes per element of raw data of a type check_dims let through; None
    for strings."""
    if data_type == TensorProto.BFLOAT16:  # which onnx maps to numpy's float32
        return 2
    return None if data_type == TensorProto.STRING else TENSOR_TYPE_TO_NP_TYPE[data_type].itemsize


def byte_size(tensor):
    """The bytes of raw data `tensor`'s dims need; None for strings."""
    size = element_size(tensor.data_type)
    return None if size is None else math.prod(tensor.dims) * size


def check_inline_data(path, tensor):
    """Raises ConversionError unless the data `tensor` holds in the file
    fills its dims exactly."""
    check_dims(path, tensor)
    if tensor.HasField("raw_data") and tensor.data_type != TensorProto.STRING:
        held, needed, unit = len(tensor.raw_data), byte_size(tensor), "bytes"
    else:
        field = typed_field(tensor.data_type)
        per_element = 2 if tensor.data_type in COMPLEX else 1
        held, needed, unit = len(getattr(tensor, field)), math.prod(tensor.dims) * per_element, "values"
    if needed is not None and held != needed:
        raise ConversionError(f"cannot read {path}: tensor {tensor.name} holds {held} {unit}, but its dims "
                              f"{list(tensor.dims)} need {needed}")


def typed_field(data_type):
    """The TensorProto field that holds values of `data_type` when there is
    no raw data."""
    return STORAGE_TENSOR_TYPE_TO_FIELD[TENSOR_TYPE_TO_STORAGE_TENSOR_TYPE[data_type]]
