"""One emitter per ONNX operator the translator claims. Each writes the
statements for one node through the GraphTranslator `t`; the few attribute
values it cannot honour are refused up front by check_node."""
import numpy as np
import onnx
import onnx.helper
import onnx.numpy_helper
import torch

from . import runtime
from .errors import ConversionError
from .onnx_types import torch_type, value_kind

EMITTERS = {}
_REFUSALS = {}


def emitter(*names):
    def register(function):
        for name in names:
            EMITTERS[name] = function
        return function
    return register


def refuse(name, reason, test):
    """`test(attributes, inputs, opset)` is true for a node the emitter
    cannot translate faithfully."""
    _REFUSALS.setdefault(name, []).append((reason, test))


def attributes(node):
    values = {}
    for a in node.attribute:
        v = onnx.helper.get_attribute_value(a)
        values[a.name] = v.decode() if isinstance(v, bytes) else v
    return values


def check_node(node, label, opset):
    found = attributes(node)
    inputs = list(node.input)
    for reason, test in _REFUSALS.get(node.op_type, []):
        if test(found, inputs, opset):
            raise ConversionError(f"unsupported operator {node.op_type} at node {label} ({reason})")


def given(inputs, index):
    return len(inputs) > index and inputs[index] != ""


def assign(t, node, expression, index=0):
    t.line(f"{t.define(node.output[index])} = {expression}")


def args(t, node):
    return [t.value(n) for n in node.input]


# --- element-wise ---

UNARY = {
    "Abs": "torch.abs({})", "Neg": "torch.neg({})", "Sqrt": "torch.sqrt({})", "Exp": "torch.exp({})",
    "Log": "torch.log({})", "Reciprocal": "torch.reciprocal({})", "Sin": "torch.sin({})",
    "Cos": "torch.cos({})", "Tan": "torch.tan({})", "Atan": "torch.atan({})", "Tanh": "torch.tanh({})",
    "Sigmoid": "torch.sigmoid({})", "Relu": "torch.relu({})", "Erf": "torch.erf({})",
    "Floor": "torch.floor({})", "Ceil": "torch.ceil({})", "Round": "torch.round({})",
    "Sign": "torch.sign({})", "Not": "torch.logical_not({})", "Identity": "{}",
    "Softplus": "torch.log1p(torch.exp({}))",
}
BINARY = {
    "Add": "{} + {}", "Sub": "{} - {}", "Mul": "{} * {}", "Div": "rt.div({}, {})", "Pow": "rt.pow({}, {})",
    "Equal": "torch.eq({}, {})", "Greater": "torch.gt({}, {})", "GreaterOrEqual": "torch.ge({}, {})",
    "Less": "torch.lt({}, {})", "LessOrEqual": "torch.le({}, {})", "And": "torch.logical_and({}, {})",
    "Or": "torch.logical_or({}, {})", "Xor": "torch.logical_xor({}, {})",
}


@emitter(*UNARY)
def unary(t, node):
    if node.op_type == "Identity" and t.kinds.get(node.input[0]) == "L":
        t.line(f"{t.define(node.output[0], 'L')} = {t.value(node.input[0])}")
        return
    if node.op_type == "Sigmoid" and emit_silu(t, node):
        return
    assign(t, node, UNARY[node.op_type].format(t.value(node.input[0])))


def emit_silu(t, sigmoid):
    """x * sigmoid(x) as one pass over x instead of two, when nothing else
    reads the sigmoid."""
    x = sigmoid.input[0]
    mul = t.sole_consumer(sigmoid.output[0])
    if mul is None or mul.op_type != "Mul" or sorted(mul.input) != sorted([x, sigmoid.output[0]]):
        return False
    t.absorb(mul)
    assign(t, mul, f"torch.nn.functional.silu({t.value(x)})")
    return True


@emitter(*BINARY)
def binary(t, node):
    assign(t, node, BINARY[node.op_type].format(*args(t, node)))


# Operators that are one call over their inputs followed by some attributes
# (name, default; None for a required one).
CALLS = {
    "Mod": ("rt.mod", [("fmod", 0)]),
    "LeakyRelu": ("torch.nn.functional.leaky_relu", [("alpha", 0.01)]),
    "Where": ("torch.where", []),
    "Range": ("rt.arange", []),
    "Flatten": ("rt.flatten", [("axis", 1)]),
    "Gather": ("rt.gather", [("axis", 0)]),
    "GatherElements": ("rt.gather_elements", [("axis", 0)]),
    "GatherND": ("rt.gather_nd", [("batch_dims", 0)]),
    "ScatterND": ("rt.scatter_nd", [("reduction", "none")]),
    "ScatterElements": ("rt.scatter_elements", [("axis", 0), ("reduction", "none")]),
    "SequenceAt": ("rt.sequence_at", []),
    "ConcatFromSequence": ("rt.concat_from_sequence", [("axis", None), ("new_axis", 0)]),
}


