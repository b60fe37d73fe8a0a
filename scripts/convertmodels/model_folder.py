"""Writes converted models in the engine's layout: "<Name>.mlmodelc/model.pt"
(a TorchScript module over Dict[str, Tensor]) with optional "inputs.json" and
"outputs.json", always as a whole tree or not at all."""
import json
import os
import shutil
import sys
import tempfile
from pathlib import Path

import torch

from .errors import ConversionError


def write_tree_atomically(target, build):
    """Calls `build(folder)` on an empty folder beside `target`, then puts it
    in `target`'s place (replacing an existing tree). When `build` raises,
    nothing at `target` changes and the partial folder is removed."""
    target = Path(target)
    target.parent.mkdir(parents=True, exist_ok=True)
    staging = Path(tempfile.mkdtemp(prefix=f".{target.name}.partial-", dir=target.parent))
    # mkdtemp's folder is private; the tree should be as readable as any other.
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(staging, 0o777 & ~umask)
    try:
        build(staging)
        if target.exists():
            replace_tree(staging, target)
        else:
            os.rename(staging, target)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise


def replace_tree(staging, target):
    # A folder cannot be renamed over a non-empty one: the old tree steps
    # aside first, and comes back if the new one cannot take its place.
    retired = Path(tempfile.mkdtemp(prefix=f".{target.name}.old-", dir=target.parent))
    try:
        os.rename(target, retired / target.name)
        try:
            os.rename(staging, target)
        except BaseException:
            os.rename(retired / target.name, target)
            raise
    finally:
        if target.exists():  # otherwise the old tree is only left in `retired`
            shutil.rmtree(retired, ignore_errors=True)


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
    scripted.save(str(folder / "model.pt"))
    for name, features in (("inputs.json", inputs), ("outputs.json", outputs)):
        if features is not None:
            (folder / name).write_text(json.dumps(features, indent=2) + "\n")


def int8_copy(module, source):
    """quantize_int8's copy of `module`, translated from `source`, with a
    warning when it holds no Linear, which leaves its weights float32."""
    if not any(isinstance(child, torch.nn.Linear) for child in module.modules()):
        print(f"convert-models: warning: {source} has no MatMul by a constant matrix, so --int8 leaves its "
              "weights float32", file=sys.stderr)
    return quantize_int8(module)
