#!/usr/bin/python3
"""Prints the node kinds ("aten::add", "prim::If", "quantized::linear_dynamic")
and the built-in classes ("__torch__.torch.classes.quantized...") that the
code of the project's own models uses, one a line, sorted: what the model
loader's list of operators (Platform/ml/host/ComputeOperators.cpp) must hold.

The models are those the project writes:
- scripts/convert-models: every ONNX node conformance case (Debian's
  libonnx-testdata) the translator converts; the converter's exported-model
  tests and its tests of the operators without cases; the Parakeet set (float
  and int8, whose translated graphs' Linear layers are what --int8 quantises
  in any graph; with a joiner that splits and one that does not), the Kokoro
  set (in both published layouts) and the Silero adapter, each converted from
  small exports;
- bench/write-parakeet-size-models.py and bench/write-converted-parakeet-set.py,
  their modules at tiny widths (a model's code does not depend on its widths);
- Platform/ml/testing/tools/write-sound-archives.py, whose Kokoro (float and
  int8) is bench/write-kokoro-size-models.py's at tiny widths.
Each is saved and read back as the loader reads it, and every function of its
compilation unit walked (methods, __setstate__, free functions). The
programs that make models for tests of their own (LISTED_BY) list them as
they make them, given --operators FILE; this program runs them for those,
and makes the rest itself (the group "writers").

Usage: list-model-operators.py [--sources | --group GROUP --output FILE]
  --sources  after each name, the first few models whose code uses it.
  --group    only the models of GROUP (one of GROUPS), their names written
             to FILE with each model that uses it, for
             check-model-operators.py --lists.
Needs Debian's python3-torch, python3-onnx and python3-numpy and the ONNX
node cases (scripts/install-deps model-tools); exits 77 without them.
"""
import collections
import contextlib
import importlib.util
import os
import subprocess
import sys
import tempfile
import warnings
from pathlib import Path

SKIPPED = 77
ROOT = Path(__file__).resolve().parents[4]
CONVERTER_TESTS = ROOT / "scripts" / "convertmodels" / "tests"
BENCH = ROOT / "bench"
SOUND_ARCHIVES = Path(__file__).resolve().parent / "write-sound-archives.py"
NODE_CASES = Path(os.environ.get("ONNX_NODE_CASES", "/usr/share/libonnx-testdata/data/node"))
BUILT_IN_CLASSES = "__torch__.torch.classes."


def missing_requirement():
    """Why the models cannot be made here, or None."""
    for package in ("numpy", "onnx", "torch"):
        if importlib.util.find_spec(package) is None:
            return f"{package} is not installed (scripts/install-deps model-tools)"
    if not NODE_CASES.is_dir():
        return f"no ONNX node cases at {NODE_CASES} (scripts/install-deps model-tools)"
    return None


class ModelCode:
    """The node kinds and built-in classes found so far, each with the models
    whose code uses it."""

    def __init__(self):
        import torch
        self.torch = torch
        self.users = collections.defaultdict(list)

    def add_scripted(self, label, scripted):
        self.add_archive(label, scripted.save_to_buffer())

    def add_file(self, label, path):
        self.add_archive(label, Path(path).read_bytes())

    def add_folder(self, label, folder):
        for path in sorted(Path(folder).rglob("model.pt")):
            self.add_file(f"{label}/{path.relative_to(folder).parent}", path)

    def add_archive(self, label, data):
        for name in self.names_in(data):
            self.users[name].append(label)

    def names_in(self, data):
        """What the archive's code uses, read back as the loader reads it:
        compiling a function may import classes with functions of their
        own, so the walk goes round until no function is new."""
        unit = self.torch._C.CompilationUnit()
        self.torch._C.import_ir_module_from_buffer(unit, data, None, {})
        names, walked = set(), set()
        while True:
            new = [f for f in unit.get_functions() if f.qualified_name not in walked]
            if not new:
                return names
            for function in new:
                walked.add(function.qualified_name)
                graph = function.graph
                names |= classes_of([value.type() for value in graph.inputs()])
                names |= names_in_block(graph)


def names_in_block(block):
    names = set()
    for node in block.nodes():
        names.add(node.kind())
        names |= classes_of([value.type() for value in node.outputs()])
        for inner in node.blocks():
            names |= names_in_block(inner)
    return names


def classes_of(types):
    names = set()
    for kind in types:
        text = kind.annotation_str
        if text.startswith(BUILT_IN_CLASSES):
            names.add(text)
        else:
            names |= classes_of(kind.containedTypes())
    return names