@emitter(*CALLS)
def call(t, node):
    function, names = CALLS[node.op_type]
    a = attributes(node)
    values = [repr(a[n] if d is None else a.get(n, d)) for n, d in names]
    assign(t, node, f"{function}({', '.join(args(t, node) + values)})")


@emitter("Max", "Min", "Sum")
def variadic(t, node):
    assign(t, node, f"rt.fold([{', '.join(args(t, node))}], {node.op_type!r})")


@emitter("Clip")
def clip(t, node):
    a = attributes(node)
    x = t.value(node.input[0])
    if t.opset < 11:
        low, high = a.get("min", -3.4028234663852886e38), a.get("max", 3.4028234663852886e38)
        assign(t, node, f"torch.clamp({x}, {low!r}, {high!r})")
        return
    inputs = list(node.input) + ["", ""]
    assign(t, node, f"rt.clip({x}, {t.optional(inputs[1])}, {t.optional(inputs[2])})")


@emitter("Cast")
def cast(t, node):
    assign(t, node, f"{t.value(node.input[0])}.to({torch_type(attributes(node)['to'], node.name)})")


refuse("Cast", "to or from strings", lambda a, i, o: a.get("to") == onnx.TensorProto.STRING)


@emitter("Dropout")
def dropout(t, node):
    assign(t, node, t.value(node.input[0]))
    if len(node.output) > 1 and node.output[1]:
        assign(t, node, f"torch.ones_like({t.value(node.input[0])}, dtype=torch.bool)", 1)


refuse("Dropout", "training mode", lambda a, i, o: given(i, 2))


@emitter("RandomNormalLike", "RandomUniformLike")
def random_like(t, node):
    a = attributes(node)
    x = t.value(node.input[0])
    dtype = torch_type(a["dtype"], node.name) if "dtype" in a else f"{x}.dtype"
    if node.op_type == "RandomNormalLike":
        expression = f"torch.randn({x}.shape, dtype={dtype}) * {a.get('scale', 1.0)!r} + {a.get('mean', 0.0)!r}"
    else:
        low, high = a.get("low", 0.0), a.get("high", 1.0)
        expression = f"torch.rand({x}.shape, dtype={dtype}) * {high - low!r} + {low!r}"
    assign(t, node, expression)


# --- constants and shapes ---

@emitter("Constant")
def constant(t, node):
    a = attributes(node)
    if "value" in a:
        value = onnx.numpy_helper.to_array(a["value"])
    elif "value_float" in a:
        value = np.array(a["value_float"], dtype=np.float32)
    elif "value_floats" in a:
        value = np.array(a["value_floats"], dtype=np.float32)
    elif "value_int" in a:
        value = np.array(a["value_int"], dtype=np.int64)
    else:
        value = np.array(a["value_ints"], dtype=np.int64)
    t.add_constant(node.output[0], value)


refuse("Constant", "sparse or string value",
       lambda a, i, o: not ({"value", "value_float", "value_floats", "value_int", "value_ints"} & a.keys())
       or ("value" in a and a["value"].data_type == onnx.TensorProto.STRING))


@emitter("ConstantOfShape")
def constant_of_shape(t, node):
    a = attributes(node)
    value = onnx.numpy_helper.to_array(a["value"]) if "value" in a else np.zeros([1], np.float32)
    holder = f"{node.output[0]}:value"
    t.add_constant(holder, value)
    assign(t, node, f"rt.constant_of_shape({t.int_list(node.input[0])}, {t.value(holder)})")


@emitter("Shape")
def shape(t, node):
    a = attributes(node)
    assign(t, node, f"rt.shape_of({t.value(node.input[0])}, {a.get('start', 0)}, {a.get('end')})")


@emitter("Size")
def size(t, node):
    assign(t, node, f"torch.tensor({t.value(node.input[0])}.numel(), dtype=torch.int64)")


# --- reshaping and indexing ---

