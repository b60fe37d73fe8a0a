/*
 * Writes a small compiled-model repository whose four TorchScript scripts tell a quiet, a
 * low-pitched and a high-pitched voice apart by each frame's energy and zero-crossing rate.
 * write() calls the four model writers and the PLDA parameters writer. Each model writer hands
 * ScriptModelWriter one script together with its input and output feature shapes. The `frames`
 * constant sets the 589-frame axis in those shapes, while the scripts hard-code 589, 270 and
 * 159030 as literals, so the two must change together.
 */
#include "Murmuro/testing/OfflineDiarizerTestModels.h"

#include "Platform/DefaultsBase64.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <cstring>
#include <fstream>

namespace Murmuro::testing {

namespace {

using Platform::ml::FeatureDescription;

// The voices' bars, as in DiarizerTestModels: quiet below a mean square of
// 1e-4, "high" above 0.08 zero crossings per sample pair.
const char* const kOfflineSegmentationSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio = inputs["audio"]
    batch = audio.size(0)
    frames = audio.reshape([batch, -1])[:, 0:159030].reshape([batch, 589, 270])
    energy = (frames * frames).mean(2)
    crossings = ((frames[:, :, 1:] * frames[:, :, :-1]) < 0.0).float().sum(2) / 269.0
    voiced = (energy > 0.0001).float()
    high = (crossings > 0.08).float()
    zero = torch.zeros_like(voiced)
    scores = torch.stack([1.0 - voiced, voiced * (1.0 - high), voiced * high, zero, zero, zero, zero, zero], 2)
    return {"segments": scores * 10.0}
)";

// Uses the same framing as the segmentation script. The first 159030 = 589 × 270 of the 160000
// samples become 589 frames of 270, and the last 970 samples are ignored. Crossings count sign
// changes over each frame's 269 adjacent sample pairs.
const char* const kOfflineFbankSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    frames = inputs["audio"].reshape([-1])[0:159030].reshape([589, 270])
    energy = (frames * frames).mean(1)
    crossings = ((frames[:, 1:] * frames[:, :-1]) < 0.0).float().sum(1) / 269.0
    return {"fbank_features": torch.stack([energy, crossings], 1).unsqueeze(0)}
)";

// The weights choose which frames count. Clamping the total to 1e-6 keeps all-zero weights from
// dividing by zero, and both shares are then 0. Example: weights of 1 on 300 low-pitch voiced
// frames and 289 quiet ones give low_share 300 / 589 ≈ 0.509 and high_share 0. The 254 zeros pad
// the pair to 256 values.
const char* const kOfflineEmbeddingSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    features = inputs["fbank_features"].reshape([589, 2])
    weights = inputs["weights"].reshape([-1])[0:589]
    voiced = (features[:, 0] > 0.0001).float()
    high = (features[:, 1] > 0.08).float()
    total = weights.sum().clamp(min=1e-06)
    low_share = (weights * voiced * (1.0 - high)).sum() / total
    high_share = (weights * voiced * high).sum() / total
    pair = torch.stack([low_share, high_share]).unsqueeze(0)
    return {"embedding": torch.cat([pair, torch.zeros([1, 254])], 1)}
)";

// Builds the rho script as text, with the scale spliced in through std::to_string, which prints
// six decimals (1.0 enters the script as 1.000000). For an embedding [1, 0, 0, ...] at scale 1,
// rho is [2, 0, ...], because entries 128 to 255 are subtracted from twice entries 0 to 127.
std::string pldaRhoSource(double scale)
{
    return R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    e = inputs["embeddings"]
    return {"rho": (e[:, 0:128] * 2.0 - e[:, 128:256]) * )"
        + std::to_string(scale) + R"(}
)";
}

} // namespace

// The model folders do not depend on one another, so their order does not matter. The 128 psi
// values of 1.0 match the 128 rho values in each row.
void OfflineDiarizerTestModels::write(const std::filesystem::path& repositoryFolder, double rhoScale)
{
    writeSegmentationModel(repositoryFolder / "Segmentation.mlmodelc");
    writeFbankModel(repositoryFolder / "FBank.mlmodelc");
    writeEmbeddingModel(repositoryFolder / "Embedding.mlmodelc");
    writePldaRhoModel(repositoryFolder / "PldaRho.mlmodelc", rhoScale);
    writePldaParameters(repositoryFolder / "plda-parameters.json", base64Floats(std::vector<float>(128, 1.0f)));
}

void OfflineDiarizerTestModels::writeSegmentationModel(const std::filesystem::path& compiledModelFolder)
{
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, kOfflineSegmentationSource, {},
        { FeatureDescription { .name = "audio", .shape = { 32, 1, 160000 } } },
        { FeatureDescription { .name = "segments", .shape = { 32, frames, 8 } } });
}

void OfflineDiarizerTestModels::writeFbankModel(const std::filesystem::path& compiledModelFolder)
{
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, kOfflineFbankSource, {},
        { FeatureDescription { .name = "audio", .shape = { 1, 1, 160000 } } },
        { FeatureDescription { .name = "fbank_features", .shape = { 1, frames, 2 } } });
}

void OfflineDiarizerTestModels::writeEmbeddingModel(const std::filesystem::path& compiledModelFolder)
{
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, kOfflineEmbeddingSource, {},
        { FeatureDescription { .name = "fbank_features", .shape = { 1, frames, 2 } },
            FeatureDescription { .name = "weights", .shape = { 1, frames } } },
        { FeatureDescription { .name = "embedding", .shape = { 1, 256 } } });
}

void OfflineDiarizerTestModels::writePldaRhoModel(const std::filesystem::path& compiledModelFolder, double scale)
{
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, pldaRhoSource(scale), {},
        { FeatureDescription { .name = "embeddings", .shape = { 32, 256 } } },
        { FeatureDescription { .name = "rho", .shape = { 32, 128 } } });
}

void OfflineDiarizerTestModels::writePldaParameters(const std::filesystem::path& file, const std::string& base64)
{
    // Creates the parent folders first, because otherwise the stream could not open the file, and
    // nothing here would report it. The base64 text goes into the JSON as is. The temporary stream
    // flushes and closes at the end of the statement.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"tensors": {"psi": {"shape": [128], "data_base64": ")" << base64 << R"("}}})";
}

std::string OfflineDiarizerTestModels::base64Floats(const std::vector<float>& values)
{
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    // Skips memcpy for an empty vector, whose data() may be null, and passes the empty byte vector
    // straight to the encoder.
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), values.data(), bytes.size());
    }
    return Platform::DefaultsBase64::encode(bytes);
}

} // namespace Murmuro::testing
