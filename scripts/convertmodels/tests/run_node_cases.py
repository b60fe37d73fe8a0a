#!/usr/bin/python3
"""Runs every ONNX node conformance case (Debian's libonnx-testdata) whose
operators the translator claims through translation, torch.jit.script and the
scripted module, and compares with the expected outputs.

Exit 0 when all pass, 1 on a failure, 77 (skipped) when python3-onnx,
python3-torch or the test data are missing. `--list` prints, per claimed
operator, the cases run and the cases left out with the reason.
`--operators FILE` also writes, once every case passed, what the code of
each case the translator converts uses (left-out cases too), for the model
loader's operator check (see converter_packages)."""
import collections
import fnmatch
import os
import sys
import traceback

import converter_packages

CASES = os.environ.get("ONNX_NODE_CASES", "/usr/share/libonnx-testdata/data/node")

# Cases of claimed operators that are not run (names or fnmatch patterns), and why.
LEFT_OUT = [
    ("test_cast*_STRING*", "strings are not tensors in torch (refused)"),
    ("test_cast*_BFLOAT16*", "the data holds raw bfloat16 bits that numpy reads as uint16, and the expected "
                             "values truncate where torch rounds; no export uses bfloat16"),
    ("test_bernoulli*", "random output"),
    ("test_batchnorm_epsilon_training_mode", "training mode (refused; not used at inference)"),
    ("test_batchnorm_example_training_mode", "training mode (refused; not used at inference)"),
    ("test_training_dropout*", "training mode with a random mask (refused)"),
    ("test_lstm_with_peepholes", "peepholes (refused; no export uses them)"),
    ("test_mod_uint16", "torch has no unsigned integer types wider than 8 bits"),
    ("test_mod_uint32", "torch has no unsigned integer types wider than 8 bits"),
    ("test_mod_uint64", "torch has no unsigned integer types wider than 8 bits"),
    ("test_max_uint16", "torch has no unsigned integer types wider than 8 bits"),
    ("test_max_uint32", "torch has no unsigned integer types wider than 8 bits"),
    ("test_max_uint64", "torch has no unsigned integer types wider than 8 bits"),
    ("test_min_uint16", "torch has no unsigned integer types wider than 8 bits"),
    ("test_min_uint32", "torch has no unsigned integer types wider than 8 bits"),
    ("test_min_uint64", "torch has no unsigned integer types wider than 8 bits"),
    ("test_pow_types_float32_uint32", "torch has no unsigned integer types wider than 8 bits"),
    ("test_pow_types_float32_uint64", "torch has no unsigned integer types wider than 8 bits"),
    ("test_identity_opt", "optional values (no export uses them)"),
    ("test_resize_downsample_scales_cubic*", "cubic mode (refused)"),
    ("test_resize_upsample_scales_cubic*", "cubic mode (refused)"),
    ("test_resize_downsample_sizes_cubic*", "cubic mode (refused)"),
    ("test_resize_upsample_sizes_cubic*", "cubic mode (refused)"),
    ("test_resize_tf_crop_and_resize*", "tf_crop_and_resize (refused)"),
]


def left_out(case):
    for pattern, reason in LEFT_OUT:
        if fnmatch.fnmatchcase(case, pattern):
            return reason
    return None


def operators_of(graph, onnx):
    found = set()
    for node in graph.node:
        found.add(node.op_type)
        for a in node.attribute:
            if a.type == onnx.AttributeProto.GRAPH:
                found |= operators_of(a.g, onnx)
    return found


def read_value(path, type_proto, onnx, numpy_helper):
    with open(path, "rb") as f:
        data = f.read()
    if type_proto.WhichOneof("value") == "sequence_type":
        sequence = onnx.SequenceProto()
        sequence.ParseFromString(data)
        return numpy_helper.to_list(sequence)
    tensor = onnx.TensorProto()
    tensor.ParseFromString(data)
    return numpy_helper.to_array(tensor)