def axes_input_or_attribute(t, node, index):
    a = attributes(node)
    if "axes" in a:
        return repr(list(a["axes"]))
    return t.int_list(node.input[index]) if given(node.input, index) else "None"


@emitter("Unsqueeze", "Squeeze")
def squeeze(t, node):
    helper = f"rt.{node.op_type.lower()}"
    assign(t, node, f"{helper}({t.value(node.input[0])}, {axes_input_or_attribute(t, node, 1)})")


@emitter("Reshape")
def reshape(t, node):
    allowzero = attributes(node).get("allowzero", 0)
    assign(t, node, f"rt.reshape({t.value(node.input[0])}, {t.int_list(node.input[1])}, {allowzero})")


@emitter("Transpose")
def transpose(t, node):
    perm = attributes(node).get("perm")
    x = t.value(node.input[0])
    assign(t, node, f"{x}.permute({list(perm)!r})" if perm is not None else f"{x}.permute(list(range({x}.dim() - 1, -1, -1)))")


@emitter("Concat")
def concat(t, node):
    assign(t, node, f"torch.cat([{', '.join(args(t, node))}], {attributes(node)['axis']})")


@emitter("Slice")
def slice_(t, node):
    x = t.value(node.input[0])
    a = attributes(node)
    if t.opset < 10:
        axes = repr(list(a["axes"])) if "axes" in a else "None"
        assign(t, node, f"rt.slice({x}, {list(a['starts'])!r}, {list(a['ends'])!r}, {axes}, None)")
        return
    axes = t.int_list(node.input[3]) if given(node.input, 3) else "None"
    steps = t.int_list(node.input[4]) if given(node.input, 4) else "None"
    assign(t, node, f"rt.slice({x}, {t.int_list(node.input[1])}, {t.int_list(node.input[2])}, {axes}, {steps})")


@emitter("Split")
def split(t, node):
    a = attributes(node)
    if "split" in a:
        sizes = repr(list(a["split"]))
    else:
        sizes = t.int_list(node.input[1]) if given(node.input, 1) else "None"
    parts = f"rt.split({t.value(node.input[0])}, {a.get('axis', 0)}, {sizes}, {len(node.output)})"
    names = [t.define(o) if o else "_" for o in node.output]
    t.line(f"{', '.join(names)}, = {parts}")


@emitter("Expand")
def expand(t, node):
    assign(t, node, f"rt.expand({t.value(node.input[0])}, {t.int_list(node.input[1])})")


@emitter("Tile")
def tile(t, node):
    assign(t, node, f"{t.value(node.input[0])}.repeat({t.int_list(node.input[1])})")


@emitter("Pad")
def pad(t, node):
    a = attributes(node)
    x = t.value(node.input[0])
    mode = a.get("mode", "constant")
    if t.opset < 11:
        t.add_constant(f"{node.output[0]}:value", np.array(a.get("value", 0.0), np.float32))
        pads, value, axes = repr(list(a["pads"])), t.value(f"{node.output[0]}:value"), "None"
    else:
        pads = t.int_list(node.input[1])
        value = t.optional(node.input[2] if given(node.input, 2) else "")
        axes = t.int_list(node.input[3]) if given(node.input, 3) else "None"
    assign(t, node, f"rt.pad({x}, {pads}, {mode!r}, {value}, {axes})")


refuse("Pad", "wrap mode", lambda a, i, o: a.get("mode") == "wrap")


@emitter("NonZero")
def nonzero(t, node):
    assign(t, node, f"torch.nonzero({t.value(node.input[0])}).t()")


@emitter("CumSum")
def cumsum(t, node):
    a = attributes(node)
    x, axis = args(t, node)
    assign(t, node, f"rt.cumsum({x}, int({axis}), {a.get('exclusive', 0)}, {a.get('reverse', 0)})")


@emitter("Einsum")
def einsum(t, node):
    assign(t, node, f"torch.einsum({attributes(node)['equation']!r}, [{', '.join(args(t, node))}])")


# --- reductions ---

REDUCTIONS = {"ReduceSum": "sum", "ReduceMean": "mean", "ReduceMax": "max", "ReduceMin": "min",
              "ReduceProd": "prod", "ReduceSumSquare": "sumsquare", "ReduceL2": "l2"}


@emitter(*REDUCTIONS)
def reduce(t, node):
    a = attributes(node)
    axes = axes_input_or_attribute(t, node, 1)
    assign(t, node, f"rt.reduce({t.value(node.input[0])}, {REDUCTIONS[node.op_type]!r}, {axes}, "
                    f"{a.get('keepdims', 1)}, {a.get('noop_with_empty_axes', 0)})")


