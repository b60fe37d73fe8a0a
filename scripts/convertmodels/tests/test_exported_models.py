#!/usr/bin/python3
"""Whole graphs as Debian's torch exports them (the operator patterns the
published exports are made of: shape arithmetic, masks, attention,
convolutions, normalisations, recurrent states, control flow), translated
and compared with the eager module they came from. Small random weights,
exported here; nothing is downloaded. With --operators FILE, what the code
of the modules it scripts uses is listed in FILE for the model loader's
operator check (see converter_packages). Exits 77 (skipped) without
python3-onnx, python3-torch or python3-numpy."""
import io
import sys
import unittest
import warnings
from typing import Dict

import converter_packages

converter_packages.require()
OPERATORS = converter_packages.OperatorList(sys.argv)

import onnx  # noqa: E402
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

from convertmodels.graph_translator import translate_graph  # noqa: E402
from convertmodels import model_folder  # noqa: E402

script = OPERATORS.recording(model_folder.script, "test_exported_models")


class ConformerBlock(torch.nn.Module):
    """Subsampling, a length mask, self-attention, a depthwise convolution
    module with batch norm and SiLU, feed-forward: the encoder's pieces."""

    def __init__(self, features=16, width=32):
        super().__init__()
        self.subsample = torch.nn.Conv2d(1, 4, 3, stride=2, padding=1)
        self.project = torch.nn.Linear(4 * ((features + 1) // 2), width)
        self.attention = torch.nn.MultiheadAttention(width, 4, batch_first=True)
        self.norm = torch.nn.LayerNorm(width)
        self.pointwise = torch.nn.Conv1d(width, 2 * width, 1)
        self.depthwise = torch.nn.Conv1d(width, width, 9, padding=4, groups=width)
        self.batch_norm = torch.nn.BatchNorm1d(width)
        self.feed_forward = torch.nn.Sequential(torch.nn.Linear(width, 64), torch.nn.SiLU(), torch.nn.Linear(64, width))

    def forward(self, audio_signal, length):
        x = torch.relu(self.subsample(audio_signal.transpose(1, 2).unsqueeze(1)))
        b, c, t, f = x.shape
        x = self.project(x.transpose(1, 2).reshape(b, t, c * f))
        lengths = torch.div(length - 1, 2, rounding_mode="floor") + 1
        pad = torch.arange(t).unsqueeze(0) >= lengths.unsqueeze(1)
        attended, _ = self.attention(x, x, x, key_padding_mask=pad, need_weights=False)
        x = self.norm(x + attended)
        y = F.glu(self.pointwise(x.transpose(1, 2)), dim=1)
        y = F.silu(self.batch_norm(self.depthwise(y.masked_fill(pad.unsqueeze(1), 0.0))))
        x = x + y.transpose(1, 2)
        x = x + 0.5 * self.feed_forward(x)
        return x.transpose(1, 2), lengths


class Decoder(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.embed = torch.nn.Embedding(12, 8)
        self.lstm = torch.nn.LSTM(8, 10, num_layers=2)

    def forward(self, targets, h, c):
        y, (h2, c2) = self.lstm(self.embed(targets.long()).transpose(0, 1), (h, c))
        return y.permute(1, 2, 0), h2, c2


class Joint(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.encoder = torch.nn.Linear(32, 24)
        self.decoder = torch.nn.Linear(10, 24)
        self.out = torch.nn.Linear(24, 17)

    def forward(self, encoder_outputs, decoder_outputs):
        e = self.encoder(encoder_outputs.transpose(1, 2)).unsqueeze(2)
        d = self.decoder(decoder_outputs.transpose(1, 2)).unsqueeze(1)
        return self.out(torch.relu(e + d))


class SynthesisBlock(torch.nn.Module):
    """Kokoro's kinds of layers: a bidirectional LSTM, durations expanded by
    an alignment matrix, instance norm, a transposed convolution, nearest
    upsampling, a harmonic source."""

    def __init__(self):
        super().__init__()
        self.lstm = torch.nn.LSTM(6, 5, batch_first=True, bidirectional=True)
        self.duration = torch.nn.Linear(10, 1)
        self.norm = torch.nn.InstanceNorm1d(10, affine=True)
        self.up = torch.nn.ConvTranspose1d(10, 10, 3, stride=2, padding=1, output_padding=1, groups=2)
        self.out = torch.nn.Conv1d(10, 1, 7, padding=3)

    def forward(self, tokens, style):
        x, _ = self.lstm(tokens + style.unsqueeze(1))
        frames = torch.round(torch.sigmoid(self.duration(x)).squeeze(-1) * 4).clamp(min=1).long()
        ends = torch.cumsum(frames, dim=-1)
        total = ends[0, -1]
        positions = torch.arange(total).unsqueeze(0).unsqueeze(0)
        starts = (ends - frames).unsqueeze(-1)
        alignment = ((positions >= starts) & (positions < ends.unsqueeze(-1))).float()
        y = torch.matmul(x.transpose(1, 2), alignment)
        y = F.leaky_relu(self.norm(y), 0.2)
        y = F.interpolate(self.up(y), scale_factor=2.0, mode="nearest")
        phase = torch.cumsum(torch.sigmoid(y[:, :1]) * 0.1, dim=-1)
        return torch.tanh(self.out(y) + torch.sin(2 * 3.14159 * phase)).squeeze(1)


@torch.jit.script
def _step(x: torch.Tensor, state: torch.Tensor, gain: torch.Tensor):
    if bool(gain.sum() > 0):
        state = torch.tanh(state + x)
    else:
        state = state - x
    out = torch.zeros_like(state)
    for _ in range(3):
        out = out + torch.sigmoid(state)
    return out, state


class Recurrent(torch.nn.Module):
    """State carried between calls, an `if` on a tensor and a counted loop,
    as the voice activity model has."""

    def forward(self, x, state, gain):
        return _step(x, state, gain)


class Decision(torch.nn.Module):
    """An adapter of the kind the model writers put around a translated
    graph: it calls the graph's `run` and presents its own features."""

    def __init__(self, joint):
        super().__init__()
        self.joint = joint

    def forward(self, inputs: Dict[str, torch.Tensor]) -> Dict[str, torch.Tensor]:
        logits = self.joint.run(inputs["encoder_step"], inputs["decoder_step"])[0].reshape(-1)
        token = torch.argmax(logits[:12])
        return {"token_id": token.to(torch.int32).reshape(1),
                "token_prob": torch.softmax(logits[:12], 0)[token].reshape(1)}


def export(module, args, inputs, outputs, dynamic_axes=None):
    buffer = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        torch.onnx.export(module, args, buffer, input_names=inputs, output_names=outputs, opset_version=17,
                          dynamic_axes=dynamic_axes or {})
    return onnx.load_from_string(buffer.getvalue())


class ExportedModelsTest(unittest.TestCase):
    def assert_translation_matches(self, module, example, runs, inputs, outputs, dynamic_axes=None, atol=1e-5):
        torch.manual_seed(0)
        module.eval()
        translated = script(translate_graph(export(module, example, inputs, outputs, dynamic_axes)))
        for args in runs:
            with torch.no_grad():
                expected = module(*args)
            expected = expected if isinstance(expected, tuple) else (expected,)
            with torch.inference_mode():  # as the engine runs its models
                got = translated(dict(zip(inputs, args)))
            for name, want in zip(outputs, expected):
                have = got[name]
                self.assertEqual(tuple(have.shape), tuple(want.shape), name)
                torch.testing.assert_close(have.to(want.dtype), want, atol=atol, rtol=1e-4, msg=name)

    def test_conformer_block_at_two_lengths(self):
        torch.manual_seed(1)
        block = ConformerBlock()
        block.batch_norm.running_mean.uniform_(-0.5, 0.5)
        block.batch_norm.running_var.uniform_(0.5, 2)
        example = (torch.randn(2, 16, 40), torch.tensor([40, 31]))
        later = (torch.randn(2, 16, 57), torch.tensor([50, 57]))
        self.assert_translation_matches(block, example, [example, later], ["audio_signal", "length"],
                                        ["outputs", "encoded_lengths"],
                                        {"audio_signal": {0: "B", 2: "T"}, "length": {0: "B"}})

    def test_decoder_carries_its_states(self):
        torch.manual_seed(2)
        h, c = torch.randn(2, 1, 10), torch.randn(2, 1, 10)
        example = (torch.tensor([[3]], dtype=torch.int32), h, c)
        self.assert_translation_matches(Decoder(), example, [example, (torch.tensor([[7]], dtype=torch.int32), c, h)],
                                        ["targets", "h_in", "c_in"], ["outputs", "h_out", "c_out"])

    def test_joint_broadcasts_encoder_and_decoder(self):
        torch.manual_seed(3)
        example = (torch.randn(1, 32, 1), torch.randn(1, 10, 1))
        self.assert_translation_matches(Joint(), example, [example], ["encoder_outputs", "decoder_outputs"],
                                        ["outputs"])

    def test_an_adapter_scripts_around_a_translated_graph(self):
        torch.manual_seed(6)
        joint = Joint().eval()
        e, d = torch.randn(1, 32, 1), torch.randn(1, 10, 1)
        graph = translate_graph(export(joint, (e, d), ["encoder_outputs", "decoder_outputs"], ["outputs"]))
        adapter = script(Decision(graph))
        with torch.inference_mode():
            out = adapter({"encoder_step": e, "decoder_step": d})
            logits = joint(e, d).reshape(-1)[:12]
        self.assertEqual(int(out["token_id"]), int(torch.argmax(logits)))
        torch.testing.assert_close(out["token_prob"], torch.softmax(logits, 0).max().reshape(1))

    def test_synthesis_block_with_data_dependent_length(self):
        torch.manual_seed(4)
        example = (torch.randn(1, 7, 6), torch.randn(1, 6))
        other = (torch.randn(1, 11, 6), torch.randn(1, 6))
        self.assert_translation_matches(SynthesisBlock(), example, [example, other], ["tokens", "style"], ["audio"],
                                        {"tokens": {1: "N"}, "audio": {1: "S"}})

    def test_branch_and_loop_with_state(self):
        torch.manual_seed(5)
        example = (torch.randn(2, 4), torch.zeros(2, 4), torch.ones(1))
        negative = (torch.randn(2, 4), torch.randn(2, 4), -torch.ones(1))
        self.assert_translation_matches(Recurrent(), example, [example, negative], ["input", "state", "gain"],
                                        ["output", "stateN"])


if __name__ == "__main__":
    OPERATORS.run_tests()
