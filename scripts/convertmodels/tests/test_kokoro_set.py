#!/usr/bin/python3
"""`convert-models kokoro` on a random-weight Kokoro-shaped model exported by
Debian's torch in the published layouts (sherpa-onnx: model.onnx with tokens,
style and speed, tokens.txt, voices.bin; the author's: onnx/model.onnx with
input_ids, tokenizer.json, voices/<id>.bin): the written set against the
eager module, and refusals that leave no partial tree. With BUILD_FOLDER set,
the converted set is also left in BUILD_FOLDER/kokoro-converted for the
engine's own test. With --operators FILE, what the code of the sets it
converts uses is listed in FILE for the model loader's operator check (see
converter_packages). Exits 77 (skipped) without the converter's packages."""
import io
import json
import os
import shutil
import sys
import tempfile
import unittest
import warnings
from pathlib import Path

import converter_packages

converter_packages.require()
OPERATORS = converter_packages.OperatorList(sys.argv)

import numpy as np  # noqa: E402
import onnx  # noqa: E402
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

from converter_runs import run_converter  # noqa: E402

SYMBOLS = {"$": 0, ";": 1, " ": 16, "a": 43, "b": 44, "h": 50, "\u0259": 83, "\u02c8": 156}
VOCABULARY = 178
STYLE = 256
VOICES = ["af_heart", "am_adam"]
# The G2P dictionaries: gold over silver, a word's "DEFAULT" reading, and a
# capitalised word that also serves its lower-case form.
GOLD = {"ah": "ah", "bah": {"DEFAULT": "b\u02c8ah", "VERB": None}, "May": "h\u0259"}
SILVER = {"ah": "ha", "about": "\u0259bah"}
SAMPLES_PER_FRAME = 12