@emitter("ArgMax", "ArgMin")
def argextreme(t, node):
    a = attributes(node)
    assign(t, node, f"rt.argextreme({t.value(node.input[0])}, {a.get('axis', 0)}, {a.get('keepdims', 1)}, "
                    f"{a.get('select_last_index', 0)}, {node.op_type == 'ArgMax'})")


@emitter("TopK")
def topk(t, node):
    a = attributes(node)
    k = t.int_list(node.input[1]) if t.opset >= 10 else repr([a["k"]])
    values, indices = t.define(node.output[0]), t.define(node.output[1])
    t.line(f"{values}, {indices} = rt.topk({t.value(node.input[0])}, {k}[0], {a.get('axis', -1)}, "
           f"{a.get('largest', 1)}, {a.get('sorted', 1)})")


@emitter("Softmax", "LogSoftmax")
def softmax(t, node):
    axis = attributes(node).get("axis", -1 if t.opset >= 13 else 1)
    assign(t, node, f"rt.softmax({t.value(node.input[0])}, {axis}, {t.opset}, {node.op_type == 'LogSoftmax'})")


# --- linear algebra and convolutions ---

@emitter("MatMul")
def matmul(t, node):
    a, b = node.input
    weight = t.constant(b)
    if weight is not None and weight.ndim == 2 and weight.dtype == np.float32:
        # A Linear layer, so that dynamic int8 quantisation can take it, with
        # the bias added after it folded in: the product starts from it.
        add, bias = bias_after(t, node.output[0], weight.shape[1])
        if add is not None:
            t.absorb(add)
            assign(t, add, f"{t.add_linear(weight.T, bias)}({t.value(a)})")
            return
        assign(t, node, f"{t.add_linear(weight.T)}({t.value(a)})")
        return
    assign(t, node, f"torch.matmul({t.value(a)}, {t.value(b)})")


def bias_after(t, product, size):
    """The Add node that alone reads `product` and adds a constant vector of
    `size` to it, with that vector; (None, None) when there is none."""
    add = t.sole_consumer(product)
    if add is None or add.op_type != "Add" or product not in add.input:
        return None, None
    bias = t.constant(add.input[1] if add.input[0] == product else add.input[0])
    if bias is None or bias.dtype != np.float32 or bias.shape != (size,):
        return None, None
    return add, bias


@emitter("Gemm")
def gemm(t, node):
    a = attributes(node)
    inputs = list(node.input) + [""]
    weight = t.constant(inputs[1])
    alpha, beta = a.get("alpha", 1.0), a.get("beta", 1.0)
    if weight is not None and weight.dtype == np.float32 and a.get("transA", 0) == 0:
        weight = weight if a.get("transB", 0) == 1 else weight.T
        product = f"{t.add_linear(weight * np.float32(alpha))}({t.value(inputs[0])})"
        bias = f" + {t.value(inputs[2])} * {beta!r}" if inputs[2] else ""
        assign(t, node, product + bias)
        return
    assign(t, node, f"rt.gemm({t.value(inputs[0])}, {t.value(inputs[1])}, {t.optional(inputs[2])}, "
                    f"{alpha!r}, {beta!r}, {a.get('transA', 0)}, {a.get('transB', 0)})")


def conv_attributes(a):
    return (f"{list(a.get('strides', []))!r}, {list(a.get('pads', []))!r}, {list(a.get('dilations', []))!r}, "
            f"{a.get('group', 1)}, {a.get('auto_pad', 'NOTSET')!r}")


@emitter("Conv")
def conv(t, node):
    inputs = list(node.input) + [""]
    assign(t, node, f"rt.conv({t.value(inputs[0])}, {t.value(inputs[1])}, {t.optional(inputs[2])}, "
                    f"{conv_attributes(attributes(node))})")


@emitter("ConvTranspose")
def conv_transpose(t, node):
    a = attributes(node)
    inputs = list(node.input) + [""]
    assign(t, node, f"rt.conv_transpose({t.value(inputs[0])}, {t.value(inputs[1])}, {t.optional(inputs[2])}, "
                    f"{conv_attributes(a)}, {list(a.get('output_padding', []))!r}, "
                    f"{list(a.get('output_shape', []))!r})")


