#!/usr/bin/python3
"""Writes a random-weight transducer model set of the shipped model's size.

The set has the engine's own layout (four TorchScript model folders taking and
returning dictionaries keyed by the engine's feature names, and
parakeet_vocab.json) so the recogniser loads and runs it exactly as it would
the real release: a FastConformer encoder of 24 blocks, width 1024, with
relative-position attention (about 609 M parameters), an 8193 x 640 embedding
and a two-layer LSTM of 640, and a joint with 8198 outputs (8193 tokens with
the blank last, then 5 durations).

Random weights say nothing about words, but the speed of a run depends on how
many tokens the decoder emits, so the joint's blank bias is calibrated until a
15 s window of the benchmark's audio yields a speech-like token count.

Usage: write-parakeet-size-models.py OUTPUT_FOLDER
writes OUTPUT_FOLDER/fp32/parakeet-tdt-0.6b-v3-coreml and
OUTPUT_FOLDER/int8/parakeet-tdt-0.6b-v3-coreml (the same weights with every
linear layer dynamically quantised to int8 for the oneDNN engine).
Needs Debian's python3-torch: scripts/install-deps model-writer.
"""

import json
import math
import os
import sys
from typing import Dict, Tuple

import torch
import torch.nn as nn
import torch.nn.functional as F
from torch import Tensor

SAMPLE_RATE = 16000
WINDOW_SAMPLES = 240000
MEL_BANDS = 128
N_FFT = 512
HOP = 160
WIN = 400
D_MODEL = 1024
HEADS = 8
FF_WIDTH = 4096
BLOCKS = 24
CONV_KERNEL = 9
SUBSAMPLING_CHANNELS = 256
DECODER_WIDTH = 640
VOCABULARY = 8192  # tokens without the blank
BLANK = VOCABULARY
DURATIONS = 5
# Parakeet speakers emit about 4 tokens a second: 60 in a 15 s window.
TARGET_TOKENS_PER_WINDOW = 60
RELEASE_FOLDER = "parakeet-tdt-0.6b-v3-coreml"


def bench_audio(samples: int) -> Tensor:
    """The kind of signal the benchmark transcribes: noise
    whose loudness moves like syllables, with pauses."""
    index = torch.arange(samples, dtype=torch.float64)
    generator = torch.Generator().manual_seed(37)
    noise = torch.rand(samples, generator=generator, dtype=torch.float64) * 2 - 1
    syllables = 0.5 + 0.5 * torch.sin(2 * math.pi * 4.0 * index / SAMPLE_RATE)
    phrases = (torch.sin(2 * math.pi * 0.25 * index / SAMPLE_RATE) > -0.6).double()
    return (0.1 * noise * syllables * phrases).float()


class Preprocessor(nn.Module):
    """Log-mel features as the model toolkit computes them, normalised per band
    over the valid frames."""

    def __init__(self):
        super().__init__()
        self.n_fft, self.hop, self.win = N_FFT, HOP, WIN
        self.register_buffer("window", torch.hann_window(WIN, periodic=False))
        bins = N_FFT // 2 + 1
        centres = torch.linspace(0, bins - 1, MEL_BANDS + 2)
        grid = torch.arange(bins, dtype=torch.float32)
        rising = (grid[None, :] - centres[:-2, None]) / (centres[1:-1, None] - centres[:-2, None])
        falling = (centres[2:, None] - grid[None, :]) / (centres[2:, None] - centres[1:-1, None])
        self.register_buffer("filters", torch.clamp(torch.minimum(rising, falling), min=0.0))

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        audio = inputs["audio_signal"].float()
        length = inputs["audio_length"].long()
        emphasised = torch.cat([audio[:, :1], audio[:, 1:] - 0.97 * audio[:, :-1]], 1)
        spectrum = torch.stft(emphasised, self.n_fft, self.hop, self.win, self.window, center=True,
                              pad_mode="constant", return_complex=True)
        power = spectrum.real * spectrum.real + spectrum.imag * spectrum.imag
        mel = torch.log(torch.matmul(self.filters, power) + 2.0 ** -24)
        frames = torch.div(length, self.hop, rounding_mode="floor") + 1
        valid = (torch.arange(mel.size(2))[None, :] < frames[:, None]).float()[:, None, :]
        count = valid.sum(2, keepdim=True)
        mean = (mel * valid).sum(2, keepdim=True) / count
        std = torch.sqrt(((mel - mean) * valid).pow(2).sum(2, keepdim=True) / (count - 1.0))
        normalised = (mel - mean) / (std + 1e-5) * valid
        return {"mel": normalised, "mel_length": frames.int()}


