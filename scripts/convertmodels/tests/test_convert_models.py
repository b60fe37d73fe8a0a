#!/usr/bin/python3
"""scripts/convert-models end to end: what it writes for a good graph, and
that a refused operator or a missing file gives a clear message and leaves no
tree (and an existing tree untouched). Exits 77 (skipped) without
python3-onnx, python3-torch or python3-numpy."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import converter_packages

converter_packages.require()

import numpy as np  # noqa: E402
import onnx  # noqa: E402
import torch  # noqa: E402
from onnx import TensorProto, helper, numpy_helper  # noqa: E402

from converter_runs import run_converter  # noqa: E402


def tensor(name, shape, elem=TensorProto.FLOAT):
    return helper.make_tensor_value_info(name, elem, shape)


def model_of(nodes, inputs, outputs, initializers=(), opset=17):
    graph = helper.make_graph(nodes, "g", inputs, outputs, list(initializers))
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])


def linear_model():
    weight = np.arange(12, dtype=np.float32).reshape(3, 4) / 10
    nodes = [helper.make_node("MatMul", ["x", "w"], ["xw"], name="project"),
             helper.make_node("Relu", ["xw"], ["y"], name="relu")]
    return model_of(nodes, [tensor("x", [2, 3])], [tensor("y", [2, 4])],
                    [numpy_helper.from_array(weight, "w")]), weight


def refused_operator_model():
    nodes = [helper.make_node("Relu", ["x"], ["r"], name="relu"),
             helper.make_node("Frobnicate", ["r"], ["y"], name="frob")]
    return model_of(nodes, [tensor("x", [2])], [tensor("y", [2])])


def refused_attribute_model():
    scales = numpy_helper.from_array(np.array([1, 1, 2, 2], np.float32), "scales")
    nodes = [helper.make_node("Resize", ["x", "", "scales"], ["y"], name="up", mode="cubic")]
    return model_of(nodes, [tensor("x", [1, 1, 2, 2])], [tensor("y", [1, 1, 4, 4])], [scales])


def refused_in_branch_model():
    inner = helper.make_graph([helper.make_node("Frobnicate", ["x"], ["t"], name="deep")], "then", [],
                              [tensor("t", [2])])
    other = helper.make_graph([helper.make_node("Neg", ["x"], ["e"], name="neg")], "else", [], [tensor("e", [2])])
    nodes = [helper.make_node("If", ["c"], ["y"], name="choose", then_branch=inner, else_branch=other)]
    return model_of(nodes, [tensor("c", [], TensorProto.BOOL), tensor("x", [2])], [tensor("y", [2])])


class ConvertModelsTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="convert-models-test-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])
        self.models = self.folder / "Models"

    def convert(self, model_path, target, *options):
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        return run_converter("graph", model_path, target, *options, env=env)

    def save(self, model, name="model.onnx"):
        path = self.folder / name
        onnx.save(model, str(path))
        return path

    def assert_no_partial_tree(self, target):
        self.assertFalse(target.exists())
        left = list(target.parent.iterdir()) if target.parent.exists() else []
        self.assertEqual(left, [], "a partial folder was left beside the target")

    def test_a_graph_becomes_a_model_folder_over_named_tensors(self):
        model, weight = linear_model()
        target = self.models / "Project.mlmodelc"
        result = self.convert(self.save(model), target, "--inputs", "features", "--outputs", "projected")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(p.name for p in self.models.iterdir()), ["Project.mlmodelc"])
        loaded = torch.jit.load(str(target / "model.pt"))
        x = np.array([[1, -2, 3], [-1, 0.5, 2]], np.float32)
        out = loaded({"features": torch.from_numpy(x)})
        np.testing.assert_allclose(out["projected"].numpy(), np.maximum(x @ weight, 0), rtol=1e-6)
        # The constant MatMul is a Linear, which the int8 copy quantises.
        self.assertIn("linear0", dict(loaded.named_children()))
        self.assertEqual([name for name, _ in loaded.named_buffers()], [], "the weight is stored twice")
        quantised = self.models / "ProjectInt8.mlmodelc"
        self.assertEqual(self.convert(self.save(model), quantised, "--int8").returncode, 0)
        int8 = torch.jit.load(str(quantised / "model.pt"))
        self.assertTrue(hasattr(int8.linear0, "_packed_params"), "the Linear was not quantised")
        np.testing.assert_allclose(int8({"x": torch.from_numpy(x)})["y"].numpy(), np.maximum(x @ weight, 0),
                                   atol=0.05)

    def test_an_existing_tree_is_replaced_whole(self):
        model, _ = linear_model()
        target = self.models / "Project.mlmodelc"
        target.mkdir(parents=True)
        # An earlier model folder, with the feature files this graph does not get.
        for name in ("model.pt", "inputs.json", "outputs.json"):
            (target / name).write_text("old")
        self.assertEqual(self.convert(self.save(model), target).returncode, 0)
        self.assertEqual(sorted(p.name for p in target.iterdir()), ["model.pt"])
        self.assertEqual([p.name for p in self.models.iterdir()], ["Project.mlmodelc"])

    def test_refusals_name_the_operator_and_node_and_write_nothing(self):
        cases = [
            ("operator", refused_operator_model(), "unsupported operator Frobnicate at node frob"),
            ("attribute", refused_attribute_model(), "unsupported operator Resize at node up (cubic mode)"),
            ("branch", refused_in_branch_model(), "unsupported operator Frobnicate at node deep"),
        ]
        for label, model, message in cases:
            with self.subTest(label):
                target = self.models / f"{label}.mlmodelc"
                result = self.convert(self.save(model, f"{label}.onnx"), target)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assert_no_partial_tree(target)

    def test_a_failed_conversion_keeps_the_existing_tree(self):
        target = self.models / "Frob.mlmodelc"
        target.mkdir(parents=True)
        (target / "model.pt").write_text("the previous model")
        result = self.convert(self.save(refused_operator_model()), target)
        self.assertEqual(result.returncode, 1)
        self.assertEqual((target / "model.pt").read_text(), "the previous model")
        self.assertEqual([p.name for p in self.models.iterdir()], ["Frob.mlmodelc"])

    def test_missing_files_are_named_and_nothing_is_written(self):
        model, _ = linear_model()
        external = self.folder / "external.onnx"
        onnx.save(model, str(external), save_as_external_data=True, all_tensors_to_one_file=True,
                  location="external.weights", size_threshold=0)
        (self.folder / "external.weights").unlink()
        cases = [
            ("model", self.folder / "absent.onnx", "cannot read"),
            ("weights", external, "external.weights"),
        ]
        for label, path, message in cases:
            with self.subTest(label):
                target = self.models / f"{label}.mlmodelc"
                result = self.convert(path, target)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertIn(path.name, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assert_no_partial_tree(target)


if __name__ == "__main__":
    unittest.main()
