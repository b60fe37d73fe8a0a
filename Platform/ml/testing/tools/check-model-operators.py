#!/usr/bin/python3
"""Fails naming each node kind or built-in class that the code of a model the
converter or the project's model writers make uses (as list-model-operators.py
beside this prints them) and Platform/ml/host/ComputeOperators.cpp does not list,
with the models that use it: the model loader would refuse those models.

Fails too naming each name that list holds and none of those models uses,
unless one of the blocks UNSEEN_BLOCKS names holds it: the loader accepts only
what the project's own models need, so a name added beyond that (say
aten::as_strided) fails here until a model uses it. A name in those blocks
that a model does use fails as well, so that they hold only what they claim.

Usage: check-model-operators.py [--lists FOLDER]
  --lists  reads the names from the lists that list-model-operators.py
           --group writers and the programs its LISTED_BY names (given
           --operators) wrote into FOLDER, one for each of its groups,
           instead of making the models.

Exits 0 when the list holds exactly those, 1 naming each that breaks the rule,
77 (skipped) without python3-torch, python3-onnx, python3-numpy or the ONNX
node cases."""
import importlib.util
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
LIST = HERE.parents[1] / "host" / "ComputeOperators.cpp"

# The blocks of ComputeOperators.cpp whose names none of those models uses:
# the node kinds the compiler emits for constructs none of them has yet, and
# the operators only the C++ tests' and benchmarks' own models use, which
# list-model-operators.py does not make.
UNSEEN_BLOCKS = ("kLanguageNotYetUsed", "kTensorsOfCppModels")


def listed_blocks(source):
    """The names ComputeOperators.cpp adds to its sets, by the block that
    holds them, read as its addWords calls read its blocks of words."""
    blocks = dict(re.findall(r'const char\* const (k\w+) = R"\((.*?)\)";', source, re.S))
    calls = re.findall(r'addWords\(words, (k\w+)(?:, "([^"]*)")?\)', source)
    called = {block for block, _ in calls}
    if not calls or any(block not in blocks for block in called) or any(b not in called for b in UNSEEN_BLOCKS):
        raise SystemExit(f"check-model-operators: cannot read the lists of {LIST}")
    listed = {}
    for block, prefix in calls:
        listed.setdefault(block, set()).update(prefix + word for word in blocks[block].split())
    return listed


def faults(users, listed):
    """What breaks the rule, a line for each name."""
    every = set().union(*listed.values())
    unseen = set().union(*(listed[block] for block in UNSEEN_BLOCKS))
    lines = [f"{name} is not in {LIST.name}, and the code of {len(users[name])} models uses it, "
             f"among them {', '.join(users[name][:3])}" for name in sorted(set(users) - every)]
    lines += [f"{name} is in {LIST.name}, and the code of none of the models uses it: remove it, or, if only "
              f"the C++ tests' models use it, move it to one of {', '.join(UNSEEN_BLOCKS)}"
              for name in sorted(every - unseen - set(users))]
    lines += [f"{name} is in {LIST.name} among the names no model uses, and the code of {len(users[name])} "
              f"models uses it, among them {', '.join(users[name][:3])}: move it out of {', '.join(UNSEEN_BLOCKS)}"
              for name in sorted(unseen & set(users))]
    return lines


def read_lists(lister, folder):
    """The names every group's list in `folder` holds, and a line for each
    group without one: the check covers every model or fails."""
    users, lines = {}, []
    for group in lister.GROUPS:
        path = folder / f"{group}.tsv"
        if not path.is_file():
            lines.append(f"no list of the names the models of group {group} use at {path}: "
                         f"the entry that lists them failed or did not run")
            continue
        for name, labels in lister.read_names(path).items():
            users.setdefault(name, []).extend(labels)
    return users, lines


def main():
    spec = importlib.util.spec_from_file_location("list_model_operators", HERE / "list-model-operators.py")
    lister = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(lister)
    missing = lister.missing_requirement()
    if missing is not None:
        print(f"SKIPPED: {missing}")
        return lister.SKIPPED
    listed = listed_blocks(LIST.read_text(encoding="utf-8"))
    if "--lists" in sys.argv:
        users, lines = read_lists(lister, Path(sys.argv[sys.argv.index("--lists") + 1]))
    else:
        users, lines = lister.collect(), []
    lines += faults(users, listed)
    for line in lines:
        print(line)
    print(f"check-model-operators: the models use {len(users)} node kinds and built-in classes; "
          f"{LIST.name} lists {len(set().union(*listed.values()))}, {len(lines)} against the rule")
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main())
