"""Silero's voice activity model under the engine's 256 ms contract, and
the model folder written from its published ONNX export."""
from typing import Dict

import torch
from torch import Tensor

from .errors import ConversionError
from .graph_translator import translate_graph
from .joint_split import graph_input_names
from .model_folder import MODEL_FOLDER, script, write_compiled_model, write_tree_atomically
from .model_tree import clear_leftovers
from .onnx_file import load_onnx

WINDOW = 512
CONTEXT = 64
WINDOWS = 8
STATE = 128


class SileroAdapter(torch.nn.Module):
    """{"audio_input": [1, 4160] (64 samples of context, then the chunk of
    4096), "hidden_state", "cell_state": [1, 128]} -> {"vad_output": [1, 1],
    "new_hidden_state", "new_cell_state": [1, 128]}, all float32.

    `graph` is the translated stock export, whose forward takes "input"
    [1, 576] (64 samples of context, then a window of 512), "state"
    [2, 1, 128] and "sr" (16000) and gives "output" [1, 1] and "stateN". The
    chunk's eight windows run in order, each with the 64 samples before it
    and the state the previous one left; the contract's hidden and cell
    states are the stock state's two rows.

    A chunk's probability is the highest of its windows': the engine counts a
    chunk as speech when speech is anywhere in it, and moves speech starts
    back from the chunk's first sample and ends forward from its silent
    chunks, so a word in a chunk's first or last 32 ms must lift the whole
    chunk (the last window alone would miss speech that ends early in the
    chunk; a mean would dilute every onset and offset)."""

    window: torch.jit.Final[int]
    context: torch.jit.Final[int]
    windows: torch.jit.Final[int]
    state_size: torch.jit.Final[int]

    def __init__(self, graph):
        super().__init__()
        self.graph = graph
        self.window = WINDOW
        self.context = CONTEXT
        self.windows = WINDOWS
        self.state_size = STATE

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        audio = inputs["audio_input"].to(torch.float32).reshape(1, self.context + self.window * self.windows)
        hidden = inputs["hidden_state"].to(torch.float32).reshape(1, 1, self.state_size)
        cell = inputs["cell_state"].to(torch.float32).reshape(1, 1, self.state_size)
        state = torch.cat([hidden, cell], 0)
        rate = torch.tensor(16000, dtype=torch.int64)
        highest = torch.zeros([1, 1], dtype=torch.float32)
        for k in range(self.windows):
            start = k * self.window
            window = audio[:, start:start + self.context + self.window]
            produced = self.graph({"input": window, "state": state, "sr": rate})
            state = produced["stateN"].to(torch.float32).reshape(2, 1, self.state_size)
            probability = produced["output"].to(torch.float32).reshape(1, 1)
            highest = probability if k == 0 else torch.maximum(highest, probability)
        return {"vad_output": highest, "new_hidden_state": state[0].reshape(1, self.state_size),
                "new_cell_state": state[1].reshape(1, self.state_size)}


STOCK_INPUTS = ["input", "state", "sr"]
STOCK_OUTPUTS = ["output", "stateN"]


def feature(name, shape):
    return {"name": name, "shape": shape, "dataType": "Float32"}


DECLARED_INPUTS = [feature("audio_input", [1, CONTEXT + WINDOW * WINDOWS]), feature("hidden_state", [1, STATE]),
                   feature("cell_state", [1, STATE])]
DECLARED_OUTPUTS = [feature("vad_output", [1, 1]), feature("new_hidden_state", [1, STATE]),
                    feature("new_cell_state", [1, STATE])]


def silero_model(model):
    """The adapter over the translated stock export; refuses an export whose
    inputs or outputs are not the stock model's."""
    inputs = graph_input_names(model.graph)
    outputs = [o.name for o in model.graph.output]
    if inputs != STOCK_INPUTS or outputs != STOCK_OUTPUTS:
        raise ConversionError(f"the model takes {inputs} and gives {outputs}, not Silero's {STOCK_INPUTS} and "
                              f"{STOCK_OUTPUTS}")
    return SileroAdapter(translate_graph(model)).eval()


def write_silero_model(source, target):
    """Writes TARGET (a "<Name>.mlmodelc" folder) from Silero's ONNX export
    (silero_vad_v6.onnx), whole or not at all."""
    clear_leftovers(target)
    scripted = script(silero_model(load_onnx(source)))
    write_tree_atomically(target, lambda folder: write_compiled_model(folder, scripted, DECLARED_INPUTS,
                                                                      DECLARED_OUTPUTS), MODEL_FOLDER, [source])