class FeedForward(nn.Module):
    def __init__(self):
        super().__init__()
        self.norm = nn.LayerNorm(D_MODEL)
        self.up = nn.Linear(D_MODEL, FF_WIDTH)
        self.down = nn.Linear(FF_WIDTH, D_MODEL)

    def forward(self, x: Tensor) -> Tensor:
        return self.down(F.silu(self.up(self.norm(x))))


class RelativePositionAttention(nn.Module):
    """Transformer-XL attention: content and position terms with their own
    learnt biases, the position term shifted into place."""

    def __init__(self):
        super().__init__()
        self.heads, self.width = HEADS, D_MODEL // HEADS
        self.norm = nn.LayerNorm(D_MODEL)
        self.query = nn.Linear(D_MODEL, D_MODEL)
        self.key = nn.Linear(D_MODEL, D_MODEL)
        self.value = nn.Linear(D_MODEL, D_MODEL)
        self.out = nn.Linear(D_MODEL, D_MODEL)
        self.position = nn.Linear(D_MODEL, D_MODEL, bias=False)
        self.bias_u = nn.Parameter(torch.zeros(HEADS, D_MODEL // HEADS))
        self.bias_v = nn.Parameter(torch.zeros(HEADS, D_MODEL // HEADS))

    def shifted(self, scores: Tensor) -> Tensor:
        b, h, t, p = scores.shape
        padded = F.pad(scores, [1, 0])
        return padded.view(b, h, p + 1, t)[:, :, 1:].reshape(b, h, t, p)[:, :, :, : p // 2 + 1]

    def forward(self, x: Tensor, positions: Tensor, mask: Tensor) -> Tensor:
        b, t, d = x.shape
        heads, width = self.heads, self.width
        y = self.norm(x)
        q = self.query(y).view(b, t, heads, width)
        k = self.key(y).view(b, t, heads, width).transpose(1, 2)
        v = self.value(y).view(b, t, heads, width).transpose(1, 2)
        p = self.position(positions).view(1, -1, heads, width).transpose(1, 2)
        content = torch.matmul((q + self.bias_u).transpose(1, 2), k.transpose(2, 3))
        position = self.shifted(torch.matmul((q + self.bias_v).transpose(1, 2), p.transpose(2, 3)))
        scores = (content + position[:, :, :, :t]) / math.sqrt(width)
        scores = scores.masked_fill(mask, -10000.0)
        attended = torch.matmul(torch.softmax(scores, -1), v)
        return self.out(attended.transpose(1, 2).reshape(b, t, d))


class Convolution(nn.Module):
    """Pointwise layers as linear layers (the same arithmetic), so dynamic
    quantisation reaches them."""

    def __init__(self):
        super().__init__()
        self.norm = nn.LayerNorm(D_MODEL)
        self.pointwise_in = nn.Linear(D_MODEL, 2 * D_MODEL)
        self.depthwise = nn.Conv1d(D_MODEL, D_MODEL, CONV_KERNEL, padding=CONV_KERNEL // 2, groups=D_MODEL)
        self.batch_norm = nn.BatchNorm1d(D_MODEL)
        self.pointwise_out = nn.Linear(D_MODEL, D_MODEL)

    def forward(self, x: Tensor, pad: Tensor) -> Tensor:
        y = F.glu(self.pointwise_in(self.norm(x)), -1).masked_fill(pad, 0.0)
        y = F.silu(self.batch_norm(self.depthwise(y.transpose(1, 2))))
        return self.pointwise_out(y.transpose(1, 2))


class ConformerBlock(nn.Module):
    def __init__(self):
        super().__init__()
        self.first_feed_forward = FeedForward()
        self.attention = RelativePositionAttention()
        self.convolution = Convolution()
        self.second_feed_forward = FeedForward()
        self.norm = nn.LayerNorm(D_MODEL)

    def forward(self, x: Tensor, positions: Tensor, mask: Tensor, pad: Tensor) -> Tensor:
        x = x + 0.5 * self.first_feed_forward(x)
        x = x + self.attention(x, positions, mask)
        x = x + self.convolution(x, pad)
        x = x + 0.5 * self.second_feed_forward(x)
        return self.norm(x)


class Encoder(nn.Module):
    def __init__(self):
        super().__init__()
        c = SUBSAMPLING_CHANNELS
        self.d_model = D_MODEL
        self.subsampling = nn.Sequential(
            nn.Conv2d(1, c, 3, 2, 1), nn.ReLU(),
            nn.Conv2d(c, c, 3, 2, 1, groups=c), nn.Conv2d(c, c, 1), nn.ReLU(),
            nn.Conv2d(c, c, 3, 2, 1, groups=c), nn.Conv2d(c, c, 1), nn.ReLU())
        self.subsampled = nn.Linear(c * (MEL_BANDS // 8), D_MODEL)
        self.blocks = nn.ModuleList([ConformerBlock() for _ in range(BLOCKS)])

    def relative_positions(self, t: int) -> Tensor:
        d = self.d_model
        positions = torch.arange(t - 1, -t, -1, dtype=torch.float32)[:, None]
        rates = torch.exp(torch.arange(0, d, 2, dtype=torch.float32) * (-math.log(10000.0) / d))
        table = torch.zeros(2 * t - 1, d)
        table[:, 0::2] = torch.sin(positions * rates)
        table[:, 1::2] = torch.cos(positions * rates)
        return table

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        mel = inputs["mel"].float()
        length = inputs["mel_length"].long()
        x = self.subsampling(mel.transpose(1, 2)[:, None])
        b, c, t, f = x.shape
        x = self.subsampled(x.transpose(1, 2).reshape(b, t, c * f))
        for _ in range(3):
            length = torch.div(length + 1, 2, rounding_mode="floor")
        valid = torch.arange(t)[None, :] < length[:, None]
        mask = ~(valid[:, None, :, None] & valid[:, None, None, :])
        pad = ~valid[:, :, None]
        positions = self.relative_positions(t)
        for block in self.blocks:
            x = block(x, positions, mask, pad)
        return {"encoder": x.transpose(1, 2).contiguous(), "encoder_length": length.int()}


class Decoder(nn.Module):
    def __init__(self):
        super().__init__()
        self.embedding = nn.Embedding(VOCABULARY + 1, DECODER_WIDTH)
        self.lstm = nn.LSTM(DECODER_WIDTH, DECODER_WIDTH, 2, batch_first=True)

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        embedded = self.embedding(inputs["targets"].long())
        output, (h, c) = self.lstm(embedded, (inputs["h_in"].float(), inputs["c_in"].float()))
        return {"decoder": output.transpose(1, 2).contiguous(), "h_out": h, "c_out": c}


class Joint(nn.Module):
    def __init__(self):
        super().__init__()
        self.encoder_projection = nn.Linear(D_MODEL, DECODER_WIDTH)
        self.decoder_projection = nn.Linear(DECODER_WIDTH, DECODER_WIDTH)
        self.output = nn.Linear(DECODER_WIDTH, VOCABULARY + 1 + DURATIONS)
        self.tokens = VOCABULARY + 1

    def logits(self, encoder_step: Tensor, decoder_step: Tensor) -> Tensor:
        hidden = self.encoder_projection(encoder_step.transpose(1, 2)) \
            + self.decoder_projection(decoder_step.transpose(1, 2))
        return self.output(torch.relu(hidden))

    def decision(self, logits: Tensor) -> Dict[str, Tensor]:
        tokens = logits[:, :, : self.tokens]
        token = tokens.argmax(-1, keepdim=True)
        probability = torch.softmax(tokens, -1).gather(-1, token)
        duration = logits[:, :, self.tokens:].argmax(-1, keepdim=True)
        return {"token_id": token.int(), "token_prob": probability, "duration": duration.int()}

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        return self.decision(self.logits(inputs["encoder_step"].float(), inputs["decoder_step"].float()))

    # The same arithmetic taken apart, which the recogniser uses when a joint
    # offers it: the encoder side once per window, the decoder side once per
    # decoder output, and only the output layer per step.
    @torch.jit.export
    def project_encoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        return {"encoder_projection": self.encoder_projection(inputs["encoder_frames"].float())}

    @torch.jit.export
    def project_decoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        return {"decoder_projection": self.decoder_projection(inputs["decoder_step"].float().transpose(1, 2))}

    @torch.jit.export
    def decide(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        hidden = inputs["encoder_projection_step"] + inputs["decoder_projection"]
        return self.decision(self.output(torch.relu(hidden)))


def greedy_token_count(joint: Joint, decoder: Decoder, encoded: Tensor) -> int:
    """Tokens a greedy TDT decode of one window emits (durations 0..4)."""
    frames = encoded.size(2)
    h = torch.zeros(2, 1, DECODER_WIDTH)
    c = torch.zeros(2, 1, DECODER_WIDTH)
    step = decoder({"targets": torch.tensor([[BLANK]]), "h_in": h, "c_in": c})
    emitted, t, symbols = 0, 0, 0
    while t < frames:
        decision = joint({"encoder_step": encoded[:, :, t:t + 1], "decoder_step": step["decoder"]})
        token, duration = int(decision["token_id"]), int(decision["duration"])
        if token == BLANK:
            t += max(1, duration)
            continue
        emitted += 1
        step = decoder({"targets": torch.tensor([[token]]), "h_in": step["h_out"], "c_in": step["c_out"]})
        symbols = symbols + 1 if duration == 0 else 0
        t += duration if 0 < symbols < 10 or duration else 1
    return emitted


def calibrate_blank(joint: Joint, decoder: Decoder, encoded: Tensor) -> None:
    low, high = -20.0, 40.0
    for _ in range(12):
        middle = (low + high) / 2
        joint.output.bias.data[BLANK] = middle
        if greedy_token_count(joint, decoder, encoded) > TARGET_TOKENS_PER_WINDOW:
            low = middle
        else:
            high = middle
    joint.output.bias.data[BLANK] = high
    count = greedy_token_count(joint, decoder, encoded)
    print(f"blank bias {high:.3f}: {count} tokens in a 15 s window", flush=True)


def save(module: nn.Module, folder: str, name: str) -> None:
    path = os.path.join(folder, name + ".mlmodelc")
    os.makedirs(path, exist_ok=True)
    torch.jit.save(torch.jit.script(module), os.path.join(path, "model.pt"))


def write_set(folder: str, models: Tuple[nn.Module, nn.Module, nn.Module, nn.Module]) -> None:
    os.makedirs(folder, exist_ok=True)
    for name, module in zip(["Preprocessor", "Encoder", "Decoder", "JointDecision"], models):
        save(module, folder, name)
    vocabulary = {str(i): ("\u2581" if i % 3 == 0 else "") + f"t{i}" for i in range(VOCABULARY)}
    with open(os.path.join(folder, "parakeet_vocab.json"), "w", encoding="utf-8") as out:
        json.dump(vocabulary, out, ensure_ascii=False)
    print("wrote", folder, flush=True)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    output = sys.argv[1]
    torch.manual_seed(37)
    torch.backends.quantized.engine = "onednn"
    models = (Preprocessor().eval(), Encoder().eval(), Decoder().eval(), Joint().eval())
    print("encoder parameters:", sum(p.numel() for p in models[1].parameters()), flush=True)
    with torch.inference_mode():
        audio = bench_audio(WINDOW_SAMPLES)[None, :]
        features = models[0]({"audio_signal": audio, "audio_length": torch.tensor([WINDOW_SAMPLES], dtype=torch.int32)})
        encoded = models[1](features)["encoder"]
        calibrate_blank(models[3], models[2], encoded)
    write_set(os.path.join(output, "fp32", RELEASE_FOLDER), models)
    quantised = tuple(torch.quantization.quantize_dynamic(m, {nn.Linear}, dtype=torch.qint8)
                      if i in (1, 3) else m for i, m in enumerate(models))
    write_set(os.path.join(output, "int8", RELEASE_FOLDER), quantised)
    return 0


if __name__ == "__main__":
    sys.exit(main())
