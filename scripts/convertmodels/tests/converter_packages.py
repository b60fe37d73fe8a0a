"""The converter's tests need Debian's python3-onnx, python3-torch and
python3-numpy (scripts/install-deps model-tools); without them a test reports
SKIPPED to CTest (exit 77) with the reason."""
import importlib.util
import sys
import unittest
from pathlib import Path

SKIPPED = 77


def require():
    try:
        import numpy  # noqa: F401
        import onnx  # noqa: F401
        import torch  # noqa: F401
    except ImportError as missing:
        print(f"SKIPPED: {missing.name} is not installed (scripts/install-deps model-tools)")
        sys.exit(SKIPPED)
    # The package lives in scripts/, two folders up.
    sys.path.insert(0, str(Path(__file__).resolve().parents[2]))


class OperatorList:
    """With `--operators FILE` on a test program's command line (taken out
    of `arguments`, so that unittest does not see it): what the code of the
    models the program makes uses, listed as
    Platform/ml/testing/tools/list-model-operators.py lists a group of them,
    for the model loader's operator check, which then need not make them
    again. Written only by `finish` after a run that passed: a run that
    fails leaves no list behind for the check to take. Without the option
    every call does nothing."""

    def __init__(self, arguments):
        self.path = None
        if "--operators" in arguments:
            at = arguments.index("--operators")
            self.path = Path(arguments[at + 1])
            del arguments[at:at + 2]
            self.path.unlink(missing_ok=True)
            self._lister = _operator_lister()
            self._code = self._lister.ModelCode()

    @property
    def wanted(self):
        return self.path is not None

    def add_scripted(self, label, module):
        if self.wanted:
            self._code.add_scripted(label, module)

    def add_folder(self, label, folder):
        if self.wanted:
            self._code.add_folder(label, folder)

    def recording(self, script, label):
        """`script`, listing the code of each module it scripts as
        "LABEL (the module's class)"."""
        def scripted(module):
            result = script(module)
            self.add_scripted(f"{label} ({type(module).__name__})", result)
            return result
        return scripted

    def finish(self, passed):
        if self.wanted and passed:
            self._lister.write_names(self._code.users, self.path)

    def run_tests(self):
        """unittest.main, then the list if every test passed."""
        passed = unittest.main(exit=False).result.wasSuccessful()
        self.finish(passed)
        sys.exit(0 if passed else 1)


def _operator_lister():
    path = Path(__file__).resolve().parents[3] / "Platform" / "ml" / "testing" / "tools" / "list-model-operators.py"
    spec = importlib.util.spec_from_file_location("list_model_operators", path)
    lister = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(lister)
    return lister
