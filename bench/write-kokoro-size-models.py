#!/usr/bin/python3
"""Writes a random-weight Kokoro synthesis set of the shipped model's size.

The set has the engine's own layout, the Kokoro folder the application
carries: the 15-second model "kokoro_21_15s.mlmodelc" (a TorchScript module
taking and returning dictionaries keyed by the engine's feature names, with
its declared inputs and outputs), "vocab_index.json", "us_lexicon_cache.json"
and "voices/af_heart.json", so the synthesizer loads and runs it exactly as it
would the real release.

The graph does Kokoro's work, not only its parameter count (81 M: Kokoro's 82 M
less the ALBERT pooler, which plays no part in synthesis):
- an ALBERT text encoder over the tokens (embedding 128, hidden 768, 12 heads,
  intermediate 2048, 12 layers sharing one set of weights), projected to 512;
- a text encoder (embedding 512, three convolutions of width 5 with layer norm
  and leaky ReLU, a bidirectional LSTM of 256 each way);
- the prosody predictor: three style-conditioned bidirectional LSTMs with
  adaptive layer norm, a duration LSTM and a 50-bin duration projection, and
  F0 and energy branches of adaptive-instance-norm residual blocks (512, then
  256 channels at twice the frame rate);
- the alignment: every token repeated by its predicted duration, so the
  length of the rest of the work depends on the data;
- the decoder: adaptive-instance-norm residual blocks at 1024 channels
  conditioned on F0 and energy, and the iSTFTNet generator: a harmonic source
  from F0, transposed convolutions upsampling by 10 and 6 with multi-
  receptive-field residual blocks (kernels 3, 7, 11), a 22-channel output
  (magnitude and phase of an 11-bin spectrum) and an inverse STFT (n_fft 20,
  hop 5) at 24 kHz: 600 samples per frame.

Random weights say nothing about speech, but the work of a chunk grows with
the frames its durations ask for, so the duration projection's bias is
calibrated until the benchmark's text speaks at about 13.5 tokens a second,
as Kokoro does; the output layer is scaled so the spectrum stays finite.

Usage: write-kokoro-size-models.py OUTPUT_FOLDER
writes OUTPUT_FOLDER/fp32/kokoro and OUTPUT_FOLDER/int8/kokoro (the same
weights with every linear and LSTM layer dynamically quantised to int8 for
the oneDNN engine; the convolutions stay fp32), and the benchmark's text as
OUTPUT_FOLDER/kokoro-benchmark-text.txt.
Needs Debian's python3-torch: scripts/install-deps model-writer.
"""

import json
import math
import os
import sys
from typing import Dict, List, Tuple

import torch
import torch.nn as nn
import torch.nn.functional as F
from torch import Tensor

SAMPLE_RATE = 24000
FRAME_SAMPLES = 600
TOKEN_CAPACITY = 249
STYLE_WIDTH = 128
VOCABULARY = 178
ALBERT_EMBEDDING = 128
ALBERT_HIDDEN = 768
ALBERT_HEADS = 12
ALBERT_INTERMEDIATE = 2048
ALBERT_LAYERS = 12
ALBERT_POSITIONS = 512
HIDDEN = 512
DURATION_BINS = 50
DECODER_WIDTH = 1024
RESIDUAL_WIDTH = 64
GENERATOR_WIDTH = 512
UPSAMPLE_RATES = [10, 6]
UPSAMPLE_KERNELS = [20, 12]
RESBLOCK_KERNELS = [3, 7, 11]
DILATIONS = [1, 3, 5]
N_FFT = 20
HOP = 5
HARMONICS = 9
# Kokoro speaks 12-15 phoneme tokens a second.
TOKENS_PER_SECOND = 13.5
F0_HZ = 180.0
MODEL_FOLDER = "kokoro_21_15s.mlmodelc"
VOICE = "af_heart"

BENCHMARK_TEXT = ("Thanks for joining the call this morning. I want to walk you through the quarterly numbers "
                  "before the board meeting on Friday, and then we can agree on the next steps for the launch "
                  "plan together.")
