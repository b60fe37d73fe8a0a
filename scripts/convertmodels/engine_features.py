"""An adapter presenting a translated graph under the engine's features."""
from typing import Dict, List

import torch
from torch import Tensor


class EngineFeatures(torch.nn.Module):
    """Runs `graph` (a translated graph whose forward already speaks the
    engine's feature names), keeps only `outputs` and hands the ones in
    `int32_outputs` over as int32, the type the engine reads lengths in."""

    outputs: List[str]
    int32_outputs: List[str]

    def __init__(self, graph, outputs: List[str], int32_outputs: List[str]):
        super().__init__()
        self.graph = graph
        self.outputs = outputs
        self.int32_outputs = int32_outputs

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        produced = self.graph(inputs)
        out: Dict[str, Tensor] = {}
        for name in self.outputs:
            out[name] = produced[name]
        for name in self.int32_outputs:
            out[name] = out[name].to(torch.int32)
        return out