@emitter("BatchNormalization")
def batch_norm(t, node):
    x, scale, bias, mean, var = args(t, node)[:5]
    eps = attributes(node).get("epsilon", 1e-5)
    assign(t, node, f"torch.nn.functional.batch_norm({x}, {mean}, {var}, {scale}, {bias}, False, 0.0, {eps!r})")


refuse("BatchNormalization", "training mode",
       lambda a, i, o: a.get("training_mode", 0) == 1)


@emitter("InstanceNormalization")
def instance_norm(t, node):
    x, scale, bias = args(t, node)
    eps = attributes(node).get("epsilon", 1e-5)
    assign(t, node, f"torch.nn.functional.instance_norm({x}, None, None, {scale}, {bias}, True, 0.0, {eps!r})")


@emitter("LayerNormalization")
def layer_norm(t, node):
    a = attributes(node)
    inputs = list(node.input) + [""]
    if a.get("axis", -1) == -1 and not any(o and t.consumers.get(o) for o in node.output[1:]):
        # Only the normalised values are read: torch's one-pass layer norm.
        assign(t, node, f"rt.layer_norm_last({t.value(inputs[0])}, {t.value(inputs[1])}, "
                        f"{t.optional(inputs[2])}, {a.get('epsilon', 1e-5)!r})")
        return
    names = [t.define(o) if o else "_" for o in node.output] + ["_", "_"]
    t.line(f"{', '.join(names[:3])} = rt.layer_norm({t.value(inputs[0])}, {t.value(inputs[1])}, "
           f"{t.optional(inputs[2])}, {a.get('axis', -1)}, {a.get('epsilon', 1e-5)!r})")


@emitter("LSTM")
def lstm(t, node):
    a = attributes(node)
    inputs = list(node.input) + [""] * 8
    weights = [t.constant(n) for n in inputs[1:4]]
    if all(w is not None for w in weights[:2]) and (weights[2] is not None or not inputs[3]):
        # Reordered once here rather than on every call.
        reordered = []
        for name, w in zip(inputs[1:4], weights):
            if name:
                key = f"{name}:torch-order"
                if key not in t.names:
                    t.add_constant(key, runtime.onnx_gates_to_torch(torch.from_numpy(w.copy())).numpy())
                reordered.append(t.value(key))
            else:
                reordered.append("None")
    else:
        reordered = [f"rt.onnx_gates_to_torch({t.value(n)})" if n else "None" for n in inputs[1:4]]
    names = [t.define(o) if o else "_" for o in node.output] + ["_", "_", "_"]
    t.line(f"{', '.join(names[:3])} = rt.lstm({t.value(inputs[0])}, {', '.join(reordered)}, "
           f"{t.optional(inputs[5])}, {t.optional(inputs[6])}, {a.get('direction', 'forward')!r}, "
           f"{a.get('layout', 0)})")


refuse("LSTM", "sequence lengths", lambda a, i, o: given(i, 4))
refuse("LSTM", "peepholes", lambda a, i, o: given(i, 7))
refuse("LSTM", "clip or coupled input and forget gates", lambda a, i, o: "clip" in a or a.get("input_forget", 0))
refuse("LSTM", "activations other than the defaults",
       lambda a, i, o: [s.decode() if isinstance(s, bytes) else s for s in a.get("activations", [])]
       not in ([], ["Sigmoid", "Tanh", "Tanh"], ["Sigmoid", "Tanh", "Tanh"] * 2))


@emitter("Resize")
def resize(t, node):
    a = attributes(node)
    inputs = list(node.input) + ["", "", ""]
    if t.opset < 11:
        scales, sizes = t.float_list(inputs[1]), "None"
        coordinates = "asymmetric"
    else:
        scales = t.float_list(inputs[2]) if inputs[2] and not _empty(t, inputs[2]) else "None"
        sizes = t.int_list(inputs[3]) if inputs[3] else "None"
        coordinates = a.get("coordinate_transformation_mode", "half_pixel")
    assign(t, node, f"rt.resize({t.value(inputs[0])}, {scales}, {sizes}, {coordinates!r}, "
                    f"{a.get('mode', 'nearest')!r}, {a.get('nearest_mode', 'round_prefer_floor')!r})")


def _empty(t, name):
    known = t.constant(name)
    return known is not None and known.size == 0


refuse("Resize", "cubic mode", lambda a, i, o: a.get("mode") == "cubic")
refuse("Resize", "tf_crop_and_resize", lambda a, i, o: a.get("coordinate_transformation_mode") == "tf_crop_and_resize")
refuse("Resize", "axes or aspect ratio policy", lambda a, i, o: "axes" in a or "keep_aspect_ratio_policy" in a)
refuse("Resize", "antialiasing", lambda a, i, o: a.get("antialias", 0) == 1)


