#!/usr/bin/python3
"""Writes the transducer set that scripts/convert-models makes from random
weights of the published model's full size, for the real-size benchmark.

The weights are those of bench/write-parakeet-size-models.py (the same
609 M-parameter FastConformer encoder, two-layer LSTM decoder and joint, the
blank bias calibrated the same way), with Parakeet TDT 0.6B v2's vocabulary
of 1,024 tokens. They are exported to ONNX in the layout sherpa-onnx
publishes (encoder.onnx with its weights in encoder.weights, decoder.onnx,
joiner.onnx with raw logits, tokens.txt) and converted by
`scripts/convert-models parakeet`, once as fp32 and once with --int8.

Usage: write-converted-parakeet-set.py OUTPUT_FOLDER
writes OUTPUT_FOLDER/export (the ONNX files), and
OUTPUT_FOLDER/fp32/parakeet-tdt-0.6b-v2-coreml and
OUTPUT_FOLDER/int8/parakeet-tdt-0.6b-v2-coreml, which
`asr_real_size_benchmark --models=OUTPUT_FOLDER` runs. Needs about 12 GB of
memory, 8 GB of disk and Debian's python3-onnx and python3-torch
(scripts/install-deps model-tools).
"""

import importlib.util
import math
import os
import subprocess
import sys
import tempfile
import warnings
from pathlib import Path

import onnx
import torch
import torch.nn as nn
from torch import Tensor

HERE = Path(__file__).resolve().parent
CONVERT = HERE.parent / "scripts" / "convert-models"
V2_VOCABULARY = 1024


def size_writer():
    spec = importlib.util.spec_from_file_location("size_writer", HERE / "write-parakeet-size-models.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    # Parakeet v2's joint: 1,024 tokens, the blank, 5 durations.
    module.VOCABULARY, module.BLANK = V2_VOCABULARY, V2_VOCABULARY
    return module


def relative_positions(self, t: int) -> Tensor:
    """The writer's sinusoid table, interleaved by a stack instead of strided
    slice assignment, which the ONNX exporter turns into scatters."""
    d = self.d_model
    positions = torch.arange(t - 1, -t, -1, dtype=torch.float32)[:, None]
    rates = torch.exp(torch.arange(0, d, 2, dtype=torch.float32) * (-math.log(10000.0) / d))
    angles = positions * rates
    return torch.stack([torch.sin(angles), torch.cos(angles)], -1).reshape(-1, d)


class EncoderExport(nn.Module):
    def __init__(self, encoder):
        super().__init__()
        self.encoder = encoder

    def forward(self, audio_signal, length):
        out = self.encoder({"mel": audio_signal, "mel_length": length})
        return out["encoder"], out["encoder_length"].long()


class DecoderExport(nn.Module):
    def __init__(self, decoder):
        super().__init__()
        self.decoder = decoder

    def forward(self, targets, target_length, h, c):
        out = self.decoder({"targets": targets, "h_in": h, "c_in": c})
        return out["decoder"], target_length, out["h_out"], out["c_out"]


class JoinerExport(nn.Module):
    """Raw logits [B, T, U, 1030], as the published joiner returns them."""

    def __init__(self, joint):
        super().__init__()
        self.joint = joint

    def forward(self, encoder_outputs, decoder_outputs):
        e = self.joint.encoder_projection(encoder_outputs.transpose(1, 2)).unsqueeze(2)
        d = self.joint.decoder_projection(decoder_outputs.transpose(1, 2)).unsqueeze(1)
        return self.joint.output(torch.relu(e + d))


def export(module, args, path, inputs, outputs, dynamic_axes, weights=None):
    with tempfile.TemporaryDirectory(dir=path.parent) as scratch:
        # Above 2 GB the exporter writes a file per tensor beside the graph;
        # the published encoder keeps them all in one weights file.
        first = Path(scratch) / path.name
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            torch.onnx.export(module, args, str(first), input_names=inputs, output_names=outputs,
                              opset_version=17, dynamic_axes=dynamic_axes)
        model = onnx.load(str(first))
        if weights:
            onnx.save(model, str(path), save_as_external_data=True, all_tensors_to_one_file=True,
                      location=weights, size_threshold=0)
        else:
            onnx.save(model, str(path))
    print("exported", path, flush=True)


def write_exports(writer, folder: Path):
    torch.manual_seed(37)
    writer.Encoder.relative_positions = relative_positions
    preprocessor, encoder = writer.Preprocessor().eval(), writer.Encoder().eval()
    decoder, joint = writer.Decoder().eval(), writer.Joint().eval()
    print("encoder parameters:", sum(p.numel() for p in encoder.parameters()), flush=True)
    with torch.inference_mode():
        audio = writer.bench_audio(writer.WINDOW_SAMPLES)[None, :]
        length = torch.tensor([writer.WINDOW_SAMPLES], dtype=torch.int32)
        encoded = encoder(preprocessor({"audio_signal": audio, "audio_length": length}))["encoder"]
        writer.calibrate_blank(joint, decoder, encoded)
    folder.mkdir(parents=True, exist_ok=True)
    with torch.no_grad():
        if not (folder / "encoder.weights").exists():
            export(EncoderExport(encoder), (torch.randn(1, writer.MEL_BANDS, 201), torch.tensor([201])),
                   folder / "encoder.onnx", ["audio_signal", "length"], ["outputs", "encoded_lengths"],
                   {"audio_signal": {0: "B", 2: "T"}, "length": {0: "B"}, "outputs": {0: "B", 2: "T'"}},
                   weights="encoder.weights")
        states = (torch.zeros(2, 1, writer.DECODER_WIDTH), torch.zeros(2, 1, writer.DECODER_WIDTH))
        export(DecoderExport(decoder), (torch.tensor([[3]], dtype=torch.int32), torch.tensor([1], dtype=torch.int32),
                                        *states),
               folder / "decoder.onnx", ["targets", "target_length", "states.1", "onnx::Slice_3"],
               ["outputs", "prednet_lengths", "states", "states.3"], {})
        export_joiner(writer, joint, folder)
    pieces = ["<unk>"] + [("\u2581" if i % 3 == 0 else "") + f"t{i}" for i in range(1, V2_VOCABULARY)] + ["<blk>"]
    (folder / "tokens.txt").write_text("".join(f"{p} {i}\n" for i, p in enumerate(pieces)), encoding="utf-8")


def export_joiner(writer, joint, folder: Path):
    export(JoinerExport(joint), (torch.randn(1, writer.D_MODEL, 1), torch.randn(1, writer.DECODER_WIDTH, 1)),
           folder / "joiner.onnx", ["encoder_outputs", "decoder_outputs"], ["outputs"], {})


def convert(source: Path, root: Path, *options):
    subprocess.run([sys.executable, str(CONVERT), "parakeet", str(source), str(root), *options], check=True)
    print("converted", root, flush=True)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    output = Path(sys.argv[1])
    source = output / "export"
    if not (source / "tokens.txt").exists():
        write_exports(size_writer(), source)
    convert(source, output / "fp32")
    convert(source, output / "int8", "--int8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
