#!/usr/bin/python3
"""scripts/convert-models as a careless or hostile user meets it: targets it
did not write are refused untouched, bad input is one line and exit 1, a disk
that fills up fails the run and keeps the old tree, runs killed or signalled
at chosen moments leave the old tree or the new one and nothing a later run
does not remove, and every file is on disk before its rename. Exits 77 (skipped) without python3-onnx, python3-torch or
python3-numpy."""
import errno
import fcntl
import functools
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
from pathlib import Path
from unittest import mock

import converter_packages

converter_packages.require()

import numpy as np  # noqa: E402
import onnx  # noqa: E402
import torch  # noqa: E402
from onnx import TensorProto, helper, numpy_helper  # noqa: E402

from convertmodels.errors import TargetRefused  # noqa: E402
from convertmodels.model_folder import MODEL_FOLDER, write_tree_atomically  # noqa: E402
from convertmodels.model_tree import FILE, STAGING_MARK  # noqa: E402
from converter_runs import CONVERT, HANG_GUARD, run_converter, run_python, start_python  # noqa: E402
from test_convert_models import linear_model, model_of, refused_operator_model, tensor  # noqa: E402

STAGING_NAMES = (".partial-", ".old-")


def relu_model():
    return model_of([helper.make_node("Relu", ["x"], ["y"], name="relu")], [tensor("x", [2])], [tensor("y", [2])])


def added_weight(weight):
    """x + weight, for a [3, 4] float32 weight as a test stores it."""
    return model_of([helper.make_node("Add", ["x", "w"], ["y"], name="add")], [tensor("x", [3, 4])],
                    [tensor("y", [3, 4])], [weight])


def weight(dims=(3, 4), typed=False):
    """Twelve float32 values under `dims`, as raw bytes or as float_data."""
    values = np.arange(12, dtype=np.float32)
    made = helper.make_tensor("w", TensorProto.FLOAT, [3, 4], values.tolist()) if typed else \
        numpy_helper.from_array(values.reshape(3, 4), "w")
    made.ClearField("dims")
    made.dims.extend(dims)
    return made


def of_type(tensor, data_type):
    """`tensor` with its element type replaced by `data_type`'s number."""
    tensor.data_type = data_type
    return tensor


def stored_outside(tensor, location, **span):
    """`tensor` as a model that keeps its bytes elsewhere names them: by a
    location and, optionally, an offset and a length."""
    tensor.ClearField("raw_data")
    tensor.data_location = TensorProto.EXTERNAL
    for key, value in {"location": location, **span}.items():
        entry = tensor.external_data.add()
        entry.key, entry.value = key, str(value)
    return tensor


def snapshot(root):
    """Every path below `root` (itself included) with its bytes, "folder" or
    the link's target."""
    root = Path(root)
    if not os.path.lexists(root):
        return None
    paths = [root] + sorted(root.rglob("*")) if root.is_dir() and not root.is_symlink() else [root]
    return {str(p.relative_to(root.parent)): os.readlink(p) if p.is_symlink() else "folder" if p.is_dir()
            else p.read_bytes() for p in paths}


def staging_left(folder):
    return [p.name for p in Path(folder).iterdir() if any(part in p.name for part in STAGING_NAMES)]


@functools.cache
def earlier_tree():
    """The tree the converter writes for linear_model(), written once: each
    case that converts over an earlier tree starts from a copy of it."""
    folder = Path(tempfile.mkdtemp(prefix="convert-models-earlier-"))
    unittest.addModuleCleanup(shutil.rmtree, folder)
    source, tree = folder / "earlier.onnx", folder / "Earlier.mlmodelc"
    onnx.save(linear_model()[0], str(source))
    result = run_converter("graph", source, tree, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    if result.returncode != 0:
        raise RuntimeError(f"the earlier tree was not written: {result.stderr}")
    return tree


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
        return run_converter(*arguments, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))

    def assert_one_line(self, result, status, *texts):
        self.assertEqual(result.returncode, status, result.stderr)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(lines[0].startswith("convert-models: "), lines[0])
        for text in texts:
            self.assertIn(str(text), lines[0])


