"""Writes the transducer's model set, "parakeet-tdt-0.6b-v2-coreml", from the
published ONNX exports of Parakeet TDT 0.6B v2 (encoder.onnx with
encoder.weights, decoder.onnx, joiner.onnx, tokens.txt)."""
import json
from pathlib import Path

import torch

from .engine_features import EngineFeatures
from .errors import ConversionError
from .graph_translator import translate_graph
from .joint_decision import JointDecision, ProjectedJointDecision
from .joint_split import graph_input_names, split_joiner
from .model_folder import MODEL_FOLDER, int8_copy, script, write_compiled_model, write_tree_atomically
from .model_tree import FILE, clear_leftovers
from .onnx_file import load_onnx
from .parakeet_preprocessor import ParakeetPreprocessor

RELEASE_FOLDER = "parakeet-tdt-0.6b-v2-coreml"
# The engine decodes a v2 set with the blank at 1024: 1,024 pieces before it.
BLANK_ID = 1024
DURATIONS = 5
SOURCE_FILES = ("encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt")
# What write_parakeet_set writes: the only tree it replaces.
SET_LAYOUT = {"Preprocessor.mlmodelc": MODEL_FOLDER, "Encoder.mlmodelc": MODEL_FOLDER,
              "Decoder.mlmodelc": MODEL_FOLDER, "JointDecision.mlmodelc": MODEL_FOLDER, "parakeet_vocab.json": FILE}


def read_vocabulary(path):
    """{id: piece} of tokens.txt ("piece id" lines) without the blank, which
    must come last, at 1024."""
    pieces = {}
    for number, line in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip():
            continue
        piece, _, token = line.rpartition(" ")
        if not piece or not token.isdigit():
            raise ConversionError(f"{path}:{number}: expected \"piece id\", found {line!r}")
        pieces[int(token)] = piece
    blank = max(pieces, default=-1)
    if blank != BLANK_ID or pieces[blank] != "<blk>" or sorted(pieces) != list(range(blank + 1)):
        raise ConversionError(f"{path} does not hold pieces 0 to 1023 followed by <blk> 1024, "
                              "the vocabulary of Parakeet TDT 0.6B v2")
    del pieces[blank]
    return pieces


def ordered_names(graph_names, known, rest):
    """The engine's name for each graph input or output, in graph order: by
    the graph's own name where `known` has it, the others by position."""
    taken = {known[name] for name in graph_names if name in known}
    spare = iter([name for name in rest if name not in taken])
    try:
        return [known[name] if name in known else next(spare) for name in graph_names]
    except StopIteration:
        raise ConversionError(f"unexpected inputs or outputs {graph_names}") from None


def encoder_model(folder):
    model = load_onnx(folder / "encoder.onnx")
    inputs = ordered_names(graph_input_names(model.graph), {"audio_signal": "mel", "length": "mel_length"}, [])
    outputs = ordered_names([o.name for o in model.graph.output],
                            {"outputs": "encoder", "encoded_lengths": "encoder_length"}, [])
    return EngineFeatures(translate_graph(model, inputs, outputs), ["encoder", "encoder_length"], ["encoder_length"])


def decoder_model(folder):
    model = load_onnx(folder / "decoder.onnx")
    inputs = ordered_names(graph_input_names(model.graph), {"targets": "targets", "target_length": "target_length"},
                           ["h_in", "c_in"])
    outputs = ordered_names([o.name for o in model.graph.output],
                            {"outputs": "decoder", "prednet_lengths": "decoder_length"}, ["h_out", "c_out"])
    return EngineFeatures(translate_graph(model, inputs, outputs), ["decoder", "h_out", "c_out"], [])


def joint_model(folder):
    model = load_onnx(folder / "joiner.onnx")
    names = graph_input_names(model.graph)
    inputs = ordered_names(names, {"encoder_outputs": "encoder_step", "decoder_outputs": "decoder_step"},
                           ["encoder_step", "decoder_step"])
    joint = JointDecision(translate_graph(model, inputs, ["logits"]), BLANK_ID + 1)
    check_logit_count(joint)
    parts = split_joiner(model, *[names[inputs.index(n)] for n in ("encoder_step", "decoder_step")])
    return projected(joint, parts) or joint


def example_steps():
    generator = torch.Generator().manual_seed(41)
    return torch.randn(1, 1024, 1, generator=generator), torch.randn(1, 640, 1, generator=generator)


def check_logit_count(joint):
    encoder, decoder = example_steps()
    with torch.inference_mode():
        count = joint.graph({"encoder_step": encoder, "decoder_step": decoder})["logits"].numel()
    if count != BLANK_ID + 1 + DURATIONS:
        raise ConversionError(f"joiner.onnx gives {count} logits a step; {BLANK_ID + 1} tokens and "
                              f"{DURATIONS} durations need {BLANK_ID + 1 + DURATIONS}")


def projected(joint, parts):
    """The joint with its three projection functions, or None when the cut
    does not give the joint's own decisions back."""
    if parts is None:
        return None
    try:
        sides = [translate_graph(part) for part in parts]
        encoder, decoder = example_steps()
        with torch.inference_mode():
            ranks = [sides[0].run(encoder)[0].dim(), sides[1].run(decoder)[0].dim()]
            candidate = ProjectedJointDecision(joint.graph, joint.tokens, *sides, *ranks)
            whole = joint.graph({"encoder_step": encoder, "decoder_step": decoder})["logits"]
            e = candidate.project_encoder({"encoder_frames": encoder.transpose(1, 2)})["encoder_projection"]
            d = candidate.project_decoder({"decoder_step": decoder})["decoder_projection"]
            taken_apart = candidate.rest.run(e.reshape([1] * (ranks[0] - 1) + [-1]),
                                             d.reshape([1] * (ranks[1] - 1) + [-1]))[0]
        if torch.allclose(taken_apart.reshape(-1), whole.reshape(-1), atol=1e-4, rtol=1e-4):
            return candidate
    except Exception:  # an unclean cut: the joint is offered whole
        pass
    return None


def check_sources(folder):
    missing = [name for name in SOURCE_FILES if not (folder / name).is_file()]
    if missing:
        raise ConversionError(f"{folder} lacks {', '.join(missing)} (the Parakeet TDT 0.6B v2 ONNX export)")


def write_parakeet_set(source, models_root, int8=False):
    """Converts everything first, then writes MODELS_ROOT/<release> whole; a
    failure leaves the tree there as it was."""
    source = Path(source)
    target = Path(models_root) / RELEASE_FOLDER
    clear_leftovers(target)
    check_sources(source)
    vocabulary = read_vocabulary(source / "tokens.txt")
    quantized = int8_copy if int8 else (lambda module, _: module)
    models = {
        "Preprocessor": script(ParakeetPreprocessor().eval()),
        "Encoder": script(quantized(encoder_model(source).eval(), source / "encoder.onnx")),
        "Decoder": script(decoder_model(source).eval()),
        "JointDecision": script(quantized(joint_model(source).eval(), source / "joiner.onnx")),
    }

    def build(folder):
        for name, module in models.items():
            write_compiled_model(folder / f"{name}.mlmodelc", module)
        text = json.dumps({str(i): piece for i, piece in sorted(vocabulary.items())}, ensure_ascii=False)
        (folder / "parakeet_vocab.json").write_text(text + "\n", encoding="utf-8")

    write_tree_atomically(target, build, SET_LAYOUT, [source])