# --- sequences ---

@emitter("SequenceEmpty")
def sequence_empty(t, node):
    t.line(f"{t.define(node.output[0], 'L')} = torch.jit.annotate(List[Tensor], [])")


@emitter("SequenceConstruct")
def sequence_construct(t, node):
    t.line(f"{t.define(node.output[0], 'L')} = [{', '.join(args(t, node))}]")


@emitter("SequenceInsert")
def sequence_insert(t, node):
    inputs = list(node.input) + [""]
    t.line(f"{t.define(node.output[0], 'L')} = rt.sequence_insert({t.value(inputs[0])}, {t.value(inputs[1])}, "
           f"{t.optional(inputs[2])})")


@emitter("SequenceLength")
def sequence_length(t, node):
    assign(t, node, f"torch.tensor(len({t.value(node.input[0])}), dtype=torch.int64)")


@emitter("SplitToSequence")
def split_to_sequence(t, node):
    a = attributes(node)
    inputs = list(node.input) + [""]
    t.line(f"{t.define(node.output[0], 'L')} = rt.split_to_sequence({t.value(inputs[0])}, "
           f"{t.optional(inputs[1])}, {a.get('axis', 0)}, {a.get('keepdims', 1)})")


# --- control flow ---

def emit_branch(t, graph, targets):
    t.indent += 1
    t.emit_graph(graph)
    for target, output in zip(targets, graph.output):
        t.line(f"{target} = {t.value(output.name)}")
    if not graph.node and not graph.output:
        t.line("pass")
    t.indent -= 1


@emitter("If")
def if_(t, node):
    a = attributes(node)
    then_branch, else_branch = a["then_branch"], a["else_branch"]
    condition = t.value(node.input[0])
    targets = list(node.output)
    idents = [f"if{next(t.serial)}" for _ in targets]
    t.line(f"if bool({condition}):")
    emit_branch(t, then_branch, idents)
    kinds = [t.kinds[o.name] for o in then_branch.output]
    t.line("else:")
    emit_branch(t, else_branch, idents)
    for name, ident, kind in zip(targets, idents, kinds):
        if name:
            t.line(f"{t.define(name, kind)} = {ident}")


@emitter("Loop")
def loop(t, node):
    body = attributes(node)["body"]
    inputs = list(node.input)
    trip = f"int({t.value(inputs[0])})" if inputs[0] else "9223372036854775807"
    keep_going = f"bool({t.value(inputs[1])})" if inputs[1] else "True"
    n = next(t.serial)
    counter, going = f"i{n}", f"go{n}"
    carried_inputs = body.input[2:]
    carried = len(carried_inputs)
    scans = [f"scan{n}_{k}" for k in range(len(body.output) - 1 - carried)]
    t.line(f"{counter} = 0")
    t.line(f"{going} = {keep_going}")
    state = []
    for body_input, initial in zip(carried_inputs, inputs[2:]):
        ident = t.define(body_input.name, value_kind(body_input.type, body_input.name))
        state.append(ident)
        t.line(f"{ident} = {t.value(initial)}")
    for scan in scans:
        t.line(f"{scan} = torch.jit.annotate(List[Tensor], [])")
    t.line(f"while {counter} < {trip} and {going}:")
    t.indent += 1
    t.line(f"{t.define(body.input[0].name)} = torch.tensor({counter}, dtype=torch.int64)")
    if len(body.input) > 1 and body.input[1].name:
        t.line(f"{t.define(body.input[1].name)} = torch.tensor({going})")
    t.emit_graph(body)
    results = [t.value(o.name) for o in body.output]
    t.line(f"{going} = bool({results[0]})")
    if state:
        t.line(f"{', '.join(state)}, = {', '.join(results[1:1 + carried])},")
    for scan, result in zip(scans, results[1 + carried:]):
        t.line(f"{scan}.append({result})")
    t.line(f"{counter} += 1")
    t.indent -= 1
    finals = state + [f"rt.stack_scan({scan})" for scan in scans]
    kinds = [t.kinds[o.name] for o in body.output[1:1 + carried]] + ["T"] * len(scans)
    for name, final, kind in zip(node.output, finals, kinds):
        if name:
            t.line(f"{t.define(name, kind)} = {final}")
