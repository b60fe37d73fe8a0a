/*
 * Builds TorchScript source for random-weight benchmark networks: each builder adds named tensors
 * to a Weights map through addWeights and returns script methods that reach them as self.<name>,
 * so text and map must be built together into the same map. segmentationNetwork is a sinc
 * convolution, two convolutions, a four-layer bidirectional LSTM, two linear layers and a
 * log-softmax; speakerEmbeddingNetwork is a residual convolutional network with mean and deviation
 * pooling; voiceTurns needs no weights and labels frames by energy and zero crossings.
 * parameterCount totals the map.
 */
#include "SpeakerNetworkSources.h"

#include <cmath>
#include <utility>

namespace bench {

namespace {

// The script repeats these: 4 layers, 128 wide, and an initial state of 8 = 2 directions × 4
// layers.
constexpr int lstmLayers = 4;
constexpr int lstmWidth = 128;

// One basic block: two 3×3 convolutions (batch norm folded into their
// biases) and a 1×1 projection where the shape changes.
std::string residualBlock(
    Weights& weights, const std::string& name, std::int64_t in, std::int64_t out, int stride, std::mt19937& random)
{
    // Bias fan-in matches its convolution's, so weight and bias get the same spread.
    addWeights(weights, name + "_a", { out, in, 3, 3 }, in * 9, random);
    addWeights(weights, name + "_a_bias", { out }, in * 9, random);
    addWeights(weights, name + "_b", { out, out, 3, 3 }, out * 9, random);
    addWeights(weights, name + "_b_bias", { out }, out * 9, random);
    const std::string strides = "[" + std::to_string(stride) + ", " + std::to_string(stride) + "]";
    std::string shortcut = "x";
    // A projection shortcut only where channels or stride change; otherwise the block adds its
    // input unchanged. s1b0, 32 to 64 at stride 2, gets one; s1b1 does not.
    if (in != out || stride != 1) {
        addWeights(weights, name + "_s", { out, in, 1, 1 }, in, random);
        addWeights(weights, name + "_s_bias", { out }, in, random);
        shortcut = "torch.conv2d(x, self." + name + "_s, self." + name + "_s_bias, " + strides + ", [0, 0])";
    }
    // Lines are indented four spaces to sit inside the body of embed, where they are spliced in
    // order.
    return "    y = torch.relu(torch.conv2d(x, self." + name + "_a, self." + name + "_a_bias, " + strides
        + ", [1, 1]))\n    y = torch.conv2d(y, self." + name + "_b, self." + name
        + "_b_bias, [1, 1], [1, 1])\n    x = torch.relu(y + " + shortcut + ")\n";
}

} // namespace

void addWeights(Weights& weights, const std::string& name, std::vector<std::int64_t> shape, std::int64_t fanIn,
    std::mt19937& random)
{
    // Element count is the product of the dimensions; { 4, 512, 2048 } gives 4,194,304.
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        count *= dimension;
    }
    // Standard deviation 1/√fanIn: a fan-in of 256 gives 0.0625.
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(fanIn)));
    Platform::ml::ScriptModelWriter::FloatTensor tensor { std::move(shape),
        std::vector<float>(static_cast<std::size_t>(count)) };
    for (float& value : tensor.values) {
        value = normal(random);
    }
    // A name already in the map is replaced.
    weights[name] = std::move(tensor);
}

std::int64_t parameterCount(const Weights& weights)
{
    std::int64_t parameters = 0;
    // Counts every tensor, biases included.
    for (const auto& [name, tensor] : weights) {
        parameters += static_cast<std::int64_t>(tensor.values.size());
    }
    return parameters;
}

