#!/usr/bin/python3
"""Writes sound model folders, scripted with torch.jit.script from ordinary
module trees, that the model loader must load: their shapes (many module
classes, one code file each; containers nested deep) are those a check of
the archive's code as a whole would take for hostile.

Usage: write-sound-archives.py OUTPUT_FOLDER [--operators FILE]
writes, under OUTPUT_FOLDER, each a folder with "model.pt" whose forward
takes and returns Dict[str, Tensor]:
  many-classes.mlmodelc      160 distinct module classes side by side:
                             {"x": [4]} -> {"y": x + 0 + 1 + ... + 159}
  sequential-nested-127-deep.mlmodelc,
  sequential-nested-200-deep.mlmodelc
                             nn.Sequential nested 127 or 200 deep around a
                             module adding 1: {"x": [4]} -> {"y": x + 1}
  kokoro.mlmodelc            bench/write-kokoro-size-models.py's Kokoro at
  kokoro-int8.mlmodelc       tiny widths (its code does not depend on them),
                             fp32 and dynamically quantised, with its inputs
                             and outputs declared
With --operators, what their code uses is also listed in FILE for the model
loader's operator check (see list-model-operators.py).
Needs Debian's python3-torch (scripts/install-deps model-writer): exits 77
(skipped) without it.
"""

import importlib.util
import os
import sys
import tempfile
from pathlib import Path
from typing import Dict

try:
    import torch
    import torch.nn as nn
except ImportError:
    print("SKIPPED: Debian's python3-torch is missing: scripts/install-deps model-writer")
    sys.exit(77)

HERE = Path(__file__).resolve().parent
KOKORO_WRITER = HERE.parents[3] / "bench" / "write-kokoro-size-models.py"
CLASSES = 160
NESTINGS = (127, 200)
# Widths small enough for a test, in the proportions the graph needs.
TINY_KOKORO = dict(ALBERT_EMBEDDING=8, ALBERT_HIDDEN=16, ALBERT_HEADS=2, ALBERT_INTERMEDIATE=16, ALBERT_LAYERS=2,
                   HIDDEN=16, DECODER_WIDTH=16, RESIDUAL_WIDTH=8, GENERATOR_WIDTH=16)

WRAPPER = '''
class Model(nn.Module):
    def __init__(self, inner: nn.Module):
        super().__init__()
        self.inner = inner

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        return {"y": self.inner(inputs["x"])}
'''


HEADER = "from typing import Dict\nimport torch\nimport torch.nn as nn\nfrom torch import Tensor\n"


def modules_of_sources(sources: Dict[str, str]):
    """Modules imported from source written to files of their own, one per
    name: scripting reads each class's source from its file, and writes one
    code file for each module a class comes from."""
    folder = tempfile.mkdtemp()
    sys.path.insert(0, folder)
    for name, source in sources.items():
        with open(os.path.join(folder, name + ".py"), "w", encoding="utf-8") as out:
            out.write(HEADER + source)
    return {name: importlib.import_module(name) for name in sources}


def many_classes():
    sources = {f"add_{index}": f'''
class Add(nn.Module):
    def forward(self, x: Tensor) -> Tensor:
        return x + {index}
''' for index in range(CLASSES)}
    side = "".join(f"import add_{index}\n" for index in range(CLASSES))
    side += "\nclass Side(nn.Module):\n    def __init__(self):\n        super().__init__()\n"
    side += "".join(f"        self.m{index} = add_{index}.Add()\n" for index in range(CLASSES))
    side += "\n    def forward(self, x: Tensor) -> Tensor:\n"
    side += "".join(f"        x = self.m{index}(x)\n" for index in range(CLASSES))
    side += "        return x\n"
    sources["side"] = side
    sources["many_classes"] = "import side\n" + WRAPPER
    modules = modules_of_sources(sources)
    return modules["many_classes"].Model(modules["side"].Side())


def nested_sequential(nesting: int):
    module = modules_of_sources({"nested_sequential": WRAPPER + '''
class AddOne(nn.Module):
    def forward(self, x: Tensor) -> Tensor:
        return x + 1
'''})["nested_sequential"]
    inner = module.AddOne()
    for _ in range(nesting):
        inner = nn.Sequential(inner)
    return module.Model(inner)


def write_plain(model: nn.Module, folder: str) -> None:
    os.makedirs(folder, exist_ok=True)
    torch.jit.save(torch.jit.script(model.eval()), os.path.join(folder, "model.pt"))


def write_kokoro(output: str) -> None:
    spec = importlib.util.spec_from_file_location("kokoro_size_models", KOKORO_WRITER)
    kokoro = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(kokoro)
    for name, value in TINY_KOKORO.items():
        setattr(kokoro, name, value)
    torch.backends.quantized.engine = "onednn"
    model = kokoro.Kokoro().eval()
    kokoro.write_model(model, os.path.join(output, "kokoro.mlmodelc"))
    quantised = torch.quantization.quantize_dynamic(model, {nn.Linear, nn.LSTM}, dtype=torch.qint8)
    kokoro.write_model(quantised, os.path.join(output, "kokoro-int8.mlmodelc"))


def list_operators(output: str, path: Path) -> None:
    spec = importlib.util.spec_from_file_location("list_model_operators", HERE / "list-model-operators.py")
    lister = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(lister)
    code = lister.ModelCode()
    code.add_folder("write-sound-archives", output)
    lister.write_names(code.users, path)


def main() -> int:
    arguments = sys.argv[1:]
    operators = None
    if len(arguments) == 3 and arguments[1] == "--operators":
        operators = Path(arguments.pop(2))
        arguments.pop(1)
        operators.unlink(missing_ok=True)
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    output = arguments[0]
    torch.manual_seed(160)
    write_plain(many_classes(), os.path.join(output, "many-classes.mlmodelc"))
    for nesting in NESTINGS:
        write_plain(nested_sequential(nesting), os.path.join(output, f"sequential-nested-{nesting}-deep.mlmodelc"))
    write_kokoro(output)
    if operators is not None:
        list_operators(output, operators)
    return 0


if __name__ == "__main__":
    sys.exit(main())
