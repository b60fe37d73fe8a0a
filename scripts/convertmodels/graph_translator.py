"""Writes one ONNX graph as the source of a torch.nn.Module: one statement per
node, initializers as buffers, MatMul by a constant matrix as torch.nn.Linear,
If as `if`, Loop as `while`, sequences as List[Tensor]."""
import itertools
import linecache
import re
import sys
import types

import numpy as np
import onnx
import onnx.numpy_helper
import torch

from . import operators
from . import runtime
from .errors import ConversionError
from .onnx_types import torch_type, value_kind

_module_numbers = itertools.count()


def as_tensor(array):
    # Weights read from a file arrive as read-only views of its bytes, which
    # torch may not share; a copy is made only then.
    return torch.from_numpy(array if array.flags.writeable else array.copy())


def consumers_of(graph, found=None):
    """Value name -> the nodes that read it, in `graph` and every graph
    nested in it; a graph's output counts as a reader (None)."""
    found = {} if found is None else found
    for node in graph.node:
        for name in node.input:
            if name:
                found.setdefault(name, []).append(node)
        for attribute in node.attribute:
            if attribute.type == onnx.AttributeProto.GRAPH:
                consumers_of(attribute.g, found)
    for output in graph.output:
        found.setdefault(output.name, []).append(None)
    return found


def node_label(node, index):
    return node.name or (node.output[0] if node.output else f"#{index}")


def check_supported(graph, opset):
    """Refuses the first node the translator cannot write, before anything is
    produced, naming the operator and the node."""
    for index, node in enumerate(graph.node):
        if node.domain not in ("", "ai.onnx") or node.op_type not in operators.EMITTERS:
            raise ConversionError(f"unsupported operator {node.op_type} at node {node_label(node, index)}")
        operators.check_node(node, node_label(node, index), opset)
        for attribute in node.attribute:
            if attribute.type == onnx.AttributeProto.GRAPH:
                check_supported(attribute.g, opset)


class GraphTranslator:
    """Source and weights of a torch.nn.Module translating `graph`. The
    module's `run` takes the graph's inputs in order and returns its outputs
    as a tuple; its `forward` maps Dict[str, Tensor] to Dict[str, Tensor]."""

    def __init__(self, graph, opset):
        self.graph = graph
        self.opset = opset
        self.lines = []
        self.indent = 2
        self.names = {}          # ONNX value name -> Python expression
        self.kinds = {}          # ONNX value name -> 'T' or 'L'
        self.constants = {}      # ONNX value name -> numpy array
        self.buffers = {}        # attribute name -> numpy array
        self.linears = {}        # attribute name -> weight [out, in]
        self.serial = itertools.count()
        self.sequence_io = False  # a sequence among the graph's inputs or outputs
        self.consumers = consumers_of(graph)
        self.absorbed = set()     # ids of nodes an earlier node's statement already computes

    # --- what the operator emitters use ---

    def line(self, text):
        self.lines.append("    " * self.indent + text)

    def value(self, name):
        if name not in self.names:
            raise ConversionError(f"value {name!r} is used before it is defined")
        return self.names[name]

    def optional(self, name):
        return self.value(name) if name else "None"

    def constant(self, name):
        return self.constants.get(name) if name else None

    def int_list(self, name):
        """A List[int] expression for an integer tensor input: a literal when
        the value is known now (so torch sees plain ints)."""
        return self._list(name, int, "rt.ints")

    def float_list(self, name):
        return self._list(name, float, "rt.floats")

    def _list(self, name, kind, helper):
        known = self.constant(name)
        if known is not None:
            return repr([kind(v) for v in known.reshape(-1)])
        return f"{helper}({self.value(name)})"

    def define(self, name, kind="T"):
        """The Python name that will hold ONNX value `name`."""
        ident = f"v{next(self.serial)}_{re.sub(r'[^0-9A-Za-z_]', '_', name)[:40]}"
        self.names[name] = ident
        self.kinds[name] = kind
        return ident

    def add_constant(self, name, array):
        array = np.asarray(array)
        self.constants[name] = array
        attribute = f"c{len(self.buffers)}"
        self.buffers[attribute] = array
        self.names[name] = f"self.{attribute}"
        self.kinds[name] = "T"

    def add_linear(self, weight, bias=None):
        attribute = f"linear{len(self.linears)}"
        self.linears[attribute] = (as_tensor(np.ascontiguousarray(weight)),
                                   None if bias is None else as_tensor(np.ascontiguousarray(bias)))
        return f"self.{attribute}"

    def sole_consumer(self, name):
        """The one node that reads value `name`, when nothing else (no other
        node, no graph's output) does; else None."""
        readers = self.consumers.get(name, [])
        return readers[0] if len(readers) == 1 else None

    def absorb(self, node):
        """`node` is computed by the statement being written: it writes none."""
        self.absorbed.add(id(node))

    def emit_graph(self, graph):
        """Statements for `graph`'s nodes in the current scope."""
        for initializer in graph.initializer:
            self.add_constant(initializer.name, onnx.numpy_helper.to_array(initializer))
        for node in graph.node:
            if id(node) not in self.absorbed:
                operators.EMITTERS[node.op_type](self, node)

    # --- the module ---

    def source(self, class_name, input_names, output_names):
        graph = self.graph
        inputs = [i for i in graph.input if i.name not in {t.name for t in graph.initializer}]
        params = []
        for i in inputs:
            kind = value_kind(i.type, f"input {i.name}")
            params.append(f"{self.define(i.name, kind)}: {'List[Tensor]' if kind == 'L' else 'Tensor'}")
        self.emit_graph(graph)
        outputs = [self.value(o.name) for o in graph.output]
        kinds = ["List[Tensor]" if self.kinds[o.name] == "L" else "Tensor" for o in graph.output]
        body = self.lines
        text = [
            "import torch", "from torch import Tensor", "from typing import Dict, List, Optional, Tuple",
            "# rt: convertmodels.runtime, set in this module's namespace", "",
            f"class {class_name}(torch.nn.Module):",
            "    @torch.jit.export",
            f"    def run(self, {', '.join(params)}) -> Tuple[{', '.join(kinds)}]:",
            *body,
            f"        return ({', '.join(outputs)},)", "",
            "    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:",
        ]
        self.sequence_io = any(value_kind(i.type, i.name) == "L" for i in inputs) or \
            any(self.kinds[o.name] == "L" for o in graph.output)
        if self.sequence_io:
            text.append('        raise RuntimeError("this graph takes or returns sequences: call run")')
            return "\n".join(text) + "\n"
        args = []
        for i, name in zip(inputs, input_names):
            dtype = torch_type(i.type.tensor_type.elem_type, f"input {i.name}")
            args.append(f"inputs[{name!r}].to({dtype})")
        text.append(f"        out = self.run({', '.join(args)})")
        pairs = [f"{name!r}: out[{n}]" for n, name in enumerate(output_names)]
        text.append(f"        return {{{', '.join(pairs)}}}")
        return "\n".join(text) + "\n"