class TargetTest(ConverterRun):
    def test_a_target_the_converter_did_not_write_is_refused_untouched(self):
        source = self.folder / "in" / "src"
        source.mkdir(parents=True)
        model, _ = linear_model()
        onnx.save(model, str(source / "encoder.onnx"), save_as_external_data=True, location="encoder.weights",
                  size_threshold=0)
        earlier = self.models / "Earlier.mlmodelc"
        earlier.mkdir()
        (earlier / "model.pt").write_text("an earlier model")

        def own_files(target):
            target.mkdir()
            (target / "notes.txt").write_text("the user's own")
            (target / "drafts").mkdir()
            (target / "drafts" / "model.pt").write_text("the user's own")

        def model_folder_and_more(target):
            target.mkdir()
            (target / "model.pt").write_text("a model")
            (target / "notes.txt").write_text("the user's own")

        cases = [
            ("a folder of the user's files", self.models / "userdir", own_files),
            ("a model folder holding another file", self.models / "Mixed.mlmodelc", model_folder_and_more),
            ("a plain file", self.models / "plain", lambda target: target.write_text("the user's own")),
            ("a link to a model folder", self.models / "Link.mlmodelc", lambda target: target.symlink_to(earlier)),
            ("the folder that holds the source", source, None),
            ("a folder above the source", self.folder / "in", None),
            ("the source itself", source / "encoder.onnx", None),
        ]
        for label, target, make in cases:
            with self.subTest(label):
                if make:
                    make(target)
                before = snapshot(self.folder)
                result = self.convert("graph", source / "encoder.onnx", target)
                self.assert_one_line(result, 2, "refusing", target.name)
                self.assertEqual(snapshot(self.folder), before)

    def test_a_target_inside_a_source_folder_is_refused_before_anything_is_built(self):
        source = self.folder / "export"
        (source / "nested").mkdir(parents=True)
        cases = [("in the source folder", source / "kokoro"), ("deeper in it", source / "nested" / "kokoro")]
        for label, target in cases:
            with self.subTest(label):
                build = mock.Mock()
                with self.assertRaisesRegex(TargetRefused, "inside the source folder"):
                    write_tree_atomically(target, build, {"model.pt": FILE}, [source])
                build.assert_not_called()
                self.assertFalse(target.exists())

    def test_an_empty_folder_is_replaced(self):
        # Nothing of the user's is lost (an earlier model folder is
        # test_convert_models' case).
        model, _ = linear_model()
        target = self.models / "Project.mlmodelc"
        target.mkdir()
        result = self.convert("graph", self.save(model, "model.onnx"), target)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(p.name for p in target.iterdir()), ["model.pt"])
        self.assertEqual(staging_left(self.models), [])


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
        (self.folder / "w.weights").write_bytes(np.arange(12, dtype=np.float32).tobytes())
        vast = weight([0, 2 ** 62])  # no values: its dims' product is 0
        vast.raw_data = b""
        cases = [
            ("an empty file", empty, "no graph"),
            ("a graph without nodes", self.save(model_of([], [tensor("x", [2])], [tensor("x", [2])]), "bare.onnx"),
             "no graph"),
            ("a graph without outputs", self.save(model_of([helper.make_node("Relu", ["x"], ["y"])],
                                                           [tensor("x", [2])], []), "mute.onnx"), "no graph"),
            ("weights cut in half", cut, "cut.weights"),
            ("not ONNX at all", garbage, "not an ONNX model"),
            ("dims far beyond the data", self.save(added_weight(weight([2 ** 20, 2 ** 20])), "huge.onnx"),
             "holds 48 bytes, but its dims [1048576, 1048576] need 4398046511104"),
            ("dims beyond the typed values", self.save(added_weight(weight([4, 4], typed=True)), "typed.onnx"),
             "holds 12 values, but its dims [4, 4] need 16"),
            ("negative dims", self.save(added_weight(weight([-4, 3])), "negative.onnx"), "negative dimension"),
            ("an empty tensor whose other dims no array can hold", self.save(added_weight(vast), "vast.onnx"),
             "dims [0, 4611686018427387904]"),
            ("an undefined element type", self.save(added_weight(of_type(weight(), 0)), "undefined.onnx"),
             "tensor w has element type 0"),
            ("an element type ONNX does not know", self.save(added_weight(of_type(weight(), 99)), "unknown.onnx"),
             "tensor w has element type 99"),
            ("an unknown element type of external weights",
             self.save(added_weight(stored_outside(of_type(weight(), 99), "w.weights")), "unknown-external.onnx"),
             "tensor w has element type 99"),
            ("more dims than an array can have", self.save(added_weight(weight([1] * 31 + [3, 4])), "deep.onnx"),
             "tensor w has 33 dims"),
            ("negative dims of external weights",
             self.save(added_weight(stored_outside(weight([-4, -3]), "w.weights")), "negative-external.onnx"),
             "negative dimension"),
            ("a length beyond the weights file",
             self.save(added_weight(stored_outside(weight(), "w.weights", length=2 ** 40)), "long.onnx"),
             "records 1099511627776 bytes for w, which needs 48"),
            ("an offset beyond the weights file",
             self.save(added_weight(stored_outside(weight(), "w.weights", offset=2 ** 40)), "far.onnx"),
             "gives 0 bytes for w, which needs 48"),
        ]
        for label, path, message in cases:
            with self.subTest(label):
                target = self.models / f"{path.stem}.mlmodelc"
                result = self.convert("graph", path, target)
                self.assert_one_line(result, 1, path.name, message)
                self.assertEqual(list(self.models.iterdir()), [])

    def test_weights_outside_the_models_folder_are_refused_unread(self):
        # As an unpacked archive with a folder in it may name them.
        archive = self.folder / "archive"
        (archive / "sub").mkdir(parents=True)
        secret = self.folder / "user" / "secret.bin"
        secret.parent.mkdir()
        secret.write_bytes(np.arange(12, dtype=np.float32).tobytes())  # just what the weight needs
        (archive / "link.bin").symlink_to(secret)
        cases = [("climbing out of a subfolder", "sub/../../user/secret.bin"),
                 ("through a link", "link.bin"),
                 ("at an absolute path", secret)]
        for label, location in cases:
            with self.subTest(label):
                model = archive / f"{label}.onnx"
                onnx.save(added_weight(stored_outside(weight(), location)), str(model))
                result = self.convert("graph", model, self.models / "Leak.mlmodelc")
                self.assert_one_line(result, 1, model.name, location, "outside")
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


