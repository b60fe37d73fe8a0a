"""ONNX Runtime for Node as the converter tests' oracle: an independent
runtime that says what an ONNX graph computes. It is fetched by
scripts/fetch-model-sources into <build folder>/model-sources/oracle (CMake
passes the folder in MODEL_SOURCES); never by a test."""
import base64
import json
import os
import shutil
import subprocess
from pathlib import Path

import numpy

SOURCES = Path(os.environ.get("MODEL_SOURCES", "build/model-sources"))
MODULES = SOURCES / "oracle" / "node_modules"
RUNNER = Path(__file__).with_name("onnx_oracle.js")
DTYPES = {"float32": numpy.float32, "float64": numpy.float64, "int64": numpy.int64, "int32": numpy.int32,
          "int8": numpy.int8, "uint8": numpy.uint8, "bool": numpy.bool_}


def unavailable():
    """Why the oracle cannot run here, or None when it can."""
    if shutil.which("node") is None:
        return "no node command"
    if not (MODULES / "onnxruntime-node").is_dir():
        return f"no ONNX Runtime for Node at {MODULES} (run scripts/fetch-model-sources)"
    return None


def encode(array):
    array = numpy.ascontiguousarray(array)
    dtype = next(name for name, t in DTYPES.items() if array.dtype == t)
    return {"dtype": dtype, "dims": list(array.shape), "data": base64.b64encode(array.tobytes()).decode()}


def decode(tensor):
    values = numpy.frombuffer(base64.b64decode(tensor["data"]), dtype=DTYPES[tensor["dtype"]])
    return values.reshape(tensor["dims"])


def run(model_path, runs, carry=None):
    """The outputs ({name: array}) of each of `runs` ({name: array} feeds),
    in order, on the model at `model_path`. `carry` maps an output name to
    the input that takes it in the next run."""
    request = {"model": str(model_path), "runs": [{k: encode(v) for k, v in feeds.items()} for feeds in runs],
               "carry": carry or {}}
    done = subprocess.run(["node", str(RUNNER)], input=json.dumps(request).encode(), capture_output=True,
                          env={**os.environ, "ONNX_ORACLE_MODULES": str(MODULES)}, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"the ONNX oracle failed: {done.stderr.decode().strip()}")
    return [{k: decode(v) for k, v in outputs.items()} for outputs in json.loads(done.stdout)["outputs"]]
