"""The transducer's feature extraction, which the published exports leave
out: samples [1, N] to normalised log-mel features [1, 128, T], computed as
the model was trained to see them."""
from typing import Dict

import numpy as np
import torch
from torch import Tensor

SAMPLE_RATE = 16000
N_FFT = 512
HOP = 160
WINDOW = 400
MEL_BANDS = 128
PREEMPHASIS = 0.97
LOG_GUARD = 2.0 ** -24
STD_GUARD = 1e-5


def hz_to_slaney_mel(hz):
    # Linear below 1 kHz, logarithmic above: 3 mels per 200 Hz, 27 per 6.4x.
    hz = np.asarray(hz, dtype=np.float64)
    linear = hz / (200.0 / 3)
    logarithmic = 15.0 + np.log(np.maximum(hz, 1e-10) / 1000.0) / (np.log(6.4) / 27.0)
    return np.where(hz >= 1000.0, logarithmic, linear)


def slaney_mel_to_hz(mel):
    mel = np.asarray(mel, dtype=np.float64)
    linear = mel * (200.0 / 3)
    logarithmic = 1000.0 * np.exp((np.log(6.4) / 27.0) * (mel - 15.0))
    return np.where(mel >= 15.0, logarithmic, linear)


def slaney_filterbank(bands=MEL_BANDS, n_fft=N_FFT, sample_rate=SAMPLE_RATE):
    """[bands, n_fft / 2 + 1] triangles on the Slaney mel scale from 0 Hz to
    Nyquist, each scaled to unit area (Slaney normalisation)."""
    frequencies = np.linspace(0.0, sample_rate / 2, n_fft // 2 + 1)
    edges = slaney_mel_to_hz(np.linspace(hz_to_slaney_mel(0.0), hz_to_slaney_mel(sample_rate / 2), bands + 2))
    widths = np.diff(edges)
    ramps = edges[:, None] - frequencies[None, :]
    rising = -ramps[:-2] / widths[:-1, None]
    falling = ramps[2:] / widths[1:, None]
    weights = np.maximum(0.0, np.minimum(rising, falling))
    weights *= (2.0 / (edges[2:] - edges[:-2]))[:, None]
    return weights.astype(np.float32)


class ParakeetPreprocessor(torch.nn.Module):
    """{"audio_signal": float32 [1, N], "audio_length": int32 [1]} ->
    {"mel": float32 [1, 128, T], "mel_length": int32 [1]}, T = N / 160 + 1.
    Frames past the valid length are zero and take no part in the
    normalisation; samples past it do not leak into the valid frames'
    neighbours through the pre-emphasis."""

    def __init__(self):
        super().__init__()
        self.register_buffer("window", torch.hann_window(WINDOW, periodic=False, dtype=torch.float32))
        self.register_buffer("filters", torch.from_numpy(slaney_filterbank()))
        self.n_fft, self.hop, self.window_length = N_FFT, HOP, WINDOW
        self.preemphasis, self.log_guard, self.std_guard = PREEMPHASIS, LOG_GUARD, STD_GUARD

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        audio = inputs["audio_signal"].to(torch.float32)
        samples = audio.size(1)
        # A length beyond the signal would count padding frames as speech.
        length = inputs["audio_length"].to(torch.int64).clamp(0, samples)
        emphasised = torch.cat([audio[:, :1], audio[:, 1:] - self.preemphasis * audio[:, :-1]], 1)
        inside = torch.arange(samples)[None, :] < length[:, None]
        emphasised = emphasised.masked_fill(~inside, 0.0)
        spectrum = torch.stft(emphasised, self.n_fft, self.hop, self.window_length, self.window, center=True, pad_mode="constant",
                              return_complex=True)
        power = spectrum.real * spectrum.real + spectrum.imag * spectrum.imag
        mel = torch.log(torch.matmul(self.filters, power) + self.log_guard)
        frames = torch.div(length, self.hop, rounding_mode="floor") + 1
        valid = (torch.arange(mel.size(2))[None, :] < frames[:, None])[:, None, :]
        count = valid.sum(2, keepdim=True).to(torch.float32)
        mean = mel.masked_fill(~valid, 0.0).sum(2, keepdim=True) / count
        spread = (mel - mean).masked_fill(~valid, 0.0).pow(2).sum(2, keepdim=True)
        std = torch.sqrt(spread / (count - 1.0).clamp(min=1.0)) + self.std_guard
        normalised = ((mel - mean) / std).masked_fill(~valid, 0.0)
        return {"mel": normalised, "mel_length": frames.to(torch.int32)}
