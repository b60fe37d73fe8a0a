#pragma once

// TorchScript methods of the published speaker models' sizes, with random
// weights, for the diarizer benchmarks: the same networks serve the online
// and the offline diarizer, which differ only in their feature contracts.

#include "Platform/ml/testing/ScriptModelWriter.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench {

using Weights = std::map<std::string, Platform::ml::ScriptModelWriter::FloatTensor>;

// Random weights scaled by 1 / sqrt(fan-in), so activations stay finite.
void addWeights(Weights& weights, const std::string& name, std::vector<std::int64_t> shape, std::int64_t fanIn,
    std::mt19937& random);

std::int64_t parameterCount(const Weights& weights);

// Pyannote-style segmentation of about 1.5 M parameters: a SincNet-style
// front end of three convolutions (strides 10, 1, 1, each followed by
// max-pooling over 3), four bidirectional 128-wide LSTM layers, two 128-wide
// linear layers and a `classes`-way log-softmax. Defines
// `segmentation_logits(self, audio: Tensor) -> Tensor`, [B, 1, 160000] ->
// [B, 589, classes].
std::string segmentationNetwork(Weights& weights, std::int64_t classes, std::mt19937& random);

// A ResNet34 speaker embedding of about 6.6 M parameters over 80 filterbank
// features: 32-64-128-256 channels in 3-4-6-3 basic blocks, mask-weighted
// statistics pooling, 256 values. Defines
// `embed(self, features: Tensor, mask: Tensor) -> Tensor`, features
// [B, T, 80] and per-frame weights [B, F] -> [B, 256].
std::string speakerEmbeddingNetwork(Weights& weights, std::mt19937& random);

// Each frame's class by the test models' pitch rule: quiet frames class 0,
// low voices class 1, high ones class 2. Defines
// `voice_turns(self, audio: Tensor) -> Tensor`, [B, 1, 160000] ->
// [B, 589, classes], one-hot.
std::string voiceTurns(std::int64_t classes);

} // namespace bench