PUNCTUATION = [";", ":", ",", ".", "!", "?", "\u2014", "\u2026", "\"", "(", ")", "\u201c", "\u201d", " "]
IPA = ("\u0251\u0250\u0252\u00e6\u03b2\u0254\u0255\u00e7\u0256\u00f0\u02a4\u0259\u025a\u025b\u025c\u025f\u0261"
       "\u0265\u0268\u026a\u029d\u026f\u0270\u014b\u0273\u0272\u0274\u00f8\u0278\u03b8\u0153\u0279\u027e\u027b"
       "\u0281\u027d\u0282\u0283\u0288\u02a7\u028a\u028b\u028c\u0263\u0264\u03c7\u028e\u0292\u0294\u02c8\u02cc"
       "\u02d0\u02b0\u02b2\u2193\u2192\u2197\u2198\u1d7b")


def vocabulary() -> Dict[str, int]:
    """Kokoro's 178 ids: 0 is the boundary, then punctuation, letters and IPA
    symbols."""
    symbols = PUNCTUATION + [chr(c) for c in range(ord("a"), ord("z") + 1)] \
        + [chr(c) for c in range(ord("A"), ord("Z") + 1)] + list(IPA)
    symbols = list(dict.fromkeys(symbols))[: VOCABULARY - 1]
    return {symbol: i + 1 for i, symbol in enumerate(symbols)}


def words_of(text: str) -> List[str]:
    return [w.strip(".,;:!?") for w in text.split() if w.strip(".,;:!?")]


def pronunciation(word: str) -> List[str]:
    return list(word.lower())


def benchmark_ids(vocab: Dict[str, int]) -> List[int]:
    """The ids the engine's chunker makes of the benchmark text: words apart by
    a space, punctuation straight after its word and no space after it."""
    ids = [0]
    space_pending = False
    for piece in BENCHMARK_TEXT.split():
        word = piece.strip(".,;:!?")
        if space_pending:
            ids.append(vocab[" "])
        ids.extend(vocab[p] for p in pronunciation(word))
        space_pending = True
        for mark in piece[len(word):]:
            ids.append(vocab[mark])
            space_pending = False
    return ids + [0]


class AlbertLayer(nn.Module):
    def __init__(self):
        super().__init__()
        self.heads = ALBERT_HEADS
        self.query = nn.Linear(ALBERT_HIDDEN, ALBERT_HIDDEN)
        self.key = nn.Linear(ALBERT_HIDDEN, ALBERT_HIDDEN)
        self.value = nn.Linear(ALBERT_HIDDEN, ALBERT_HIDDEN)
        self.dense = nn.Linear(ALBERT_HIDDEN, ALBERT_HIDDEN)
        self.attention_norm = nn.LayerNorm(ALBERT_HIDDEN)
        self.ffn = nn.Linear(ALBERT_HIDDEN, ALBERT_INTERMEDIATE)
        self.ffn_output = nn.Linear(ALBERT_INTERMEDIATE, ALBERT_HIDDEN)
        self.full_norm = nn.LayerNorm(ALBERT_HIDDEN)

    def forward(self, x: Tensor) -> Tensor:
        b, t, d = x.shape
        width = d // self.heads
        q = self.query(x).view(b, t, self.heads, width).transpose(1, 2)
        k = self.key(x).view(b, t, self.heads, width).transpose(1, 2)
        v = self.value(x).view(b, t, self.heads, width).transpose(1, 2)
        attended = torch.matmul(torch.softmax(torch.matmul(q, k.transpose(2, 3)) / math.sqrt(width), -1), v)
        x = self.attention_norm(x + self.dense(attended.transpose(1, 2).reshape(b, t, d)))
        return self.full_norm(x + self.ffn_output(F.gelu(self.ffn(x), approximate="tanh")))


