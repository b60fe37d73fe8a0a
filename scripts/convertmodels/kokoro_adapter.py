"""The Kokoro synthesis model under the engine's features."""
from typing import Dict

import torch
from torch import Tensor


class KokoroAdapter(torch.nn.Module):
    """{"input_ids", "attention_mask": int32 [1, capacity], "ref_s": [1, 256],
    "random_phases": [1, 9]} -> {"audio": float32 [1, N],
    "audio_length_samples": int32 [1]}. `graph` is the translated export whose
    forward takes "tokens" [1, n], "style" [1, 256] and "speed" [1] and gives
    "audio". The export draws its own phases, so "random_phases" is unused."""

    def __init__(self, graph):
        super().__init__()
        self.graph = graph

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        # The export reads every token it is given: the padding the engine
        # adds up to the model's capacity would be spoken too.
        count = max(1, int(inputs["attention_mask"].sum().item()))
        tokens = inputs["input_ids"].to(torch.int64)[:, :count]
        # The engine changes speed on the samples afterwards.
        speed = torch.ones([1], dtype=torch.float32)
        produced = self.graph({"tokens": tokens, "style": inputs["ref_s"].to(torch.float32), "speed": speed})
        audio = produced["audio"].to(torch.float32).reshape(1, -1)
        length = torch.tensor([audio.size(1)], dtype=torch.int32)
        return {"audio": audio, "audio_length_samples": length}