def run_case(folder, model, module, onnx, numpy_helper, torch, np):
    data_sets = sorted(d for d in os.listdir(folder) if d.startswith("test_data_set_"))
    initializers = {t.name for t in model.graph.initializer}
    inputs = [i for i in model.graph.input if i.name not in initializers]
    for data_set in data_sets:
        where = os.path.join(folder, data_set)
        values = [read_value(os.path.join(where, f"input_{k}.pb"), i.type, onnx, numpy_helper)
                  for k, i in enumerate(inputs)]
        expected = [read_value(os.path.join(where, f"output_{k}.pb"), o.type, onnx, numpy_helper)
                    for k, o in enumerate(model.graph.output)]
        sequences = any(isinstance(v, list) for v in values + expected)
        if sequences:
            args = [[torch.from_numpy(np.array(x)) for x in v] if isinstance(v, list) else torch.from_numpy(np.array(v))
                    for v in values]
            with torch.inference_mode():
                got = list(module.run(*args))
        else:
            # The model folder's road, as the engine takes it: a dictionary in,
            # a dictionary out, in inference mode.
            with torch.inference_mode():
                result = module({i.name: torch.from_numpy(np.array(v)) for i, v in zip(inputs, values)})
            got = [result[o.name] for o in model.graph.output]
        for output, want, have in zip(model.graph.output, expected, got):
            compare(output.name, want, have, np)


def compare(name, want, have, np):
    if isinstance(want, list):
        if len(want) != len(have):
            raise AssertionError(f"{name}: {len(have)} tensors, expected {len(want)}")
        for w, h in zip(want, have):
            compare(name, w, h, np)
        return
    have = have.numpy()
    want = np.asarray(want)
    if have.dtype != want.dtype:
        raise AssertionError(f"{name}: dtype {have.dtype}, expected {want.dtype}")
    if have.shape != want.shape:
        raise AssertionError(f"{name}: shape {have.shape}, expected {want.shape}")
    np.testing.assert_allclose(have, want, rtol=1e-3, atol=1e-7, err_msg=name)


def claimed_cases(onnx, emitters):
    """Each case that needs an operator the translator claims: its name,
    folder, model and the operators it needs."""
    for case in sorted(os.listdir(CASES)):
        folder = os.path.join(CASES, case)
        model = onnx.load(os.path.join(folder, "model.onnx"))
        needed = operators_of(model.graph, onnx)
        if needed & emitters.keys():
            yield case, folder, model, needed


def translation(model):
    """The case's model as the converter scripts it, or the exception that
    stopped it there (a ConversionError where the translator refuses an
    attribute)."""
    from convertmodels.graph_translator import translate_graph
    from convertmodels.model_folder import script
    try:
        return script(translate_graph(model))
    except Exception as error:
        return error


def main():
    converter_packages.require()
    if not os.path.isdir(CASES):
        print(f"SKIPPED: no ONNX node cases at {CASES} (scripts/install-deps model-tools)")
        return converter_packages.SKIPPED
    import numpy as np
    import onnx
    import torch
    from onnx import numpy_helper
    from convertmodels.errors import ConversionError
    from convertmodels.operators import EMITTERS

    arguments = sys.argv[1:]
    operators = converter_packages.OperatorList(arguments)
    only = [a for a in arguments if not a.startswith("--")]
    if only and operators.wanted:
        print("--operators lists every case the translator converts: it takes no case names")
        return 2
    report = collections.defaultdict(list)
    failures = []
    for case, folder, model, needed in claimed_cases(onnx, EMITTERS):
        if only and not any(case.startswith(o) for o in only):
            continue
        label = "+".join(sorted(needed))
        unclaimed = needed - EMITTERS.keys()
        reason = left_out(case) or (f"needs {', '.join(sorted(unclaimed))}, not claimed" if unclaimed else None)
        translated = not unclaimed and (reason is None or operators.wanted)
        module = translation(model) if translated else None
        refused = isinstance(module, ConversionError)
        try:
            # A left-out case the translator refuses is neither run nor listed.
            if isinstance(module, Exception) and (reason is None or not refused):
                raise module
            if module is not None and not refused:
                operators.add_scripted(f"node case {case}", module)
            if reason is None:
                run_case(folder, model, module, onnx, numpy_helper, torch, np)
        except Exception:
            failures.append(case)
            report[label].append(f"  FAILED {case}\n" + traceback.format_exc())
            continue
        report[label].append(f"  left out {case}: {reason}" if reason else f"  passed {case}")
    for label in sorted(report):
        if "--list" in sys.argv or any("FAILED" in r for r in report[label]):
            print(label)
            print("\n".join(report[label]))
    passed = sum(1 for r in report.values() for line in r if line.startswith("  passed"))
    print(f"{passed} cases passed, {len(failures)} failed: {' '.join(failures)}")
    operators.finish(not failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