def graph_opset(model):
    for entry in model.opset_import:
        if entry.domain in ("", "ai.onnx"):
            return entry.version
    return 1


def translate_graph(model, input_names=None, output_names=None):
    """The eager torch.nn.Module for `model`'s main graph. Its forward takes
    and returns Dict[str, Tensor]; keys default to the graph's own input and
    output names, or are given in graph order. Raises ConversionError, before
    writing anything, for an operator or attribute it cannot translate."""
    graph = model.graph
    opset = graph_opset(model)
    check_supported(graph, opset)
    translator = GraphTranslator(graph, opset)
    initializers = {t.name for t in graph.initializer}
    inputs = [i.name for i in graph.input if i.name not in initializers]
    input_names = list(input_names or inputs)
    output_names = list(output_names or [o.name for o in graph.output])
    if len(input_names) != len(inputs) or len(output_names) != len(graph.output):
        raise ConversionError("the graph's inputs or outputs do not match the names given for them")
    class_name = f"TranslatedGraph{next(_module_numbers)}"
    text = translator.source(class_name, input_names, output_names)
    return _instantiate(class_name, text, translator)


def _instantiate(class_name, text, translator):
    # torch.jit.script reads a class's source through linecache, so the
    # generated source is registered there under a file name of its own.
    filename = f"<convertmodels {class_name}>"
    linecache.cache[filename] = (len(text), None, text.splitlines(True), filename)
    holder = types.ModuleType(f"convertmodels_generated_{class_name}")
    holder.__file__ = filename
    holder.rt = runtime
    sys.modules[holder.__name__] = holder
    exec(compile(text, filename, "exec"), holder.__dict__)
    module = getattr(holder, class_name)()
    # Only constants the code reads become buffers: a weight a Linear holds,
    # or a shape written into the code as a literal, is not stored twice.
    used = set(re.findall(r"\bself\.(c\d+)\b", text))
    for name, array in translator.buffers.items():
        if name in used:
            module.register_buffer(name, as_tensor(array))
    for name, (weight, bias) in translator.linears.items():
        linear = torch.nn.Linear(weight.shape[1], weight.shape[0], bias=bias is not None)
        linear.weight = torch.nn.Parameter(weight, requires_grad=False)
        if bias is not None:
            linear.bias = torch.nn.Parameter(bias, requires_grad=False)
        setattr(module, name, linear)
    module.eval()
    module.source = text
    module.sequence_io = translator.sequence_io
    return module