class InterruptionTest(ConverterRun):
    """Each case converts over an earlier tree and stops the run where
    CONVERT_MODELS_PAUSE holds it."""

    def setUp(self):
        super().setUp()
        self.new_source = self.save(relu_model(), "new.onnx")
        self.target = self.models / "Project.mlmodelc"
        shutil.copytree(earlier_tree(), self.target)
        self.old_tree = snapshot(self.target)

    def interrupt(self, point, number, command=None):
        """Starts a conversion, sends `number` once it reaches `point`, then
        lets it go on; the run's exit status and standard error."""
        flag = self.folder / "paused"
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", CONVERT_MODELS_PAUSE=f"{point}:{flag}")
        child = start_python(command or self.command("graph", self.new_source, self.target), env=env)
        deadline = time.monotonic() + HANG_GUARD
        while not flag.exists():
            if child.poll() is not None or time.monotonic() > deadline:
                child.kill()
                self.fail(f"the run never reached {point}: {child.wait().stderr}")
            time.sleep(0.05)
        child.send_signal(number)
        flag.unlink()
        result = child.wait(timeout=HANG_GUARD)
        return result.returncode, result.stderr

    def assert_new_tree(self):
        module = torch.jit.load(str(self.target / "model.pt"))
        x = torch.tensor([-1.0, 2.0])
        self.assertEqual(module({"x": x})["y"].tolist(), [0.0, 2.0])

    def assert_a_later_run_clears_what_was_left(self):
        """Even a run that then fails (a refused operator) removes it."""
        result = self.convert("graph", self.save(refused_operator_model(), "refused.onnx"), self.target)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(staging_left(self.models), [])

    def test_a_signal_removes_the_partial_tree_and_is_one_line(self):
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(number.name):
                status, errors = self.interrupt("staged", number)
                self.assertEqual(status, 128 + number, errors)
                self.assertEqual(errors.strip().splitlines(), [f"convert-models: stopped by {number.name}"])
                self.assertEqual(snapshot(self.target), self.old_tree)
                self.assertEqual(staging_left(self.models), [])

    def test_a_kill_leaves_the_old_tree_or_the_new_one_and_the_next_run_clears_the_rest(self):
        cases = [("staged", self.old_tree), ("swapped", None)]
        for point, expected in cases:
            with self.subTest(point):
                status, _ = self.interrupt(point, signal.SIGKILL)
                self.assertEqual(status, -signal.SIGKILL)
                if expected:
                    self.assertEqual(snapshot(self.target), expected)
                else:
                    self.assert_new_tree()
                self.assertEqual(len(staging_left(self.models)), 1)
                after_kill = snapshot(self.target)
                self.assert_a_later_run_clears_what_was_left()
                self.assertEqual(snapshot(self.target), after_kill)

    def changed_converter(self, change):
        """The command of this conversion, run after `change` (Python
        source, with the converter's package importable)."""
        script = "\n".join(["import runpy, sys", "sys.path.insert(0, sys.argv[1])", textwrap.dedent(change),
                            "sys.argv = sys.argv[2:]", "runpy.run_path(sys.argv[0], run_name='__main__')"])
        return [sys.executable, "-c", script, str(CONVERT.parent), str(CONVERT), "graph", str(self.new_source),
                str(self.target)]

    def without_exchange(self):
        """On a file system that cannot swap two folders in one step."""
        return self.changed_converter("""
            import convertmodels.model_tree as tree
            tree.exchange = lambda first, second: False
            """)

    def test_without_an_exchange_an_old_tree_set_aside_by_a_killed_run_comes_back(self):
        status, _ = self.interrupt("set aside", signal.SIGKILL, self.without_exchange())
        self.assertEqual(status, -signal.SIGKILL)
        self.assertFalse(os.path.lexists(self.target))
        self.assert_a_later_run_clears_what_was_left()
        self.assertEqual(snapshot(self.target), self.old_tree)

    def test_a_signal_while_the_old_tree_is_set_aside_waits_for_the_new_one(self):
        status, errors = self.interrupt("set aside", signal.SIGTERM, self.without_exchange())
        self.assertEqual(status, 128 + signal.SIGTERM, errors)
        self.assert_new_tree()
        self.assertEqual(staging_left(self.models), [])

    def test_a_signal_after_the_tree_is_written_leaves_the_run_successful(self):
        lingering = self.changed_converter("""
            import atexit, os, time
            flag = os.environ["CONVERT_MODELS_PAUSE"].partition(":")[2]
            def linger():
                open(flag, "w").close()
                while os.path.exists(flag):
                    time.sleep(0.05)
            atexit.register(linger)
            """)
        status, errors = self.interrupt("exit", signal.SIGTERM, lingering)
        self.assertEqual((status, errors), (0, ""))
        self.assert_new_tree()
        self.assertEqual(staging_left(self.models), [])

    def test_a_signal_whose_exception_became_another_error_is_reported_as_the_signal(self):
        # As torch turns it into a RuntimeError, which script() then reports
        # as a rejected graph.
        cases = [("RuntimeError", "RuntimeError(error)"),
                 ("ConversionError", "ConversionError(f'TorchScript rejected the translated graph: {error}')")]
        for label, wrapped in cases:
            with self.subTest(label):
                command = self.changed_converter(f"""
                    import os, signal, time
                    import convertmodels.onnx_file as onnx_file
                    from convertmodels.errors import ConversionError
                    def load_onnx(path):
                        try:
                            os.kill(os.getpid(), signal.SIGTERM)
                            time.sleep(5)
                        except BaseException as error:
                            raise {wrapped}
                    onnx_file.load_onnx = load_onnx
                    """)
                result = run_python(command)
                self.assertEqual(result.returncode, 128 + signal.SIGTERM, result.stderr)
                self.assertEqual(result.stderr.strip().splitlines(), ["convert-models: stopped by SIGTERM"])
                self.assertEqual(snapshot(self.target), self.old_tree)

    def test_a_signal_whose_exception_was_swallowed_still_publishes_nothing(self):
        # Raised while torch's C++ code calls back into Python, the exception
        # comes out as a RuntimeError, which a conversion step may swallow.
        script = """if True:
            import os, signal, sys, time
            sys.path.insert(0, sys.argv[1])
            from convertmodels.interruptions import handle_interruptions
            from convertmodels.model_folder import MODEL_FOLDER, write_tree_atomically
            handle_interruptions()
            try:
                os.kill(os.getpid(), signal.SIGTERM)
                time.sleep(5)
            except BaseException:
                pass
            write_tree_atomically(sys.argv[2], lambda folder: (folder / "model.pt").write_text("new"),
                                  MODEL_FOLDER, [])
            """
        result = run_python([sys.executable, "-c", script, str(CONVERT.parent), str(self.target)])
        self.assertIn("Interrupted", result.stderr)
        self.assertEqual(snapshot(self.target), self.old_tree)
        self.assertEqual(staging_left(self.models), [])

    def test_a_live_runs_staging_is_left_alone(self):
        live = self.models / f".{self.target.name}.partial-abcd1234"
        dead = self.models / f".{self.target.name}.old-abcd1234"
        for folder in (live, dead):
            folder.mkdir()
            (folder / STAGING_MARK).touch()
        descriptor = os.open(live, os.O_RDONLY)
        self.addCleanup(os.close, descriptor)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        result = self.convert("graph", self.new_source, self.target)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(staging_left(self.models), [live.name])

    def test_a_users_folder_named_like_a_staging_folder_is_left_alone(self):
        # Without the converter's mark it is no run's leftover, even where an
        # old tree would be put back.
        cases = [("beside the earlier tree", "abcd1234", False), ("where no tree is", "efgh5678", True)]
        for label, suffix, without_tree in cases:
            with self.subTest(label):
                lookalikes = [self.models / f".{self.target.name}.{kind}-{suffix}" for kind in ("partial", "old")]
                for folder in lookalikes:
                    (folder / self.target.name).mkdir(parents=True)
                    (folder / self.target.name / "notes.txt").write_text("the user's own")
                if without_tree:
                    subprocess.run(["rm", "-rf", str(self.target)], check=True)
                before = [snapshot(folder) for folder in lookalikes]
                result = self.convert("graph", self.new_source, self.target)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_new_tree()
                self.assertEqual([snapshot(folder) for folder in lookalikes], before)