std::string segmentationNetwork(Weights& weights, std::int64_t classes, std::mt19937& random)
{
    addWeights(weights, "sinc", { 80, 1, 251 }, 251, random);
    addWeights(weights, "sinc_bias", { 80 }, 251, random);
    addWeights(weights, "conv1", { 60, 80, 5 }, 400, random);
    addWeights(weights, "conv1_bias", { 60 }, 400, random);
    addWeights(weights, "conv2", { 60, 60, 5 }, 300, random);
    addWeights(weights, "conv2_bias", { 60 }, 300, random);
    std::string lstmParameters;
    for (int layer = 0; layer < lstmLayers; ++layer) {
        // Layer 0 reads the 60 conv2 channels; later layers read both directions' outputs
        // concatenated, 256 wide.
        const std::int64_t input = layer == 0 ? 60 : 2 * lstmWidth;
        for (const std::string direction : { "", "_reverse" }) {
            const std::string suffix = "_l" + std::to_string(layer) + direction;
            addWeights(weights, "w_ih" + suffix, { 4 * lstmWidth, input }, lstmWidth, random);
            addWeights(weights, "w_hh" + suffix, { 4 * lstmWidth, lstmWidth }, lstmWidth, random);
            addWeights(weights, "b_ih" + suffix, { 4 * lstmWidth }, lstmWidth, random);
            addWeights(weights, "b_hh" + suffix, { 4 * lstmWidth }, lstmWidth, random);
            // Order per layer and direction is w_ih, w_hh, b_ih, b_hh, forward before reverse, the
            // flat order torch.lstm takes with biases on and bidirectional set.
            for (const char* kind : { "w_ih", "w_hh", "b_ih", "b_hh" }) {
                lstmParameters += std::string(lstmParameters.empty() ? "" : ", ") + "self." + kind + suffix;
            }
        }
    }
    addWeights(weights, "linear1", { 2 * lstmWidth, lstmWidth }, 2 * lstmWidth, random);
    addWeights(weights, "linear1_bias", { lstmWidth }, 2 * lstmWidth, random);
    addWeights(weights, "linear2", { lstmWidth, lstmWidth }, lstmWidth, random);
    addWeights(weights, "linear2_bias", { lstmWidth }, lstmWidth, random);
    // One column per class for the log-softmax.
    addWeights(weights, "classifier", { lstmWidth, classes }, lstmWidth, random);
    addWeights(weights, "classifier_bias", { classes }, lstmWidth, random);
    return R"(
def normalized(self, x: Tensor) -> Tensor:
    return (x - x.mean(2, keepdim=True)) / (x.std(2, keepdim=True) + 1e-05)

def segmentation_logits(self, audio: Tensor) -> Tensor:
    x = self.normalized(audio)
    x = torch.abs(torch.conv1d(x, self.sinc, self.sinc_bias, [10]))
    x = torch.leaky_relu(self.normalized(torch.max_pool1d(x, [3], [3])), 0.01)
    x = torch.max_pool1d(torch.conv1d(x, self.conv1, self.conv1_bias), [3], [3])
    x = torch.leaky_relu(self.normalized(x), 0.01)
    x = torch.max_pool1d(torch.conv1d(x, self.conv2, self.conv2_bias), [3], [3])
    x = torch.leaky_relu(self.normalized(x), 0.01).transpose(1, 2)
    zeros = torch.zeros([8, x.size(0), 128])
    x, h, c = torch.lstm(x, [zeros, zeros], [)"
        + lstmParameters + R"(], True, 4, 0.0, False, True, True)
    x = torch.leaky_relu(torch.matmul(x, self.linear1) + self.linear1_bias, 0.01)
    x = torch.leaky_relu(torch.matmul(x, self.linear2) + self.linear2_bias, 0.01)
    return torch.log_softmax(torch.matmul(x, self.classifier) + self.classifier_bias, -1)
)";
}

std::string speakerEmbeddingNetwork(Weights& weights, std::mt19937& random)
{
    addWeights(weights, "stem", { 32, 1, 3, 3 }, 9, random);
    addWeights(weights, "stem_bias", { 32 }, 9, random);
    std::string blocks;
    std::int64_t channels = 32;
    // Pairs of output channels and block count; the first block of every stage after the first
    // strides by 2.
    const std::pair<std::int64_t, int> stages[] = { { 32, 3 }, { 64, 4 }, { 128, 6 }, { 256, 3 } };
    for (std::size_t stage = 0; stage < std::size(stages); ++stage) {
        for (int block = 0; block < stages[stage].second; ++block) {
            const int stride = stage > 0 && block == 0 ? 2 : 1;
            blocks += residualBlock(weights, "s" + std::to_string(stage) + "b" + std::to_string(block), channels,
                stages[stage].first, stride, random);
            channels = stages[stage].first;
        }
    }
    // 5120 must equal twice the channels × frequency rows left after the blocks, since statistics
    // joins a mean and a deviation per row.
    addWeights(weights, "projection", { 5120, 256 }, 5120, random);
    addWeights(weights, "projection_bias", { 256 }, 5120, random);
    return R"(
def embed(self, features: Tensor, mask: Tensor) -> Tensor:
    x = features.transpose(1, 2).unsqueeze(1)
    x = torch.relu(torch.conv2d(x, self.stem, self.stem_bias, [1, 1], [1, 1]))
)" + blocks
        + R"(
    x = x.reshape([x.size(0), -1, x.size(3)])
    steps = x.size(2)
    positions = (torch.arange(steps) * mask.size(1) / steps).long()
    weights = mask[:, positions].unsqueeze(1)
    total = weights.sum(2).clamp(min=1e-06)
    mean = (x * weights).sum(2) / total
    variance = (((x - mean.unsqueeze(2)) ** 2) * weights).sum(2) / total
    statistics = torch.cat([mean, torch.sqrt(variance + 1e-06)], 1)
    return torch.matmul(statistics, self.projection) + self.projection_bias
)";
}

std::string voiceTurns(std::int64_t classes)
{
    std::string zeros;
    // Classes past the first three get all-zero columns; classes 7 adds four.
    for (std::int64_t c = 3; c < classes; ++c) {
        zeros += ", zero";
    }
    // 159,030 = 589 × 270 samples are cut into 589 frames; a frame is voiced above mean energy
    // 0.0001 and counts as high when over 8% of neighbouring sample pairs change sign.
    return R"(
def voice_turns(self, audio: Tensor) -> Tensor:
    frames = audio.reshape([audio.size(0), -1])[:, 0:159030].reshape([audio.size(0), 589, 270])
    voiced = ((frames * frames).mean(2) > 0.0001).float()
    high = ((frames[:, :, 1:] * frames[:, :, :-1]) < 0.0).float().mean(2).gt(0.08).float()
    zero = torch.zeros_like(voiced)
    return torch.stack([1.0 - voiced, voiced * (1.0 - high), voiced * high)"
        + zeros + "], 2)\n";
}

} // namespace bench