def load_script(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def add_silero_model(code, folder):
    """The adapter around a stand-in with the stock export's inputs and
    outputs (the stock graph's own operators are the node cases'): the
    converter's test of the adapter needs the published model."""
    import torch
    from convertmodels.silero_adapter import write_silero_model

    class StockShaped(torch.nn.Module):
        def forward(self, input, state, sr):
            gate = (sr > 8000).to(torch.float32)
            return torch.sigmoid(input.mean(1, keepdim=True)) * gate, torch.tanh(state) * gate

    export(StockShaped(), (torch.zeros(1, 576), torch.zeros(2, 1, 128), torch.tensor(16000)),
           folder / "silero.onnx", ["input", "state", "sr"], ["output", "stateN"])
    write_silero_model(folder / "silero.onnx", folder / "silero.mlmodelc")
    code.add_folder("convert-models silero", folder / "silero.mlmodelc")


def export(module, example, path, inputs, outputs):
    import torch
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        torch.onnx.export(module, example, str(path), input_names=inputs, output_names=outputs, opset_version=17)


def tiny_parakeet_writer(name, **settings):
    writer = load_script(name, BENCH / "write-parakeet-size-models.py")
    tiny = dict(D_MODEL=16, HEADS=2, FF_WIDTH=32, BLOCKS=1, SUBSAMPLING_CHANNELS=4, DECODER_WIDTH=16,
                VOCABULARY=32, BLANK=32, WINDOW_SAMPLES=16000)
    for setting, value in {**tiny, **settings}.items():
        setattr(writer, setting, value)
    return writer


def add_parakeet_size_models(code):
    import torch
    writer = tiny_parakeet_writer("parakeet_size_models")
    torch.backends.quantized.engine = "onednn"
    models = (writer.Preprocessor(), writer.Encoder(), writer.Decoder(), writer.Joint())
    for model in models:
        model.eval()
        code.add_scripted(f"write-parakeet-size-models {type(model).__name__}", torch.jit.script(model))
    for model in models[1], models[3]:
        quantised = torch.quantization.quantize_dynamic(model, {torch.nn.Linear}, dtype=torch.qint8)
        code.add_scripted(f"write-parakeet-size-models {type(model).__name__} (int8)", torch.jit.script(quantised))


def add_converted_parakeet_set(code, folder):
    from convertmodels.parakeet_set import write_parakeet_set

    converted = load_script("converted_parakeet_set", BENCH / "write-converted-parakeet-set.py")
    vocabulary = converted.V2_VOCABULARY
    source = folder / "converted-parakeet-export"
    tiny = tiny_parakeet_writer("parakeet_size_writer", VOCABULARY=vocabulary, BLANK=vocabulary)
    converted.write_exports(tiny, source)
    # The converter takes the published joint's widths too; the encoder's and
    # the decoder's code does not depend on theirs, which at the joint's
    # would make this group twice as slow.
    joint = tiny_parakeet_writer("parakeet_size_joint", D_MODEL=1024, DECODER_WIDTH=640, VOCABULARY=vocabulary,
                                 BLANK=vocabulary)
    converted.export_joiner(joint, joint.Joint().eval(), source)
    for int8 in (False, True):
        root = folder / f"converted-parakeet-{'int8' if int8 else 'fp32'}"
        write_parakeet_set(source, root, int8)
        code.add_folder(f"write-converted-parakeet-set{' --int8' if int8 else ''}", root)


# The groups whose models a test program, or the writer of the model
# processes' tests' archives, makes for tests of its own and lists as it
# makes them: each program, with what it takes before `--operators FILE`.
LISTED_BY = {
    "node-cases": [CONVERTER_TESTS / "run_node_cases.py"],
    "exported-models": [CONVERTER_TESTS / "test_exported_models.py"],
    "operators-without-cases": [CONVERTER_TESTS / "test_operators_without_cases.py"],
    "parakeet": [CONVERTER_TESTS / "test_parakeet_set.py"],
    "kokoro": [CONVERTER_TESTS / "test_kokoro_set.py"],
    "sound-archives": [SOUND_ARCHIVES, "{folder}/sound-archives"],
}
# What check-model-operators.py --lists reads, a list for each group; only
# the models nothing else makes are made by this program itself.
GROUPS = [*LISTED_BY, "writers"]


def collect(groups=GROUPS):
    code = ModelCode()
    with tempfile.TemporaryDirectory(prefix="list-model-operators-") as scratch:
        for group in groups:
            folder = Path(scratch) / group
            folder.mkdir()
            if group in LISTED_BY:
                list_by_its_program(code, group, folder)
            else:
                make_writers_models(code, folder)
    return code.users


def list_by_its_program(code, group, folder):
    command = [str(part).format(folder=folder) for part in LISTED_BY[group]]
    listed = folder / f"{group}.tsv"
    run = subprocess.run([sys.executable, *command, "--operators", str(listed)], capture_output=True, text=True,
                         env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    if run.returncode != 0:
        raise RuntimeError(f"{command[0]} failed, so the models of group {group} are not all known:\n"
                           f"{run.stdout[-2000:]}{run.stderr[-2000:]}")
    for name, labels in read_names(listed).items():
        code.users[name].extend(labels)


def make_writers_models(code, folder):
    sys.path[:0] = [str(CONVERTER_TESTS), str(ROOT / "scripts")]
    # The writers report their progress.
    with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
        add_parakeet_size_models(code)
        add_converted_parakeet_set(code, folder)
        add_silero_model(code, folder)


def write_names(users, path):
    """The names and their models, a line each: what read_names reads."""
    path.parent.mkdir(parents=True, exist_ok=True)
    written = path.with_name(path.name + ".partial")
    written.write_text("".join(f"{name}\t{label}\n" for name in sorted(users) for label in users[name]),
                       encoding="utf-8")
    written.replace(path)


def read_names(path):
    users = collections.defaultdict(list)
    for line in path.read_text(encoding="utf-8").splitlines():
        name, label = line.split("\t", 1)
        users[name].append(label)
    return users


def main():
    missing = missing_requirement()
    if missing is not None:
        print(f"SKIPPED: {missing}")
        return SKIPPED
    if "--group" in sys.argv:
        group, output = sys.argv[sys.argv.index("--group") + 1], Path(sys.argv[sys.argv.index("--output") + 1])
        # A group that fails leaves no list behind for the check to take.
        output.unlink(missing_ok=True)
        write_names(collect([group]), output)
        return 0
    users = collect()
    for name in sorted(users):
        if "--sources" in sys.argv:
            shown = ", ".join(users[name][:3]) + (f" and {len(users[name]) - 3} more" if len(users[name]) > 3 else "")
            print(f"{name}\t{shown}")
        else:
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
