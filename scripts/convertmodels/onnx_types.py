"""How ONNX value types map onto TorchScript's."""
import onnx

from .errors import ConversionError

TORCH_TYPES = {
    onnx.TensorProto.FLOAT: "torch.float32", onnx.TensorProto.DOUBLE: "torch.float64",
    onnx.TensorProto.FLOAT16: "torch.float16", onnx.TensorProto.BFLOAT16: "torch.bfloat16",
    onnx.TensorProto.INT64: "torch.int64", onnx.TensorProto.INT32: "torch.int32",
    onnx.TensorProto.INT16: "torch.int16", onnx.TensorProto.INT8: "torch.int8",
    onnx.TensorProto.UINT8: "torch.uint8", onnx.TensorProto.BOOL: "torch.bool",
}


def torch_type(elem_type, where):
    if elem_type not in TORCH_TYPES:
        raise ConversionError(f"unsupported tensor type {onnx.TensorProto.DataType.Name(elem_type)} at {where}")
    return TORCH_TYPES[elem_type]


def value_kind(type_proto, where):
    """'T' for a tensor, 'L' for a sequence of tensors."""
    which = type_proto.WhichOneof("value")
    if which == "sequence_type":
        return "L"
    if which in ("tensor_type", None):
        return "T"
    raise ConversionError(f"unsupported value type {which} at {where}")
