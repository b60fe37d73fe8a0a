"""Translation of ONNX graphs into the engine's TorchScript model folders.

The pieces a model writer builds on:
- onnx_file.load_onnx(path): the model, external weights read from its folder.
- graph_translator.translate_graph(model, input_names, output_names): an eager
  torch.nn.Module. forward maps Dict[str, Tensor] to Dict[str, Tensor] under
  the given feature names; run(*inputs) (exported to TorchScript) takes the
  graph's inputs in order and returns its outputs as a tuple, so an adapter
  module can hold the graph as a child and call `self.graph.run(...)`.
- model_folder.quantize_int8(module): the dynamic int8 copy (every constant
  MatMul is a torch.nn.Linear).
- model_folder.script(module), write_compiled_model(folder, scripted, inputs,
  outputs) and write_tree_atomically(target, build, layout, sources): the
  folders, whole or not at all, in place of nothing but a tree of `layout`
  (model_folder.MODEL_FOLDER, or a set's own), apart from the sources.
  model_tree.clear_leftovers(target) removes, before a run starts, what
  interrupted runs left beside the target.
Every refusal is a errors.ConversionError whose message is for the user
(errors.TargetRefused when the target is not the converter's to replace).
"""
