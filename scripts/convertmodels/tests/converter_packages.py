"""The converter's tests need Debian's python3-onnx, python3-torch and
python3-numpy (scripts/install-deps model-tools); without them a test reports
SKIPPED to CTest (exit 77) with the reason."""
import sys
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
