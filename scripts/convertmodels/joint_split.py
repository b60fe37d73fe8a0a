"""Finds where a joiner graph adds an encoder-only branch to a decoder-only
one, and cuts it there into three graphs."""
import onnx
import onnx.utils


def graph_input_names(graph):
    initializers = {t.name for t in graph.initializer}
    return [i.name for i in graph.input if i.name not in initializers]


def input_dependencies(graph):
    """For every value: the graph inputs it is computed from."""
    depends = {name: {name} for name in graph_input_names(graph)}
    for node in graph.node:
        sources = set()
        for name in node.input:
            sources |= depends.get(name, set())
        for name in node.output:
            depends[name] = sources
    return depends


def find_sum(graph, encoder_input, decoder_input):
    """(encoder operand, decoder operand) of the first Add joining the two
    branches, or None."""
    depends = input_dependencies(graph)
    for node in graph.node:
        if node.op_type != "Add" or len(node.input) != 2:
            continue
        a, b = node.input
        if depends.get(a) == {encoder_input} and depends.get(b) == {decoder_input}:
            return a, b
        if depends.get(b) == {encoder_input} and depends.get(a) == {decoder_input}:
            return b, a
    return None


def split_joiner(model, encoder_input, decoder_input):
    """(encoder side, decoder side, rest) as ONNX models, or None when the
    joiner has no such sum or the cut cannot be made."""
    found = find_sum(model.graph, encoder_input, decoder_input)
    if found is None:
        return None
    encoder_operand, decoder_operand = found
    outputs = [o.name for o in model.graph.output]
    try:
        extractor = onnx.utils.Extractor(model)
        return (extractor.extract_model([encoder_input], [encoder_operand]),
                extractor.extract_model([decoder_input], [decoder_operand]),
                extractor.extract_model([encoder_operand, decoder_operand], outputs[:1]))
    except Exception:  # the cut needs types shape inference could not give
        return None
