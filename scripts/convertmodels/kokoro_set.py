"""Writes the Kokoro synthesis set, MODELS_ROOT/kokoro, from the published
Kokoro v1.0 ONNX exports: the 15- and 5-second model folders, the vocabulary,
the pronunciation lexicon and one file per voice."""
import json
import os
import shutil
from pathlib import Path

from .errors import ConversionError
from .graph_translator import translate_graph
from .joint_split import graph_input_names
from .kokoro_adapter import KokoroAdapter
from .kokoro_lexicon import lexicon
from .kokoro_sources import STYLE_WIDTH, graph_path, read_token_map, read_voices, speaker_names
from .model_folder import MODEL_FOLDER, script, write_compiled_model, write_tree_atomically
from .model_tree import FILE, clear_leftovers
from .onnx_file import load_onnx

SET_FOLDER = "kokoro"
# Token capacities of the two variants, the lengths the engine pads to.
VARIANTS = {"kokoro_21_15s.mlmodelc": 249, "kokoro_21_5s.mlmodelc": 124}
RANDOM_PHASES = 9
BOUNDARY_TOKENS = 2
# What write_kokoro_set writes: the only tree it replaces.
SET_LAYOUT = {**{name: MODEL_FOLDER for name in VARIANTS}, "vocab_index.json": FILE, "us_lexicon_cache.json": FILE,
              "voices": {"*.json": FILE}}
INPUT_ROLES = {"tokens": "tokens", "input_ids": "tokens", "style": "style", "ref_s": "style", "speed": "speed"}
OUTPUT_ROLES = {"audio": "audio", "waveform": "audio"}


def input_roles(names):
    """The adapter's name for each graph input, in graph order."""
    named = [INPUT_ROLES.get(name) for name in names]
    if sorted(str(n) for n in named) != ["speed", "style", "tokens"]:
        raise ConversionError(f"the model's inputs {names} are not tokens (or input_ids), style and speed")
    return named


def output_roles(names):
    """The audio output by its name; any other output is kept under a name
    of its own and left unused."""
    named = [OUTPUT_ROLES.get(name) for name in names]
    if named.count("audio") != 1:
        raise ConversionError(f"the model's outputs {names} hold no audio (or waveform)")
    return [role or f"unused{index}" for index, role in enumerate(named)]


def synthesis_model(model):
    inputs = input_roles(graph_input_names(model.graph))
    outputs = output_roles([o.name for o in model.graph.output])
    return KokoroAdapter(translate_graph(model, inputs, outputs)).eval()


def feature(name, shape, data_type):
    return {"name": name, "shape": shape, "dataType": data_type}


def declared_inputs(capacity):
    return [feature("input_ids", [1, capacity], "Int32"), feature("attention_mask", [1, capacity], "Int32"),
            feature("ref_s", [1, STYLE_WIDTH], "Float32"), feature("random_phases", [1, RANDOM_PHASES], "Float32")]


DECLARED_OUTPUTS = [feature("audio", [1, -1], "Float32"), feature("audio_length_samples", [1], "Int32")]


def voice_table(pack):
    """Row r serves r + 1 phonemes; the engine asks by token count, which
    also counts the two boundary tokens. Each value in float32's shortest
    form keeps the file at half the size of full double digits."""
    return {str(r + 1 + BOUNDARY_TOKENS): [float(str(v)) for v in row] for r, row in enumerate(pack)}


def write_json(path, value):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value, ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")


def share_model(first, second):
    """The variants differ only in their declared capacity: one weights file
    serves both where the file system allows."""
    second.mkdir(parents=True, exist_ok=True)
    try:
        os.link(first / "model.pt", second / "model.pt")
    except OSError:
        shutil.copyfile(first / "model.pt", second / "model.pt")


def write_kokoro_set(source, models_root):
    """Reads and converts everything first, then writes MODELS_ROOT/kokoro
    whole; a failure leaves the tree there as it was."""
    source = Path(source)
    target = Path(models_root) / SET_FOLDER
    clear_leftovers(target)
    model = load_onnx(graph_path(source))
    vocabulary = read_token_map(source)
    voices = read_voices(source, speaker_names(model))
    pronunciations = lexicon(source)
    scripted = script(synthesis_model(model))

    def build(folder):
        (first, capacity), *others = VARIANTS.items()
        write_compiled_model(folder / first, scripted, declared_inputs(capacity), DECLARED_OUTPUTS)
        for name, capacity in others:
            share_model(folder / first, folder / name)
            write_features(folder / name, declared_inputs(capacity))
        write_json(folder / "vocab_index.json", {"vocab": vocabulary})
        write_json(folder / "us_lexicon_cache.json", pronunciations)
        for voice, pack in voices.items():
            write_json(folder / "voices" / f"{voice}.json", voice_table(pack))

    write_tree_atomically(target, build, SET_LAYOUT, [source])


def write_features(folder, inputs):
    for name, features in (("inputs.json", inputs), ("outputs.json", DECLARED_OUTPUTS)):
        (folder / name).write_text(json.dumps(features, indent=2) + "\n")
