#!/usr/bin/python3
"""scripts/convert-models as a careless or hostile user meets it: bad input is
one line and exit 1, and --int8 says when it finds nothing to quantise.
Exits 77 (skipped) without python3-onnx, python3-torch or python3-numpy."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import converter_packages

converter_packages.require()

import onnx  # noqa: E402
from onnx import helper  # noqa: E402

from test_convert_models import CONVERT, linear_model, model_of, tensor  # noqa: E402


def relu_model():
    return model_of([helper.make_node("Relu", ["x"], ["y"], name="relu")], [tensor("x", [2])], [tensor("y", [2])])


class ConverterRun(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="convert-models-safety-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])
        self.models = self.folder / "Models"
        self.models.mkdir()

    def save(self, model, name):
        path = self.folder / name
        onnx.save(model, str(path))
        return path

    def command(self, *arguments):
        return [sys.executable, str(CONVERT), *map(str, arguments)]

    def convert(self, *arguments):
        return subprocess.run(self.command(*arguments), capture_output=True, text=True,
                              env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))

    def assert_one_line(self, result, status, *texts):
        self.assertEqual(result.returncode, status, result.stderr)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("convert-models: "), lines[0])
        for text in texts:
            self.assertIn(str(text), lines[0])


class InputTest(ConverterRun):
    def test_bad_input_is_one_line_and_writes_nothing(self):
        model, _ = linear_model()
        cut = self.folder / "cut.onnx"
        onnx.save(model, str(cut), save_as_external_data=True, location="cut.weights", size_threshold=0)
        weights = self.folder / "cut.weights"
        os.truncate(weights, weights.stat().st_size // 2)
        empty = self.folder / "empty.onnx"
        empty.write_bytes(b"")
        garbage = self.folder / "garbage.onnx"
        garbage.write_bytes(bytes(range(256)) * 4)
        cases = [
            ("an empty file", empty, "no graph"),
            ("a graph without nodes", self.save(model_of([], [tensor("x", [2])], [tensor("x", [2])]), "bare.onnx"),
             "no graph"),
            ("a graph without outputs", self.save(model_of([helper.make_node("Relu", ["x"], ["y"])],
                                                           [tensor("x", [2])], []), "mute.onnx"), "no graph"),
            ("weights cut in half", cut, "cut.weights"),
            ("not ONNX at all", garbage, "not an ONNX model"),
        ]
        for label, path, message in cases:
            with self.subTest(label):
                target = self.models / f"{path.stem}.mlmodelc"
                result = self.convert("graph", path, target)
                self.assert_one_line(result, 1, path.name, message)
                self.assertEqual(list(self.models.iterdir()), [])

    def test_int8_says_when_nothing_was_quantised(self):
        linear, _ = linear_model()
        cases = [("nothing to quantise", relu_model(), True), ("a Linear to quantise", linear, False)]
        for label, model, warned in cases:
            with self.subTest(label):
                source = self.save(model, f"{label}.onnx")
                target = self.models / f"{label}.mlmodelc"
                result = self.convert("graph", source, target, "--int8")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual("warning" in result.stderr, warned, result.stderr)
                if warned:
                    self.assert_one_line(result, 0, "--int8", source.name)
                self.assertTrue((target / "model.pt").is_file())


if __name__ == "__main__":
    unittest.main()
