#!/usr/bin/python3
"""The transducer's own feature extraction against independent references:
its Slaney filterbank against torchaudio's, and whole features against a
NumPy computation of the same maths (framing, FFT and statistics written
out by hand). Exits 77 (skipped) without the converter's packages."""
import unittest

import converter_packages

converter_packages.require()

try:
    import torchaudio.functional  # noqa: E402
except ImportError:
    print("SKIPPED: python3-torchaudio is not installed (scripts/install-deps model-tools)")
    raise SystemExit(converter_packages.SKIPPED)

import numpy as np  # noqa: E402
import torch  # noqa: E402

from convertmodels.model_folder import script  # noqa: E402
from convertmodels.parakeet_preprocessor import ParakeetPreprocessor, slaney_filterbank  # noqa: E402


def torchaudio_filterbank(bands, n_fft, sample_rate):
    return torchaudio.functional.melscale_fbanks(n_fft // 2 + 1, 0.0, sample_rate / 2, bands, sample_rate,
                                                 norm="slaney", mel_scale="slaney").numpy().T


def reference_features(audio, length):
    """Float64 features of one signal; frames past the valid ones are 0."""
    audio = audio.astype(np.float64)
    length = min(length, len(audio))
    emphasised = np.concatenate([audio[:1], audio[1:] - 0.97 * audio[:-1]])
    emphasised[length:] = 0.0
    padded = np.pad(emphasised, 256)
    window = np.zeros(512)
    window[56:456] = np.hanning(400)
    count = len(audio) // 160 + 1
    frames = np.stack([padded[i * 160:i * 160 + 512] * window for i in range(count)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    mel = np.log(power @ torchaudio_filterbank(128, 512, 16000).T.astype(np.float64) + 2.0 ** -24).T
    valid = length // 160 + 1
    mean = mel[:, :valid].mean(1, keepdims=True)
    std = np.sqrt(((mel[:, :valid] - mean) ** 2).sum(1, keepdims=True) / max(valid - 1, 1)) + 1e-5
    out = (mel - mean) / std
    out[:, valid:] = 0.0
    return out, valid


class SlaneyFilterbankTest(unittest.TestCase):
    def test_matches_torchaudio(self):
        for bands, n_fft, rate in [(128, 512, 16000), (80, 512, 16000), (64, 400, 8000), (40, 1024, 22050)]:
            with self.subTest(bands=bands, n_fft=n_fft, rate=rate):
                ours = slaney_filterbank(bands, n_fft, rate)
                self.assertEqual(ours.shape, (bands, n_fft // 2 + 1))
                np.testing.assert_allclose(ours, torchaudio_filterbank(bands, n_fft, rate), rtol=1e-4, atol=1e-6)


class PreprocessorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.preprocessor = script(ParakeetPreprocessor().eval())

    def features(self, audio, length):
        with torch.inference_mode():
            out = self.preprocessor({"audio_signal": torch.from_numpy(audio)[None, :],
                                     "audio_length": torch.tensor([length], dtype=torch.int32)})
        return out["mel"][0].numpy(), out["mel_length"]

    def test_matches_the_reference(self):
        rng = np.random.default_rng(7)
        tone = np.sin(2 * np.pi * 440 * np.arange(16000) / 16000).astype(np.float32) * 0.3
        noise = (rng.standard_normal(16000) * 0.1).astype(np.float32)
        cases = [
            ("whole signal", tone + noise, 16000),
            ("valid part shorter than the window", tone + noise, 9000),
            ("one valid frame", noise, 100),
            ("length past the signal counts the signal only", noise[:4000], 99999),
            ("padding after the valid part does not leak in", np.concatenate([tone[:8000], noise[:8000]]), 8000),
        ]
        for label, audio, length in cases:
            with self.subTest(label):
                mel, mel_length = self.features(audio, length)
                want, valid = reference_features(audio, length)
                self.assertEqual(mel.shape, (128, len(audio) // 160 + 1))
                self.assertEqual(mel_length.dtype, torch.int32)
                self.assertEqual(int(mel_length[0]), valid)
                np.testing.assert_allclose(mel, want, atol=2e-3, rtol=1e-3)

    def test_padding_beyond_the_length_changes_nothing_valid(self):
        rng = np.random.default_rng(3)
        speech = (rng.standard_normal(8000) * 0.2).astype(np.float32)
        quiet = np.concatenate([speech, np.zeros(8000, np.float32)])
        loud = np.concatenate([speech, np.ones(8000, np.float32)])
        a, _ = self.features(quiet, 8000)
        b, _ = self.features(loud, 8000)
        np.testing.assert_allclose(a, b, atol=1e-5)


if __name__ == "__main__":
    unittest.main()
