"""Writes converted models in the engine's layout: "<Name>.mlmodelc/model.pt"
(a TorchScript module over Dict[str, Tensor]) with optional "inputs.json" and
"outputs.json", always as a whole tree or not at all, and only in place of a
tree the converter wrote."""
import json
import os
import sys
from pathlib import Path

import torch

from .errors import ConversionError
from .model_tree import FILE, check_target, put_in_place, staging_folder

# What write_compiled_model writes: a folder holding anything else is not one
# the converter may replace.
MODEL_FOLDER = {"model.pt": FILE, "inputs.json": FILE, "outputs.json": FILE}


def write_tree_atomically(target, build, layout, sources):
    """Calls `build(folder)` on an empty folder beside `target`, then puts it
    in `target`'s place, durably and, where the file system allows, in one
    step. A target that holds anything `layout` does not name, is or holds
    one of `sources`, or lies inside a source folder, is refused
    (TargetRefused) untouched. When `build` raises, nothing at `target`
    changes and the partial folder is removed."""
    target = Path(os.path.abspath(target))
    check_target(target, layout, sources)
    target.parent.mkdir(parents=True, exist_ok=True)
    with staging_folder(target) as staging:
        build(staging)
        put_in_place(staging, target)


def script(module):
    try:
        return torch.jit.script(module)
    except Exception as error:
        raise ConversionError(f"TorchScript rejected the translated graph: {error}") from error


def quantize_int8(module):
    """The dynamic int8 copy: every Linear (MatMul by a constant matrix)
    takes int8 weights."""
    return torch.quantization.quantize_dynamic(module, {torch.nn.Linear}, dtype=torch.qint8)


def write_compiled_model(folder, scripted, inputs=None, outputs=None):
    """Writes one "<Name>.mlmodelc" folder. `inputs` and `outputs` are lists of
    feature objects as inputs.json and outputs.json hold them (name, shape,
    dataType, ...); None writes no file."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    write_model_file(folder / "model.pt", scripted)
    for name, features in (("inputs.json", inputs), ("outputs.json", outputs)):
        if features is not None:
            (folder / name).write_text(json.dumps(features, indent=2) + "\n")


def write_model_file(path, scripted):
    """Writes `scripted` at `path` and reads it back, so that a disk that
    fills up fails the run instead of leaving a short model.pt in a tree
    reported as made."""
    # torch's own file writer reports a failed write by aborting the process,
    # or leaves a short file and reports nothing: it only serialises here.
    size = write_bytes(path, serialised(path, scripted))
    check_model_file(path, size)


def serialised(path, scripted):
    try:
        return scripted.save_to_buffer()
    except Exception as error:
        raise ConversionError(f"cannot serialise {shown(path)}: {first_line(error)}") from error


def write_bytes(path, data):
    try:
        with open(path, "wb") as file:
            file.write(data)
    except OSError as error:
        raise ConversionError(f"cannot write {shown(path)}: {error.strerror or error}") from error
    return len(data)


def check_model_file(path, size):
    written = path.stat().st_size
    if written != size:
        raise ConversionError(f"{shown(path)} holds {written} of its {size} bytes once written")
    try:
        torch.jit.load(str(path))
    except Exception as error:
        raise ConversionError(f"{shown(path)} as written does not load: {first_line(error)}") from error


def shown(path):
    """`path` as the user knows it: by its model folder, not the staging one."""
    return f"{path.parent.name}/{path.name}"


def first_line(error):
    return str(error).strip().splitlines()[0] if str(error).strip() else type(error).__name__


def int8_copy(module, source):
    """quantize_int8's copy of `module`, translated from `source`, with a
    warning when it holds no Linear, which leaves its weights float32."""
    if not any(isinstance(child, torch.nn.Linear) for child in module.modules()):
        print(f"convert-models: warning: {source} has no MatMul by a constant matrix, so --int8 leaves its "
              "weights float32", file=sys.stderr)
    return quantize_int8(module)
