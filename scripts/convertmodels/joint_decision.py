"""The joint's decision over the joiner's raw logits: the best of the tokens
(blank included) with its probability, and the best duration class."""
from typing import Dict, List

import torch
from torch import Tensor


class JointDecision(torch.nn.Module):
    """{"encoder_step": [1, 1024, 1], "decoder_step": [1, 640, 1]} ->
    {"token_id": int32, "token_prob": float32, "duration": int32}, each
    [1, 1, 1]. `graph` is the translated joiner whose forward gives "logits"
    [..., tokens + durations]."""

    def __init__(self, graph, tokens: int):
        super().__init__()
        self.graph = graph
        self.tokens = tokens

    def decision(self, logits: Tensor) -> Dict[str, Tensor]:
        logits = logits.reshape(1, 1, -1).to(torch.float32)
        scores = logits[:, :, :self.tokens]
        token = scores.argmax(-1, keepdim=True)
        probability = torch.softmax(scores, -1).gather(-1, token)
        duration = logits[:, :, self.tokens:].argmax(-1, keepdim=True)
        return {"token_id": token.to(torch.int32), "token_prob": probability, "duration": duration.to(torch.int32)}

    def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        return self.decision(self.graph(inputs)["logits"])


class ProjectedJointDecision(JointDecision):
    """The same decision, also offered taken apart where the joiner adds an
    encoder-only and a decoder-only branch: `encoder_side` and `decoder_side`
    are those branches, `rest` takes the two sums' operands to the logits.
    `encoder_rank` and `decoder_rank` are the ranks `rest` takes them in."""

    def __init__(self, graph, tokens: int, encoder_side, decoder_side, rest, encoder_rank: int, decoder_rank: int):
        super().__init__(graph, tokens)
        self.encoder_side = encoder_side
        self.decoder_side = decoder_side
        self.rest = rest
        self.encoder_rank = encoder_rank
        self.decoder_rank = decoder_rank

    @torch.jit.export
    def project_encoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        frames = inputs["encoder_frames"].to(torch.float32)  # [1, T, 1024]
        projected = self.encoder_side.run(frames.transpose(1, 2))[0]
        return {"encoder_projection": projected.reshape(1, frames.size(1), -1)}

    @torch.jit.export
    def project_decoder(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        projected = self.decoder_side.run(inputs["decoder_step"].to(torch.float32))[0]
        return {"decoder_projection": projected.reshape(1, 1, -1)}

    @torch.jit.export
    def decide(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
        encoder = inputs["encoder_projection_step"]
        decoder = inputs["decoder_projection"]
        shape_e: List[int] = [1] * (self.encoder_rank - 1) + [encoder.size(-1)]
        shape_d: List[int] = [1] * (self.decoder_rank - 1) + [decoder.size(-1)]
        return self.decision(self.rest.run(encoder.reshape(shape_e), decoder.reshape(shape_d))[0])
