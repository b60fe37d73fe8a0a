#!/usr/bin/python3
"""`convert-models silero` on Silero's published voice activity model: the
written folder, run chunk by chunk as the engine runs it, against the
translated stock model run window by window with its state carried; and a
refused export leaves nothing behind. The model comes from
scripts/fetch-model-sources (MODEL_SOURCES), never from a test; without it,
or without the converter's packages, this exits 77 (skipped) with the
reason."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import converter_packages

converter_packages.require()

import numpy  # noqa: E402
import onnx  # noqa: E402
import torch  # noqa: E402

from convertmodels.graph_translator import translate_graph  # noqa: E402
from convertmodels.onnx_file import load_onnx  # noqa: E402
from spoken_audio import spoken  # noqa: E402

torch.set_num_threads(1)

SOURCES = Path(os.environ.get("MODEL_SOURCES", "build/model-sources"))
SILERO = SOURCES / "vad-web" / "dist" / "silero_vad_v6.onnx"
CONVERT = Path(__file__).resolve().parents[2] / "convert-models"
CHUNK = 4096
WINDOW = 512
CONTEXT = 64
FOLDER = "silero-vad-unified-256ms-v6.0.0.mlmodelc"


def signal():
    """Half a second of silence, a spoken sentence (a warbling tone without
    flite), half a second of faint noise and a ragged end that is not a whole
    chunk."""
    speech = spoken("Let us move the release to Thursday and update the plan.")
    if speech is None:
        t = numpy.arange(32000) / 16000
        speech = 0.3 * numpy.sin(2 * numpy.pi * (180 + 40 * numpy.sin(2 * numpy.pi * 2 * t)) * t)
    noise = numpy.random.default_rng(5).normal(0, 0.001, 8000)
    silence = numpy.zeros(8000)
    return numpy.concatenate([silence, speech, noise, silence[:1234]]).astype(numpy.float32)


def run(module, feeds):
    with torch.inference_mode():
        out = module({k: torch.from_numpy(numpy.ascontiguousarray(v)) for k, v in feeds.items()})
    return {k: v.numpy() for k, v in out.items()}


def shaped_chunks(samples):
    """The engine's chunks: 4096 samples, a short last one extended with its
    last sample."""
    chunks = []
    for start in range(0, len(samples), CHUNK):
        chunk = samples[start:start + CHUNK]
        chunks.append(numpy.concatenate([chunk, numpy.full(CHUNK - len(chunk), chunk[-1], numpy.float32)]))
    return chunks


class SileroModelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="convert-silero-test-")
        cls.target = Path(cls.folder.name) / FOLDER
        subprocess.run([sys.executable, str(CONVERT), "silero", str(SILERO), str(cls.target)], check=True)
        cls.converted = torch.jit.load(str(cls.target / "model.pt"))
        cls.stock = translate_graph(load_onnx(SILERO)).eval()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def stock_windows(self, chunk, context, state):
        """The stock model over the chunk's eight windows: their
        probabilities and the state after the last."""
        audio = numpy.concatenate([context, chunk])
        probabilities = []
        for k in range(CHUNK // WINDOW):
            out = run(self.stock, {"input": audio[None, k * WINDOW:k * WINDOW + CONTEXT + WINDOW], "state": state,
                                   "sr": numpy.array(16000, numpy.int64)})
            probabilities.append(float(out["output"].reshape(-1)[0]))
            state = out["stateN"]
        return probabilities, state

    def test_each_chunk_is_its_eight_windows_with_the_state_and_context_carried(self):
        hidden = numpy.zeros((1, 128), numpy.float32)
        cell = numpy.zeros((1, 128), numpy.float32)
        context = numpy.zeros(CONTEXT, numpy.float32)
        stock_state = numpy.zeros((2, 1, 128), numpy.float32)
        chunk_probabilities = []
        for index, chunk in enumerate(shaped_chunks(signal())):
            got = run(self.converted, {"audio_input": numpy.concatenate([context, chunk])[None],
                                       "hidden_state": hidden, "cell_state": cell})
            windows, stock_state = self.stock_windows(chunk, context, stock_state)
            where = f"chunk {index}"
            self.assertEqual(got["vad_output"].shape, (1, 1), where)
            self.assertEqual(got["vad_output"].dtype, numpy.float32, where)
            numpy.testing.assert_allclose(got["vad_output"][0, 0], max(windows), atol=1e-5, err_msg=where)
            numpy.testing.assert_allclose(got["new_hidden_state"], stock_state[0], atol=1e-5, err_msg=where)
            numpy.testing.assert_allclose(got["new_cell_state"], stock_state[1], atol=1e-5, err_msg=where)
            # The engine hands the states back as they came out.
            hidden, cell = got["new_hidden_state"], got["new_cell_state"]
            context = chunk[-CONTEXT:]
            chunk_probabilities.append(float(got["vad_output"][0, 0]))
        # Not a model that answers the same to everything.
        self.assertLess(chunk_probabilities[0], 0.3)
        if shutil.which("flite"):
            self.assertGreater(max(chunk_probabilities), 0.85)

    def test_the_context_reaches_the_first_window(self):
        chunk = shaped_chunks(signal())[3]
        state = {"hidden_state": numpy.zeros((1, 128), numpy.float32), "cell_state": numpy.zeros((1, 128), numpy.float32)}
        quiet = run(self.converted, {"audio_input": numpy.concatenate([numpy.zeros(CONTEXT, numpy.float32), chunk])[None],
                                     **state})
        loud = run(self.converted, {"audio_input": numpy.concatenate([numpy.full(CONTEXT, 0.5, numpy.float32), chunk])[None],
                                    **state})
        self.assertFalse(numpy.allclose(quiet["new_hidden_state"], loud["new_hidden_state"]))

    def test_the_folder_declares_the_engines_features(self):
        inputs = json.loads((self.target / "inputs.json").read_text())
        outputs = json.loads((self.target / "outputs.json").read_text())
        self.assertEqual([(f["name"], f["shape"]) for f in inputs],
                         [("audio_input", [1, 4160]), ("hidden_state", [1, 128]), ("cell_state", [1, 128])])
        self.assertEqual([f["name"] for f in outputs], ["vad_output", "new_hidden_state", "new_cell_state"])

    def test_another_export_is_refused_and_nothing_is_written(self):
        model = onnx.load(str(SILERO))
        model.graph.input[1].name = "h"
        for node in model.graph.node:
            node.input[:] = ["h" if name == "state" else name for name in node.input]
        with tempfile.TemporaryDirectory() as folder:
            source = Path(folder) / "renamed.onnx"
            onnx.save(model, str(source))
            target = Path(folder) / FOLDER
            result = subprocess.run([sys.executable, str(CONVERT), "silero", str(source), str(target)],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("not Silero's", result.stderr)
            self.assertEqual(sorted(p.name for p in Path(folder).iterdir()), ["renamed.onnx"])


if __name__ == "__main__":
    if not SILERO.is_file():
        print(f"SKIPPED: no Silero model at {SILERO} (run scripts/fetch-model-sources)")
        sys.exit(converter_packages.SKIPPED)
    unittest.main()
