#!/usr/bin/python3
"""`convert-models parakeet` on random-weight exports in the published
layouts (encoder.onnx with external encoder.weights, decoder.onnx,
joiner.onnx, tokens.txt, exported here by Debian's torch at opset 17): the
written set against the eager modules the exports came from, and refusals
that leave no partial tree. With BUILD_FOLDER set, the converted set is also
left in BUILD_FOLDER/parakeet-converted for the engine's own test. With
--operators FILE, what the code of the sets it converts uses is listed in
FILE for the model loader's operator check (see converter_packages). Exits
77 (skipped) without the converter's packages."""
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

import onnx  # noqa: E402
import torch  # noqa: E402

from converter_runs import run_converter  # noqa: E402

RELEASE = "parakeet-tdt-0.6b-v2-coreml"
TOKENS = 1025  # 1,024 pieces and the blank
DURATIONS = 5


class Encoder(torch.nn.Module):
    """Eightfold subsampling to 1,024 channels, with the lengths following."""

    def __init__(self):
        super().__init__()
        self.convolutions = torch.nn.ModuleList(
            [torch.nn.Conv1d(128, 64, 3, 2, 1), torch.nn.Conv1d(64, 64, 3, 2, 1), torch.nn.Conv1d(64, 64, 3, 2, 1)])
        self.out = torch.nn.Linear(64, 1024)

    def forward(self, audio_signal, length):
        x = audio_signal
        for convolution in self.convolutions:
            x = torch.relu(convolution(x))
            length = torch.div(length - 1, 2, rounding_mode="floor") + 1
        return self.out(x.transpose(1, 2)).transpose(1, 2), length


