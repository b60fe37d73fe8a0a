#!/usr/bin/python3
"""Fails naming each node kind or built-in class that the code of a model the
converter or the project's model writers make uses (as list-model-operators.py
beside this prints them) and Platform/ml/host/ComputeOperators.cpp does not list,
with the models that use it: the model loader would refuse those models.

Exits 0 when every one is listed, 1 naming those that are not, 77 (skipped)
without python3-torch, python3-onnx, python3-numpy or the ONNX node cases."""
import importlib.util
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
LIST = HERE.parents[1] / "host" / "ComputeOperators.cpp"


def listed_names(source):
    """Every name ComputeOperators.cpp adds to its sets, read as its addWords
    calls read its blocks of words."""
    blocks = dict(re.findall(r'const char\* const (k\w+) = R"\((.*?)\)";', source, re.S))
    calls = re.findall(r'addWords\(words, (k\w+)(?:, "([^"]*)")?\)', source)
    if not calls or any(block not in blocks for block, _ in calls):
        raise SystemExit(f"check-model-operators: cannot read the lists of {LIST}")
    return {prefix + word for block, prefix in calls for word in blocks[block].split()}


def main():
    spec = importlib.util.spec_from_file_location("list_model_operators", HERE / "list-model-operators.py")
    lister = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(lister)
    missing = lister.missing_requirement()
    if missing is not None:
        print(f"SKIPPED: {missing}")
        return lister.SKIPPED
    users = lister.collect()
    listed = listed_names(LIST.read_text(encoding="utf-8"))
    unlisted = sorted(set(users) - listed)
    for name in unlisted:
        print(f"{name} is not in {LIST.name}, and the code of {len(users[name])} models uses it, "
              f"among them {', '.join(users[name][:3])}")
    print(f"check-model-operators: {len(users) - len(unlisted)} of the {len(users)} node kinds and built-in "
          f"classes the models use are listed")
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