class KokoroShaped(torch.nn.Module):
    """Tokens -> LSTM text encoding -> durations (divided by the speed) ->
    every token held for its frames -> instance norm conditioned on the style
    -> a transposed convolution and a resize up to the samples. No random
    draws, so eager and converted runs can be compared."""

    def __init__(self):
        super().__init__()
        self.embedding = torch.nn.Embedding(VOCABULARY, 16)
        self.lstm = torch.nn.LSTM(16 + STYLE // 2, 8, batch_first=True, bidirectional=True)
        self.duration = torch.nn.Linear(16, 1)
        self.norm = torch.nn.InstanceNorm1d(16, affine=False)
        self.condition = torch.nn.Linear(STYLE // 2, 32)
        self.up = torch.nn.ConvTranspose1d(16, 4, 6, stride=3, padding=0)
        self.out = torch.nn.Conv1d(4, 1, 3, padding=1)

    def forward(self, tokens, style, speed):
        x = self.embedding(tokens)
        prosody = style[:, STYLE // 2:].unsqueeze(1).expand(-1, x.size(1), -1)
        x, _ = self.lstm(torch.cat([x, prosody], -1))
        frames = torch.clamp(torch.round(torch.sigmoid(self.duration(x))[0, :, 0] * 4.0 / speed), min=1.0)
        ends = torch.cumsum(frames, 0)
        positions = torch.arange(ends[-1].long()).float()
        alignment = ((positions[None, :] < ends[:, None]) & (positions[None, :] >= (ends - frames)[:, None])).float()
        aligned = torch.matmul(x.transpose(1, 2), alignment)
        gamma, beta = self.condition(style[:, :STYLE // 2]).unsqueeze(2).chunk(2, 1)
        y = (1 + gamma) * self.norm(aligned) + beta
        y = F.interpolate(self.up(F.leaky_relu(y, 0.2)), scale_factor=2.0, mode="nearest")
        return torch.tanh(self.out(y)).reshape(-1)


def export(module, names, output, opset):
    buffer = io.BytesIO()
    example = (torch.tensor([[0, 50, 83, 0]]), torch.randn(1, STYLE), torch.tensor([1.0]))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        torch.onnx.export(module, example, buffer, input_names=names, output_names=[output],
                          opset_version=opset, dynamic_axes={names[0]: {1: "N"}})
    return onnx.load_from_string(buffer.getvalue())


def write_sherpa_layout(folder, module, packs, opset=14):
    model = export(module, ["tokens", "style", "speed"], "audio", opset)
    entry = model.metadata_props.add()
    entry.key, entry.value = "speaker_names", ",".join(VOICES)
    onnx.save(model, str(folder / "model.onnx"))
    (folder / "tokens.txt").write_text("".join(f"{s} {i}\n" for s, i in SYMBOLS.items()), encoding="utf-8")
    packs.astype("<f4").tofile(folder / "voices.bin")
    (folder / "us_gold.json").write_text(json.dumps(GOLD), encoding="utf-8")
    (folder / "us_silver.json").write_text(json.dumps(SILVER), encoding="utf-8")


def write_author_layout(folder, module, packs, opset=17):
    model = export(module, ["input_ids", "style", "speed"], "waveform", opset)
    (folder / "onnx").mkdir(parents=True)
    onnx.save(model, str(folder / "onnx" / "model.onnx"))
    tokenizer = {"model": {"type": "WordLevel", "vocab": SYMBOLS}}
    (folder / "tokenizer.json").write_text(json.dumps(tokenizer), encoding="utf-8")
    (folder / "voices").mkdir()
    for name, pack in zip(VOICES, packs):
        pack.astype("<f4").tofile(folder / "voices" / f"{name}.bin")
    (folder / "us_gold.json").write_text(json.dumps(GOLD), encoding="utf-8")


def convert(source, models_root):
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    return run_converter("kokoro", source, models_root, env=env)


def engine_inputs(ids, capacity, style):
    padded = torch.zeros(1, capacity, dtype=torch.int32)
    padded[0, :len(ids)] = torch.tensor(ids, dtype=torch.int32)
    mask = (torch.arange(capacity) < len(ids)).to(torch.int32)[None]
    return {"input_ids": padded, "attention_mask": mask, "ref_s": style, "random_phases": torch.zeros(1, 9)}


class TokenMapTest(unittest.TestCase):
    def test_the_space_token_is_read_in_either_spelling(self):
        from convertmodels.kokoro_sources import read_token_map
        for text in ("  16\na 43\n", " 16\na 43\n"):
            with self.subTest(text=text), tempfile.TemporaryDirectory() as folder:
                (Path(folder) / "tokens.txt").write_text(text, encoding="utf-8")
                self.assertEqual(read_token_map(Path(folder)), {" ": 16, "a": 43})


class KokoroSetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        torch.manual_seed(82)
        cls.folder = Path(tempfile.mkdtemp(prefix="convert-kokoro-test-"))
        cls.module = KokoroShaped().eval()
        cls.packs = np.random.default_rng(82).standard_normal((len(VOICES), 510, 1, STYLE)).astype(np.float32)
        cls.sets = {}
        for layout, writer in (("sherpa", write_sherpa_layout), ("author", write_author_layout)):
            source = cls.folder / layout
            source.mkdir()
            writer(source, cls.module, cls.packs)
            result = convert(source, cls.folder / f"{layout}-models")
            if result.returncode != 0:
                raise AssertionError(f"convert-models kokoro ({layout}) failed: {result.stderr}")
            cls.sets[layout] = cls.folder / f"{layout}-models" / "kokoro"
            OPERATORS.add_folder(f"convert-models kokoro ({layout} layout)", cls.folder / f"{layout}-models")
        build = os.environ.get("BUILD_FOLDER")
        if build:
            kept = Path(build) / "kokoro-converted"
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(cls.sets["sherpa"], kept / "kokoro")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def copy_of_sherpa_source(self):
        source = Path(tempfile.mkdtemp(dir=self.folder))
        shutil.copytree(self.folder / "sherpa", source, dirs_exist_ok=True)
        return source

    def test_the_tree_holds_both_variants_the_vocabulary_and_the_voices(self):
        for layout, folder in self.sets.items():
            with self.subTest(layout):
                self.assertEqual(sorted(p.name for p in folder.iterdir()),
                                 ["kokoro_21_15s.mlmodelc", "kokoro_21_5s.mlmodelc", "us_lexicon_cache.json",
                                  "vocab_index.json", "voices"])
                self.assertEqual(sorted(p.name for p in (folder / "voices").iterdir()),
                                 sorted(f"{v}.json" for v in VOICES))
                vocabulary = json.loads((folder / "vocab_index.json").read_text(encoding="utf-8"))
                self.assertEqual(vocabulary, {"vocab": SYMBOLS})

    def test_a_later_run_recognises_the_set_as_its_own(self):
        from convertmodels.kokoro_set import SET_LAYOUT
        from convertmodels.model_tree import foreign_entry
        for layout, folder in self.sets.items():
            with self.subTest(layout):
                self.assertIsNone(foreign_entry(folder, SET_LAYOUT))

    def test_the_lexicon_spells_each_word_by_its_characters(self):
        lexicon = json.loads((self.sets["sherpa"] / "us_lexicon_cache.json").read_text(encoding="utf-8"))
        self.assertEqual(lexicon["lower"], {"ah": ["a", "h"], "bah": ["b", "\u02c8", "a", "h"], "may": ["h", "\u0259"],
                                            "about": ["\u0259", "b", "a", "h"]})
        self.assertEqual(lexicon["caseSensitive"]["May"], ["h", "\u0259"])
        without_silver = json.loads((self.sets["author"] / "us_lexicon_cache.json").read_text(encoding="utf-8"))
        self.assertNotIn("about", without_silver["lower"])

    def test_each_variant_declares_its_capacity_and_the_engine_features(self):
        for variant, capacity in (("kokoro_21_15s", 249), ("kokoro_21_5s", 124)):
            with self.subTest(variant):
                folder = self.sets["sherpa"] / f"{variant}.mlmodelc"
                inputs = {f["name"]: (f["shape"], f["dataType"])
                          for f in json.loads((folder / "inputs.json").read_text())}
                self.assertEqual(inputs, {"input_ids": ([1, capacity], "Int32"),
                                          "attention_mask": ([1, capacity], "Int32"),
                                          "ref_s": ([1, STYLE], "Float32"), "random_phases": ([1, 9], "Float32")})
                outputs = [f["name"] for f in json.loads((folder / "outputs.json").read_text())]
                self.assertEqual(outputs, ["audio", "audio_length_samples"])

    def test_voice_rows_are_keyed_by_token_count_with_the_boundaries_and_keep_their_values(self):
        for layout, folder in self.sets.items():
            for index, voice in enumerate(VOICES):
                with self.subTest(layout=layout, voice=voice):
                    table = json.loads((folder / "voices" / f"{voice}.json").read_text())
                    self.assertEqual(sorted(table, key=int), [str(n) for n in range(3, 513)])
                    for phonemes in (1, 37, 510):
                        np.testing.assert_array_equal(np.array(table[str(phonemes + 2)], np.float32),
                                                      self.packs[index, phonemes - 1, 0])

    def test_the_converted_model_speaks_only_the_masked_tokens_at_speed_one(self):
        ids = [0, 50, 83, 156, 43, 16, 44, 1, 0]
        style = torch.from_numpy(self.packs[0, len(ids) - 3])
        with torch.inference_mode():
            expected = self.module(torch.tensor([ids]), style, torch.tensor([1.0]))
        for layout, folder in self.sets.items():
            for variant, capacity in (("kokoro_21_15s", 249), ("kokoro_21_5s", 124)):
                with self.subTest(layout=layout, variant=variant):
                    model = torch.jit.load(str(folder / f"{variant}.mlmodelc" / "model.pt"))
                    out = model(engine_inputs(ids, capacity, style))
                    self.assertEqual(out["audio"].shape, (1, expected.numel()))
                    self.assertEqual(out["audio_length_samples"].dtype, torch.int32)
                    self.assertEqual(out["audio_length_samples"].tolist(), [expected.numel()])
                    torch.testing.assert_close(out["audio"][0], expected, atol=1e-5, rtol=1e-4)

    def test_a_missing_or_broken_source_file_is_named_and_leaves_no_tree(self):
        cases = [("model.onnx", None, "lacks the model"), ("tokens.txt", None, "lacks the token map"),
                 ("voices.bin", None, "lacks the voice packs"), ("us_gold.json", None, "lacks us_gold.json"),
                 ("us_gold.json", "[1, 2]", "not an object of words"),
                 ("voices.bin", b"\0" * 1000, "not a whole number of voice packs"),
                 ("tokens.txt", "a 43\nb\n", "tokens.txt:2")]
        for name, content, message in cases:
            with self.subTest(name=name, message=message):
                source = self.copy_of_sherpa_source()
                if content is None:
                    (source / name).unlink()
                elif isinstance(content, bytes):
                    (source / name).write_bytes(content)
                else:
                    (source / name).write_text(content)
                root = source / "models"
                result = convert(source, root)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(root.exists() and any(root.iterdir()), list(root.iterdir()) if root.exists() else [])

    def test_a_model_with_unknown_inputs_or_unsafe_voice_names_is_refused(self):
        def rename_speed(model):
            model.graph.input[2].name = "rate"
            for node in model.graph.node:
                node.input[:] = ["rate" if name == "speed" else name for name in node.input]

        def escaping_voice(model):
            model.metadata_props[0].value = "af_heart,../../escape"

        cases = [(rename_speed, "are not tokens (or input_ids), style and speed"),
                 (escaping_voice, "cannot be a file name")]
        for change, message in cases:
            with self.subTest(message):
                source = self.copy_of_sherpa_source()
                model = onnx.load(str(source / "model.onnx"))
                change(model)
                onnx.save(model, str(source / "model.onnx"))
                result = convert(source, source / "models")
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse((source / "models" / "kokoro").exists())


if __name__ == "__main__":
    OPERATORS.run_tests()