def square_model(size):
    """x times a constant [size, size] matrix."""
    matrix = numpy_helper.from_array(np.ones((size, size), np.float32), "w")
    return model_of([helper.make_node("MatMul", ["x", "w"], ["y"], name="project")], [tensor("x", [2, size])],
                    [tensor("y", [2, size])], [matrix])


def fill(folder):
    """Writes into `folder` until its file system has no room left."""
    with open(folder / "filler", "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(bytes(1 << 16))
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise


class FullDiskTest(ConverterRun):
    """Conversions over earlier trees on a disk that fills up, of a graph
    without weights and one with them: torch's own file writer fails on each
    in its own way, leaving a short model.pt and reporting nothing for the
    first and aborting the process for the second."""

    def setUp(self):
        super().setUp()
        self.sources = {"without weights": self.save(relu_model(), "relu.onnx"),
                        "with weights": self.save(square_model(64), "square.onnx")}

    def assert_each_run_fails_and_keeps_the_earlier_tree(self, models, file_size_limit=None, filled=False):
        targets = {label: models / f"{label.replace(' ', '-')}.mlmodelc" for label in self.sources}
        for target in targets.values():
            shutil.copytree(earlier_tree(), target)
        if filled:
            fill(models)
        for label, source in self.sources.items():
            with self.subTest(label):
                before = snapshot(targets[label])
                result = run_converter("graph", source, targets[label], file_size_limit=file_size_limit,
                                       env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
                self.assert_one_line(result, 1, "model.pt")
                self.assertEqual(snapshot(targets[label]), before)
                self.assertEqual(staging_left(models), [])

    def test_a_write_past_the_file_size_limit_fails_the_run(self):
        # Fails writes as a full disk does, without the privileges a small
        # file system needs.
        self.assert_each_run_fails_and_keeps_the_earlier_tree(self.models, file_size_limit=1000)

    def test_a_full_file_system_fails_the_run(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        if not shutil.which("mount"):
            self.skipTest("mounting a small file system needs the mount command")
        disk = self.folder / "disk"
        disk.mkdir()
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(disk)],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a small file system here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", str(disk)])
        self.assert_each_run_fails_and_keeps_the_earlier_tree(disk, filled=True)


class DurabilityTest(unittest.TestCase):
    def test_every_file_and_folder_is_flushed_before_the_rename_and_the_rename_after(self):
        parent = Path(tempfile.mkdtemp(prefix="convert-models-fsync-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(parent)])
        target = parent / "Set"
        layout = {"A.mlmodelc": MODEL_FOLDER, "voices": {"*.json": FILE}}

        def build(folder):
            (folder / "A.mlmodelc").mkdir()
            (folder / "A.mlmodelc" / "model.pt").write_bytes(b"weights")
            (folder / "voices").mkdir()
            (folder / "voices" / "af.json").write_text("{}")

        flushed = []
        real_fsync = os.fsync

        def fsync(descriptor):
            flushed.append(os.readlink(f"/proc/self/fd/{descriptor}"))
            real_fsync(descriptor)

        for round_ in ("new", "replacing"):
            with self.subTest(round_):
                flushed.clear()
                with mock.patch("os.fsync", fsync):
                    write_tree_atomically(target, build, layout, [])
                staged = [Path(p) for p in flushed if ".Set.partial-" in p]
                self.assertTrue(staged, flushed)
                tree = next(p for p in staged if p.parent.parent == parent)
                self.assertEqual(tree.name, "Set")
                self.assertEqual(sorted(str(p.relative_to(tree)) for p in staged),
                                 [".", "A.mlmodelc", "A.mlmodelc/model.pt", "voices", "voices/af.json"])
                self.assertEqual(flushed[-1], str(parent), "the rename itself was not flushed")


if __name__ == "__main__":
    unittest.main()
