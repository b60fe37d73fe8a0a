#!/usr/bin/python3
"""The claimed operators the ONNX conformance data has no cases of
(SplitToSequence, ConcatFromSequence, SequenceAt, SequenceLength,
RandomNormalLike, RandomUniformLike), checked on small graphs built here
against numpy. With --operators FILE, what the code of the modules it scripts
uses is listed in FILE for the model loader's operator check (see
converter_packages). Exits 77 (skipped) without python3-onnx, python3-torch
or python3-numpy."""
import sys
import unittest

import converter_packages

converter_packages.require()
OPERATORS = converter_packages.OperatorList(sys.argv)

import numpy as np  # noqa: E402
import torch  # noqa: E402
from onnx import TensorProto, helper, numpy_helper  # noqa: E402

from convertmodels.graph_translator import translate_graph  # noqa: E402
from convertmodels import model_folder  # noqa: E402

script = OPERATORS.recording(model_folder.script, "test_operators_without_cases")


def run_graph(nodes, inputs, outputs, initializers, feed):
    graph = helper.make_graph(nodes, "g", inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    result = script(translate_graph(model))({k: torch.from_numpy(v) for k, v in feed.items()})
    return {k: v.numpy() for k, v in result.items()}


def value(name, elem=TensorProto.FLOAT, shape=None):
    return helper.make_tensor_value_info(name, elem, shape)


class SequenceOperatorsTest(unittest.TestCase):
    def split_and_join(self, x, split, axis, keepdims, new_axis):
        initializers = [numpy_helper.from_array(np.array(-1, np.int64), "last_position")]
        split_inputs = ["x"]
        if split is not None:
            initializers.append(numpy_helper.from_array(np.array(split, np.int64), "split"))
            split_inputs.append("split")
        nodes = [
            helper.make_node("SplitToSequence", split_inputs, ["parts"], axis=axis, keepdims=keepdims),
            helper.make_node("SequenceLength", ["parts"], ["count"]),
            helper.make_node("SequenceAt", ["parts", "last_position"], ["last"]),
            helper.make_node("ConcatFromSequence", ["parts"], ["joined"], axis=axis, new_axis=new_axis),
        ]
        outputs = [value("count", TensorProto.INT64), value("last"), value("joined")]
        return run_graph(nodes, [value("x", shape=list(x.shape))], outputs, initializers, {"x": x})

    def test_split_then_join_restores_the_tensor(self):
        x = np.arange(15, dtype=np.float32).reshape(3, 5)
        cases = [
            # split, axis, keepdims, new_axis, pieces, last piece
            (None, 1, 0, 1, 5, x[:, 4]),
            (None, 0, 1, 0, 3, x[2:]),
            (2, 1, 1, 0, 3, x[:, 4:]),
            ([1, 4], 1, 1, 0, 2, x[:, 1:]),
            ([2, 1], -2, 1, 0, 2, x[2:]),
        ]
        for split, axis, keepdims, new_axis, pieces, last in cases:
            with self.subTest(split=split, axis=axis, keepdims=keepdims):
                out = self.split_and_join(x, split, axis, keepdims, new_axis)
                self.assertEqual(int(out["count"]), pieces)
                np.testing.assert_array_equal(out["last"], last)
                np.testing.assert_array_equal(out["joined"], x)


class RandomOperatorsTest(unittest.TestCase):
    def test_random_like_draws_the_asked_distribution(self):
        torch.manual_seed(7)
        nodes = [
            helper.make_node("RandomUniformLike", ["x"], ["uniform"], low=2.0, high=3.0, dtype=TensorProto.DOUBLE),
            helper.make_node("RandomNormalLike", ["x"], ["normal"], mean=5.0, scale=0.1),
        ]
        x = np.zeros([100, 100], np.float32)
        out = run_graph(nodes, [value("x", shape=[100, 100])],
                        [value("uniform", TensorProto.DOUBLE), value("normal")], [], {"x": x})
        self.assertEqual((out["uniform"].dtype, out["uniform"].shape), (np.float64, x.shape))
        self.assertTrue(((out["uniform"] >= 2) & (out["uniform"] < 3)).all())
        self.assertAlmostEqual(float(out["uniform"].mean()), 2.5, delta=0.02)
        self.assertEqual((out["normal"].dtype, out["normal"].shape), (np.float32, x.shape))
        self.assertAlmostEqual(float(out["normal"].mean()), 5.0, delta=0.01)
        self.assertAlmostEqual(float(out["normal"].std()), 0.1, delta=0.01)


if __name__ == "__main__":
    OPERATORS.run_tests()