class Decoder(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.embed = torch.nn.Embedding(TOKENS, 640)
        self.lstm = torch.nn.LSTM(640, 640, num_layers=2)

    def forward(self, targets, target_length, h, c):
        y, (h2, c2) = self.lstm(self.embed(targets.long()).transpose(0, 1), (h, c))
        return y.permute(1, 2, 0), target_length, h2, c2


class Joiner(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.encoder = torch.nn.Linear(1024, 640)
        self.decoder = torch.nn.Linear(640, 640)
        self.out = torch.nn.Linear(640, TOKENS + DURATIONS)

    def forward(self, encoder_outputs, decoder_outputs):
        e = self.encoder(encoder_outputs.transpose(1, 2)).unsqueeze(2)
        d = self.decoder(decoder_outputs.transpose(1, 2)).unsqueeze(1)
        return self.out(torch.relu(e + d))


class ConcatenatingJoiner(torch.nn.Module):
    """A joiner with no sum of an encoder and a decoder branch to cut at."""

    def __init__(self):
        super().__init__()
        self.out = torch.nn.Linear(1024 + 640, TOKENS + DURATIONS)

    def forward(self, encoder_outputs, decoder_outputs):
        return self.out(torch.cat([encoder_outputs, decoder_outputs], 1).transpose(1, 2)).unsqueeze(1)


def export(module, args, path, inputs, outputs, dynamic_axes, external=False):
    buffer = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        torch.onnx.export(module, args, buffer, input_names=inputs, output_names=outputs, opset_version=17,
                          dynamic_axes=dynamic_axes)
    model = onnx.load_from_string(buffer.getvalue())
    onnx.save(model, str(path), save_as_external_data=external, all_tensors_to_one_file=True,
              location="encoder.weights", size_threshold=0)


def write_exports(folder):
    """The eager modules, and their exports in `folder`."""
    torch.manual_seed(41)
    encoder, decoder, joiner = Encoder().eval(), Decoder().eval(), Joiner().eval()
    export(encoder, (torch.randn(1, 128, 100), torch.tensor([100])), folder / "encoder.onnx",
           ["audio_signal", "length"], ["outputs", "encoded_lengths"],
           {"audio_signal": {0: "B", 2: "T"}, "length": {0: "B"}}, external=True)
    states = (torch.zeros(2, 1, 640), torch.zeros(2, 1, 640))
    export(decoder, (torch.tensor([[3]], dtype=torch.int32), torch.tensor([1], dtype=torch.int32), *states),
           folder / "decoder.onnx", ["targets", "target_length", "states.1", "onnx::Slice_3"],
           ["outputs", "prednet_lengths", "states", "162"], {})
    export(joiner, (torch.randn(1, 1024, 1), torch.randn(1, 640, 1)), folder / "joiner.onnx",
           ["encoder_outputs", "decoder_outputs"], ["outputs"], {})
    pieces = ["<unk>"] + [("\u2581" if i % 4 == 0 else "") + f"p{i}" for i in range(1, TOKENS - 1)] + ["<blk>"]
    (folder / "tokens.txt").write_text("".join(f"{p} {i}\n" for i, p in enumerate(pieces)), encoding="utf-8")
    return encoder, decoder, joiner


def convert(source, models_root, *options):
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    return run_converter("parakeet", source, models_root, *options, env=env)


class ParakeetSetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="convert-parakeet-test-"))
        cls.source = cls.folder / "export"
        cls.source.mkdir()
        cls.encoder, cls.decoder, cls.joiner = write_exports(cls.source)
        cls.models = {}
        for variant in ("fp32", "int8"):
            root = cls.folder / variant
            result = convert(cls.source, root, *(["--int8"] if variant == "int8" else []))
            if result.returncode != 0:
                raise AssertionError(f"convert-models parakeet failed: {result.stderr}")
            cls.models[variant] = root / RELEASE
            OPERATORS.add_folder(f"convert-models parakeet{' --int8' if variant == 'int8' else ''}", root)
        build = os.environ.get("BUILD_FOLDER")
        if build:
            kept = Path(build) / "parakeet-converted"
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(cls.folder / "fp32", kept)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def load(self, name, variant="fp32"):
        return torch.jit.load(str(self.models[variant] / f"{name}.mlmodelc" / "model.pt"))

    def test_the_tree_holds_the_four_models_and_the_vocabulary(self):
        for variant, folder in self.models.items():
            with self.subTest(variant):
                self.assertEqual(sorted(p.name for p in folder.iterdir()),
                                 ["Decoder.mlmodelc", "Encoder.mlmodelc", "JointDecision.mlmodelc",
                                  "Preprocessor.mlmodelc", "parakeet_vocab.json"])
                self.assertEqual([p.name for p in folder.parent.iterdir()], [RELEASE])
        vocabulary = json.loads((self.models["fp32"] / "parakeet_vocab.json").read_text(encoding="utf-8"))
        self.assertEqual(len(vocabulary), 1024)
        self.assertEqual((vocabulary["0"], vocabulary["4"], vocabulary["5"]), ("<unk>", "\u2581p4", "p5"))
        self.assertNotIn("1024", vocabulary)

    def test_a_later_run_recognises_the_set_as_its_own(self):
        from convertmodels.model_tree import foreign_entry
        from convertmodels.parakeet_set import SET_LAYOUT
        for variant, folder in self.models.items():
            with self.subTest(variant):
                self.assertIsNone(foreign_entry(folder, SET_LAYOUT))

    def test_preprocessor_feeds_the_encoder(self):
        audio = torch.randn(1, 32000) * 0.1
        with torch.inference_mode():
            features = self.load("Preprocessor")({"audio_signal": audio,
                                                  "audio_length": torch.tensor([30000], dtype=torch.int32)})
            encoded = self.load("Encoder")(features)
            want, want_length = self.encoder(features["mel"], features["mel_length"].long())
        self.assertEqual(tuple(features["mel"].shape), (1, 128, 201))
        self.assertEqual(encoded["encoder_length"].dtype, torch.int32)
        self.assertEqual(encoded["encoder_length"].tolist(), want_length.tolist())
        torch.testing.assert_close(encoded["encoder"], want, atol=1e-5, rtol=1e-4)

    def test_decoder_carries_its_states(self):
        decoder = self.load("Decoder")
        h, c = torch.randn(2, 1, 640), torch.randn(2, 1, 640)
        for token in (1024, 17):
            with self.subTest(token=token), torch.inference_mode():
                targets = torch.tensor([[token]], dtype=torch.int32)
                got = decoder({"targets": targets, "target_length": torch.tensor([1], dtype=torch.int32),
                               "h_in": h, "c_in": c})
                want = self.decoder(targets, torch.tensor([1]), h, c)
                self.assertEqual(sorted(got), ["c_out", "decoder", "h_out"])
                for name, expected in zip(["decoder", "h_out", "c_out"], [want[0], want[2], want[3]]):
                    torch.testing.assert_close(got[name], expected, atol=1e-5, rtol=1e-4, msg=name)
                h, c = got["h_out"], got["c_out"]

    def expected_decision(self, encoder_step, decoder_step):
        logits = self.joiner(encoder_step, decoder_step).reshape(-1)
        token = int(torch.argmax(logits[:TOKENS]))
        return token, float(torch.softmax(logits[:TOKENS], 0)[token]), int(torch.argmax(logits[TOKENS:]))

    def test_joint_decides_and_its_projections_agree(self):
        torch.manual_seed(5)
        frames = torch.randn(1, 1024, 6)
        decoder_step = torch.randn(1, 640, 1)
        joint = self.load("JointDecision")
        with torch.inference_mode():
            projection = joint.project_encoder({"encoder_frames": frames.transpose(1, 2)})["encoder_projection"]
            decoder_projection = joint.project_decoder({"decoder_step": decoder_step})["decoder_projection"]
            self.assertEqual(tuple(projection.shape[:2]), (1, 6))
            self.assertEqual(decoder_projection.numel(), projection.shape[2])
            for t in range(6):
                encoder_step = frames[:, :, t:t + 1]
                token, probability, duration = self.expected_decision(encoder_step, decoder_step)
                whole = joint({"encoder_step": encoder_step, "decoder_step": decoder_step})
                parts = joint.decide({"encoder_projection_step": projection[:, t:t + 1],
                                      "decoder_projection": decoder_projection})
                for got in (whole, parts):
                    self.assertEqual([got[k].dtype for k in ("token_id", "token_prob", "duration")],
                                     [torch.int32, torch.float32, torch.int32])
                    self.assertEqual(got["token_id"].numel(), 1)
                    self.assertEqual((int(got["token_id"]), int(got["duration"])), (token, duration))
                    self.assertAlmostEqual(float(got["token_prob"]), probability, places=5)

    def test_a_joiner_without_branches_is_offered_whole(self):
        from convertmodels.model_folder import script
        from convertmodels.parakeet_set import joint_model

        torch.manual_seed(8)
        joiner = ConcatenatingJoiner().eval()
        folder = Path(tempfile.mkdtemp(prefix="joiner-", dir=self.folder))
        export(joiner, (torch.randn(1, 1024, 1), torch.randn(1, 640, 1)), folder / "joiner.onnx",
               ["encoder_outputs", "decoder_outputs"], ["outputs"], {})
        # Scripted as the set's writer scripts a joint.
        joint = script(joint_model(folder).eval())
        self.assertFalse(hasattr(joint, "project_encoder"))
        OPERATORS.add_scripted("convert-models parakeet (a joiner without branches)", joint)
        encoder_step, decoder_step = torch.randn(1, 1024, 1), torch.randn(1, 640, 1)
        with torch.inference_mode():
            got = joint({"encoder_step": encoder_step, "decoder_step": decoder_step})
            logits = joiner(encoder_step, decoder_step).reshape(-1)
        self.assertEqual(int(got["token_id"]), int(torch.argmax(logits[:TOKENS])))
        self.assertEqual(int(got["duration"]), int(torch.argmax(logits[TOKENS:])))

    def test_int8_copy_stays_close(self):
        torch.manual_seed(6)
        encoder_step, decoder_step = torch.randn(1, 1024, 1), torch.randn(1, 640, 1)
        with torch.inference_mode():
            got = self.load("JointDecision", "int8").project_encoder({"encoder_frames": encoder_step.transpose(1, 2)})
            want = self.load("JointDecision").project_encoder({"encoder_frames": encoder_step.transpose(1, 2)})
        torch.testing.assert_close(got["encoder_projection"], want["encoder_projection"], atol=0.05, rtol=0.05)
        features = {"mel": torch.randn(1, 128, 101), "mel_length": torch.tensor([101], dtype=torch.int32)}
        with torch.inference_mode():
            got, want = self.load("Encoder", "int8")(features), self.load("Encoder")(features)
        self.assertEqual(got["encoder_length"].tolist(), want["encoder_length"].tolist())
        torch.testing.assert_close(got["encoder"], want["encoder"], atol=0.05, rtol=0.05)

    def test_refusals_leave_no_partial_tree(self):
        def without(name):
            def damage(folder):
                (folder / name).unlink()
            return damage

        def tokens_of_v3(folder):
            (folder / "tokens.txt").write_text("".join(f"p{i} {i}\n" for i in range(8192)) + "<blk> 8192\n")

        def marker(tree):
            tree.mkdir(parents=True)
            (tree / "marker").write_text("old")

        def set_with_notes_in_a_model_folder(tree):
            shutil.copytree(self.models["fp32"], tree)
            (tree / "Encoder.mlmodelc" / "notes.txt").write_text("the user's own")

        cases = [("joiner.onnx", without("joiner.onnx"), marker, 1),
                 ("encoder.weights", without("encoder.weights"), marker, 1),
                 ("tokens.txt", tokens_of_v3, marker, 1),
                 ("Encoder.mlmodelc/notes.txt", None, set_with_notes_in_a_model_folder, 2)]
        for expected, damage, existing, status in cases:
            with self.subTest(expected):
                work = Path(tempfile.mkdtemp(prefix="convert-parakeet-refused-", dir=self.folder))
                shutil.copytree(self.source, work / "export")
                if damage:
                    damage(work / "export")
                tree = work / "Models" / RELEASE
                existing(tree)
                before = contents(tree)
                result = convert(work / "export", work / "Models")
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(expected, result.stderr)
                self.assertEqual([p.name for p in (work / "Models").iterdir()], [RELEASE])
                self.assertEqual(contents(tree), before)


def contents(tree):
    """Every path below `tree` with its bytes (None for a folder)."""
    return {str(p.relative_to(tree)): None if p.is_dir() else p.read_bytes() for p in sorted(tree.rglob("*"))}


if __name__ == "__main__":
    OPERATORS.run_tests()