class Albert(nn.Module):
    """PL-BERT: one layer's weights applied twelve times."""

    def __init__(self):
        super().__init__()
        self.words = nn.Embedding(VOCABULARY, ALBERT_EMBEDDING)
        self.positions = nn.Embedding(ALBERT_POSITIONS, ALBERT_EMBEDDING)
        self.token_type = nn.Parameter(torch.randn(ALBERT_EMBEDDING) * 0.02)
        self.embedding_norm = nn.LayerNorm(ALBERT_EMBEDDING)
        self.mapping = nn.Linear(ALBERT_EMBEDDING, ALBERT_HIDDEN)
        self.layer = AlbertLayer()
        self.depth = ALBERT_LAYERS

    def forward(self, ids: Tensor) -> Tensor:
        positions = torch.arange(ids.size(1))[None, :]
        x = self.embedding_norm(self.words(ids) + self.positions(positions) + self.token_type)
        x = self.mapping(x)
        for _ in range(self.depth):
            x = self.layer(x)
        return x


class ConvNorm(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv = nn.Conv1d(HIDDEN, HIDDEN, 5, padding=2)
        self.norm = nn.LayerNorm(HIDDEN)

    def forward(self, x: Tensor) -> Tensor:
        return F.leaky_relu(self.norm(self.conv(x).transpose(1, 2)).transpose(1, 2), 0.2)


class TextEncoder(nn.Module):
    def __init__(self):
        super().__init__()
        self.embedding = nn.Embedding(VOCABULARY, HIDDEN)
        self.convs = nn.ModuleList([ConvNorm() for _ in range(3)])
        self.lstm = nn.LSTM(HIDDEN, HIDDEN // 2, batch_first=True, bidirectional=True)

    def forward(self, ids: Tensor) -> Tensor:
        x = self.embedding(ids).transpose(1, 2)
        for block in self.convs:
            x = block(x)
        x, _ = self.lstm(x.transpose(1, 2))
        return x


class AdaLayerNorm(nn.Module):
    def __init__(self, channels: int):
        super().__init__()
        self.channels = channels
        self.fc = nn.Linear(STYLE_WIDTH, 2 * channels)

    def forward(self, x: Tensor, style: Tensor) -> Tensor:
        gamma, beta = self.fc(style)[:, None, :].chunk(2, -1)
        return (1 + gamma) * F.layer_norm(x, [self.channels]) + beta


class AdaIN(nn.Module):
    def __init__(self, channels: int):
        super().__init__()
        self.fc = nn.Linear(STYLE_WIDTH, 2 * channels)

    def forward(self, x: Tensor, style: Tensor) -> Tensor:
        gamma, beta = self.fc(style)[:, :, None].chunk(2, 1)
        return (1 + gamma) * F.instance_norm(x) + beta


class AdainResBlock(nn.Module):
    """Residual block with style-adaptive instance norm; `upsample` doubles the
    frame rate (a depthwise transposed convolution on the residual side)."""

    def __init__(self, channels_in: int, channels_out: int, upsample: bool = False):
        super().__init__()
        self.upsample = upsample
        self.norm1 = AdaIN(channels_in)
        self.pool = nn.ConvTranspose1d(channels_in, channels_in, 3, stride=2, padding=1, output_padding=1,
                                       groups=channels_in) if upsample else nn.Identity()
        self.conv1 = nn.Conv1d(channels_in, channels_out, 3, padding=1)
        self.norm2 = AdaIN(channels_out)
        self.conv2 = nn.Conv1d(channels_out, channels_out, 3, padding=1)
        self.shortcut = nn.Conv1d(channels_in, channels_out, 1, bias=False) \
            if channels_in != channels_out else nn.Identity()

    def forward(self, x: Tensor, style: Tensor) -> Tensor:
        r = self.pool(F.leaky_relu(self.norm1(x, style), 0.2))
        r = self.conv2(F.leaky_relu(self.norm2(self.conv1(r), style), 0.2))
        if self.upsample:
            x = F.interpolate(x, scale_factor=2.0, mode="nearest")
        return (r + self.shortcut(x)) / math.sqrt(2.0)


class StyledLstm(nn.Module):
    def __init__(self):
        super().__init__()
        self.lstm = nn.LSTM(HIDDEN + STYLE_WIDTH, HIDDEN // 2, batch_first=True, bidirectional=True)
        self.norm = AdaLayerNorm(HIDDEN)

    def forward(self, x: Tensor, style: Tensor) -> Tensor:
        x, _ = self.lstm(x)
        return self.norm(x, style)


class Branch(nn.Module):
    """F0 or energy: three residual blocks, the second at twice the frame rate."""

    def __init__(self):
        super().__init__()
        self.blocks = nn.ModuleList([AdainResBlock(HIDDEN, HIDDEN), AdainResBlock(HIDDEN, HIDDEN // 2, True),
                                     AdainResBlock(HIDDEN // 2, HIDDEN // 2)])
        self.projection = nn.Conv1d(HIDDEN // 2, 1, 1)

    def forward(self, x: Tensor, style: Tensor) -> Tensor:
        for block in self.blocks:
            x = block(x, style)
        return self.projection(x)[:, 0]


class ProsodyPredictor(nn.Module):
    def __init__(self):
        super().__init__()
        self.text_encoder = nn.ModuleList([StyledLstm() for _ in range(3)])
        self.lstm = nn.LSTM(HIDDEN + STYLE_WIDTH, HIDDEN // 2, batch_first=True, bidirectional=True)
        self.duration_projection = nn.Linear(HIDDEN, DURATION_BINS)
        self.shared = nn.LSTM(HIDDEN + STYLE_WIDTH, HIDDEN // 2, batch_first=True, bidirectional=True)
        self.f0 = Branch()
        self.energy = Branch()

    def encode(self, x: Tensor, style: Tensor) -> Tensor:
        styles = style[:, None, :].expand(x.size(0), x.size(1), style.size(1))
        x = torch.cat([x, styles], -1)
        for layer in self.text_encoder:
            x = torch.cat([layer(x, style), styles], -1)
        return x

    def durations(self, encoded: Tensor) -> Tensor:
        x, _ = self.lstm(encoded)
        frames = torch.sigmoid(self.duration_projection(x)).sum(-1)
        return torch.round(frames).clamp(min=1).long()[0]

    def f0_and_energy(self, aligned: Tensor, style: Tensor) -> Tuple[Tensor, Tensor]:
        x, _ = self.shared(aligned)
        x = x.transpose(1, 2)
        return self.f0(x, style), self.energy(x, style)


class Snake(nn.Module):
    def __init__(self, channels: int):
        super().__init__()
        self.alpha = nn.Parameter(torch.ones(1, channels, 1))

    def forward(self, x: Tensor) -> Tensor:
        return x + (1.0 / self.alpha) * torch.sin(self.alpha * x).pow(2)


class ResidualUnit(nn.Module):
    def __init__(self, channels: int, kernel: int, dilation: int):
        super().__init__()
        self.norm1 = AdaIN(channels)
        self.snake1 = Snake(channels)
        self.conv1 = nn.Conv1d(channels, channels, kernel, dilation=dilation, padding=dilation * (kernel - 1) // 2)
        self.norm2 = AdaIN(channels)
        self.snake2 = Snake(channels)
        self.conv2 = nn.Conv1d(channels, channels, kernel, padding=(kernel - 1) // 2)

    def forward(self, x: Tensor, style: Tensor) -> Tensor:
        y = self.conv1(self.snake1(self.norm1(x, style)))
        return x + self.conv2(self.snake2(self.norm2(y, style)))


class AdainResBlock1(nn.Module):
    """One receptive field of the generator: three dilations, 1, 3 and 5."""

    def __init__(self, channels: int, kernel: int):
        super().__init__()
        self.units = nn.ModuleList([ResidualUnit(channels, kernel, d) for d in DILATIONS])

    def forward(self, x: Tensor, style: Tensor) -> Tensor:
        for unit in self.units:
            x = unit(x, style)
        return x


class UpsampleStage(nn.Module):
    def __init__(self, index: int):
        super().__init__()
        channels_in = GENERATOR_WIDTH // 2 ** index
        channels = GENERATOR_WIDTH // 2 ** (index + 1)
        rate, kernel = UPSAMPLE_RATES[index], UPSAMPLE_KERNELS[index]
        self.last = index == len(UPSAMPLE_RATES) - 1
        self.up = nn.ConvTranspose1d(channels_in, channels, kernel, rate, padding=(kernel - rate) // 2)
        if self.last:
            self.source = nn.Conv1d(N_FFT + 2, channels, 1)
            self.source_block = AdainResBlock1(channels, 11)
        else:
            stride = math.prod(UPSAMPLE_RATES[index + 1:])
            self.source = nn.Conv1d(N_FFT + 2, channels, 2 * stride, stride=stride, padding=(stride + 1) // 2)
            self.source_block = AdainResBlock1(channels, 7)
        self.receptive_fields = nn.ModuleList([AdainResBlock1(channels, k) for k in RESBLOCK_KERNELS])
        self.fields = float(len(RESBLOCK_KERNELS))

    def forward(self, x: Tensor, harmonic: Tensor, style: Tensor) -> Tensor:
        source = self.source_block(self.source(harmonic), style)
        x = self.up(F.leaky_relu(x, 0.1))
        if self.last:
            x = F.pad(x, [1, 0], mode="reflect")
        x = x + source
        total = torch.zeros_like(x)
        for block in self.receptive_fields:
            total = total + block(x, style)
        return total / self.fields


class HarmonicSource(nn.Module):
    """Nine harmonics of F0 (phases integrated at the frame rate, then
    interpolated), noise where unvoiced, merged into one excitation."""

    def __init__(self):
        super().__init__()
        self.merge = nn.Linear(HARMONICS, 1)
        self.upsampling = math.prod(UPSAMPLE_RATES) * HOP
        self.sample_rate = float(SAMPLE_RATE)
        self.register_buffer("harmonics", torch.arange(1, HARMONICS + 1, dtype=torch.float32))

    def forward(self, f0: Tensor, phases: Tensor) -> Tensor:
        samples = f0.repeat_interleave(self.upsampling, 1)[:, :, None]
        steps = (samples * self.harmonics / self.sample_rate) % 1.0
        steps = torch.cat([steps[:, :1] + phases[:, None, :], steps[:, 1:]], 1)
        coarse = F.interpolate(steps.transpose(1, 2), scale_factor=1.0 / self.upsampling, mode="linear")
        phase = torch.cumsum(coarse, 2) * 2 * math.pi * self.upsampling
        phase = F.interpolate(phase, scale_factor=float(self.upsampling), mode="linear").transpose(1, 2)
        voiced = (samples > 10.0).float()
        index = torch.arange(phase.numel(), dtype=torch.float32).view(phase.shape)
        noise = torch.frac(torch.sin(index * 12.9898) * 43758.5453) - 0.5
        excitation = 0.1 * torch.sin(phase) * voiced + (voiced * 0.003 + (1 - voiced) * 0.033) * noise
        return torch.tanh(self.merge(excitation))[:, :, 0]


class Generator(nn.Module):
    def __init__(self):
        super().__init__()
        self.source = HarmonicSource()
        self.stages = nn.ModuleList([UpsampleStage(i) for i in range(len(UPSAMPLE_RATES))])
        self.post = nn.Conv1d(GENERATOR_WIDTH // 2 ** len(UPSAMPLE_RATES), N_FFT + 2, 7, padding=3)
        self.register_buffer("window", torch.hann_window(N_FFT))
        self.n_fft, self.hop, self.bins = N_FFT, HOP, N_FFT // 2 + 1

    def forward(self, x: Tensor, style: Tensor, f0: Tensor, phases: Tensor) -> Tensor:
        excitation = self.source(f0, phases)
        spectrum = torch.stft(excitation, self.n_fft, self.hop, self.n_fft, self.window, return_complex=True)
        harmonic = torch.cat([spectrum.abs(), torch.angle(spectrum)], 1)
        for stage in self.stages:
            x = stage(x, harmonic, style)
        x = self.post(F.leaky_relu(x))
        magnitude = torch.exp(x[:, : self.bins])
        phase = torch.sin(x[:, self.bins:])
        return torch.istft(torch.polar(magnitude, phase), self.n_fft, self.hop, self.n_fft, self.window)


class Decoder(nn.Module):
    def __init__(self):
        super().__init__()
        self.f0_conv = nn.Conv1d(1, 1, 3, stride=2, padding=1)
        self.energy_conv = nn.Conv1d(1, 1, 3, stride=2, padding=1)
        self.encode = AdainResBlock(HIDDEN + 2, DECODER_WIDTH)
        width = DECODER_WIDTH + 2 + RESIDUAL_WIDTH
        self.decode = nn.ModuleList([AdainResBlock(width, DECODER_WIDTH) for _ in range(3)]
                                    + [AdainResBlock(width, GENERATOR_WIDTH, True)])
        self.residual = nn.Conv1d(HIDDEN, RESIDUAL_WIDTH, 1)
        self.generator = Generator()

    def forward(self, aligned: Tensor, f0: Tensor, energy: Tensor, style: Tensor, phases: Tensor) -> Tensor:
        f = self.f0_conv(f0[:, None])
        e = self.energy_conv(energy[:, None])
        x = self.encode(torch.cat([aligned, f, e], 1), style)
        residual = self.residual(aligned)
        for block in self.decode:
            x = block(torch.cat([x, residual, f, e], 1), style)
        return self.generator(x, style, f0, phases)


class Kokoro(nn.Module):
    def __init__(self):
        super().__init__()
        self.bert = Albert()
        self.bert_encoder = nn.Linear(ALBERT_HIDDEN, HIDDEN)
        self.predictor = ProsodyPredictor()
        self.text_encoder = TextEncoder()
        self.decoder = Decoder()
        self.style_width, self.frame_samples = STYLE_WIDTH, FRAME_SAMPLES

    def valid_ids(self, inputs: Dict[str, Tensor]) -> Tensor:
        count = max(1, int(inputs["attention_mask"].sum().item()))
        return inputs["input_ids"].long()[:, :count]

    def prosody(self, ids: Tensor, prosody_style: Tensor) -> Tuple[Tensor, Tensor]:
        """The tokens' prosody features and their durations in frames."""
        encoded = self.predictor.encode(self.bert_encoder(self.bert(ids)), prosody_style)
        return encoded, self.predictor.durations(encoded)

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        ids = self.valid_ids(inputs)
        style = inputs["ref_s"].float()
        prosody_style = style[:, self.style_width:]
        encoded, frames = self.prosody(ids, prosody_style)
        aligned = encoded[0].repeat_interleave(frames, 0)[None]
        f0, energy = self.predictor.f0_and_energy(aligned, prosody_style)
        text = self.text_encoder(ids)[0].repeat_interleave(frames, 0).t()[None]
        audio = self.decoder(text, f0, energy, style[:, :self.style_width], inputs["random_phases"].float())
        length = (frames.sum() * self.frame_samples).int().reshape([1])
        return {"audio": audio, "audio_length_samples": length}


def benchmark_inputs(vocab: Dict[str, int], style: Tensor) -> Dict[str, Tensor]:
    ids = benchmark_ids(vocab)
    padded = torch.zeros(1, TOKEN_CAPACITY, dtype=torch.int32)
    padded[0, : len(ids)] = torch.tensor(ids, dtype=torch.int32)
    mask = torch.zeros(1, TOKEN_CAPACITY, dtype=torch.int32)
    mask[0, : len(ids)] = 1
    return {"input_ids": padded, "attention_mask": mask, "ref_s": style, "random_phases": torch.zeros(1, HARMONICS)}


def calibrate(model: Kokoro, inputs: Dict[str, Tensor]) -> None:
    """Duration bias for Kokoro's speaking rate, F0 near a speaking voice, and
    an output layer whose log-magnitudes stay near 1."""
    ids = model.valid_ids(inputs)
    prosody_style = inputs["ref_s"][:, STYLE_WIDTH:]
    target = ids.size(1) * SAMPLE_RATE / FRAME_SAMPLES / TOKENS_PER_SECOND
    bias = model.predictor.duration_projection.bias
    low, high = -12.0, 4.0
    for _ in range(16):
        middle = (low + high) / 2
        bias.data.fill_(middle)
        if float(model.prosody(ids, prosody_style)[1].sum()) > target:
            high = middle
        else:
            low = middle
    bias.data.fill_(low)
    frames = int(model.prosody(ids, prosody_style)[1].sum())
    print(f"duration bias {low:.3f}: {ids.size(1)} tokens, {frames} frames, "
          f"{frames * FRAME_SAMPLES / SAMPLE_RATE:.2f} s", flush=True)
    model.predictor.f0.projection.bias.data.fill_(F0_HZ)
    model.predictor.f0.projection.weight.data.mul_(10.0)
    post = model.decoder.generator.post
    captured: List[Tensor] = []
    handle = post.register_forward_hook(lambda module, args, output: captured.append(output))
    model(inputs)
    handle.remove()
    post.weight.data.div_(float(captured[0].std()))
    post.bias.data.zero_()
    audio = model(inputs)["audio"]
    print(f"audio: {audio.numel()} samples, peak {float(audio.abs().max()):.3f}, finite "
          f"{bool(torch.isfinite(audio).all())}", flush=True)


def feature(name: str, shape: List[int], data_type: str) -> Dict:
    return {"name": name, "shape": shape, "dataType": data_type}


def write_model(module: nn.Module, folder: str) -> None:
    os.makedirs(folder, exist_ok=True)
    torch.jit.save(torch.jit.script(module), os.path.join(folder, "model.pt"))
    inputs = [feature("input_ids", [1, TOKEN_CAPACITY], "Int32"),
              feature("attention_mask", [1, TOKEN_CAPACITY], "Int32"),
              feature("ref_s", [1, 2 * STYLE_WIDTH], "Float32"),
              feature("random_phases", [1, HARMONICS], "Float32")]
    outputs = [feature("audio", [1, -1], "Float32"), feature("audio_length_samples", [1], "Int32")]
    for name, described in (("inputs.json", inputs), ("outputs.json", outputs)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            json.dump(described, out, indent=2)


def write_json(path: str, value) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(value, out, ensure_ascii=False)


def write_set(folder: str, model: nn.Module, vocab: Dict[str, int], voice: Dict[str, List[float]]) -> None:
    write_model(model, os.path.join(folder, MODEL_FOLDER))
    write_json(os.path.join(folder, "vocab_index.json"), {"vocab": vocab})
    lower = {w.lower(): pronunciation(w) for w in words_of(BENCHMARK_TEXT)}
    exact = {w: pronunciation(w) for w in words_of(BENCHMARK_TEXT)}
    write_json(os.path.join(folder, "us_lexicon_cache.json"), {"lower": lower, "caseSensitive": exact})
    write_json(os.path.join(folder, "voices", VOICE + ".json"), voice)
    print("wrote", folder, flush=True)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    output = sys.argv[1]
    torch.manual_seed(82)
    torch.backends.quantized.engine = "onednn"
    vocab = vocabulary()
    # A Kokoro voice pack: one style row per token count.
    rows = torch.randn(510, 2 * STYLE_WIDTH) * 0.3
    voice = {str(i + 1): [round(float(v), 4) for v in rows[i]] for i in range(rows.size(0))}
    model = Kokoro().eval()
    print("parameters:", sum(p.numel() for p in model.parameters()), flush=True)
    inputs = benchmark_inputs(vocab, torch.tensor([voice[str(len(benchmark_ids(vocab)))]]))
    with torch.inference_mode():
        calibrate(model, inputs)
    write_set(os.path.join(output, "fp32", "kokoro"), model, vocab, voice)
    quantised = torch.quantization.quantize_dynamic(model, {nn.Linear, nn.LSTM}, dtype=torch.qint8)
    write_set(os.path.join(output, "int8", "kokoro"), quantised, vocab, voice)
    with open(os.path.join(output, "kokoro-benchmark-text.txt"), "w", encoding="utf-8") as out:
        out.write(BENCHMARK_TEXT + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
