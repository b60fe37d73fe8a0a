/*
 * Writes tiny CTC model pairs and their tokenizer files for spotter tests. frontEndSource and
 * encoderSource build TorchScript text from placeholder templates, which replaced fills in
 * according to the Variant switches. levelLookup or frameIndexLookup supplies the encoder's lookup
 * table. write puts both models, vocab.json and the tokenizer files in one folder, and load then
 * reads them with CtcModels::loadDirect. levelOf and levelCodedAudio produce audio whose frame
 * levels select the lookup rows the encoder emits.
 */
#include "Murmuro/testing/CtcTestModels.h"

#include "Murmuro/shared/ModelNames.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/json/Json.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <cmath>

namespace Murmuro::testing {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureDescription;
using Platform::ml::ScriptModelWriter;

// kLevelScale maps a frame level to a lookup row: level 0.05 × 100 rounds to row 5.
constexpr float kPeakLogit = 30.0f;
constexpr double kLevelScale = 100.0;

// The search resumes after the inserted value, so a value that contains its own placeholder cannot
// make the loop run forever.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

std::string frontEndSource(const CtcTestModels::Variant& variant)
{
    const std::string source = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio = inputs["audio"].float().reshape([FRAMES, SAMPLES])
    levels = audio.mean(1)
    result = {"melspectrogram_features": levels.reshape(MELSHAPE)}
    if WITHLENGTH:
        result["mel_length"] = (torch.ones([1]) * FRAMES).int()
    return result
)";
    // MELSHAPE is replaced before FRAMES because its value itself contains FRAMES. Reordering the
    // calls would leave that FRAMES unfilled.
    return replaced(
        replaced(replaced(replaced(source, "MELSHAPE", variant.melRank4 ? "[1, 1, FRAMES, 1]" : "[1, 1, FRAMES]"),
                     "WITHLENGTH", variant.melLengthOutput ? "True" : "False"),
            "FRAMES", std::to_string(CtcTestModels::framesPerWindow)),
        "SAMPLES", std::to_string(CtcTestModels::frameSamples));
}

// In level mode each frame's level is scaled, rounded and clamped to rows 0 to 29, then used as an
// index into the lookup table. In frame-index mode the whole table is returned unchanged.
// channelsFirst transposes the [T, 29] rows into [1, 29, 1, T].
std::string encoderSource(const CtcTestModels::Variant& variant)
{
    const std::string levelRows = R"(
    levels = inputs["melspectrogram_features"].float().reshape([-1])
    index = torch.clamp(torch.round(levels * SCALE), 0, ROWS - 1).long()
    rows = self.lookup[index]
)";
    const std::string indexRows = R"(
    rows = self.lookup
)";
    const std::string layout = variant.channelsFirst ? "rows.t().reshape([1, CLASSES, 1, -1])" : "rows.unsqueeze(0)";
    // Both snippets start with a newline and a four-space indent, which places them inside the
    // forward body.
    const std::string source = "\ndef forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:"
        + (variant.frameIndexEncoder ? indexRows : levelRows) + "    return {\"HEAD\": " + layout + ".contiguous()}\n";
    return replaced(
        replaced(replaced(replaced(source, "HEAD", variant.rawHeadName ? "ctc_head_raw_output" : "ctc_head_output"),
                     "SCALE", std::to_string(kLevelScale)),
            "ROWS", std::to_string(CtcTestModels::classes + 1)),
        "CLASSES", std::to_string(CtcTestModels::classes));
}

// Row 0 peaks the blank, row k token k - 1.
ScriptModelWriter::FloatTensor levelLookup()
{
    // There are 30 rows. Row 0 peaks the blank (28) and row k peaks token k − 1, so row 29 peaks
    // the blank as well. The peak < classes check holds for every row.
    const auto rows = static_cast<std::int64_t>(CtcTestModels::classes) + 1;
    ScriptModelWriter::FloatTensor lookup { { rows, CtcTestModels::classes },
        std::vector<float>(static_cast<std::size_t>(rows * CtcTestModels::classes), 0.0f) };
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::int64_t peak = row == 0 ? CtcTestModels::blankId : row - 1;
        if (peak < CtcTestModels::classes) {
            lookup.values[static_cast<std::size_t>(row * CtcTestModels::classes + peak)] = kPeakLogit;
        }
    }
    return lookup;
}

// Row t is [0, −1000 − t, −10000, …]. For t = 3 that is [0, −1003, −10000, …].
ScriptModelWriter::FloatTensor frameIndexLookup()
{
    const std::int64_t frames = CtcTestModels::framesPerWindow;
    ScriptModelWriter::FloatTensor lookup { { frames, CtcTestModels::classes },
        std::vector<float>(static_cast<std::size_t>(frames * CtcTestModels::classes), -10000.0f) };
    for (std::int64_t t = 0; t < frames; ++t) {
        lookup.values[static_cast<std::size_t>(t * CtcTestModels::classes)] = 0.0f;
        lookup.values[static_cast<std::size_t>(t * CtcTestModels::classes + 1)] = -1000.0f - static_cast<float>(t);
    }
    return lookup;
}

// A Unigram tokenizer description whose vocab lists pieces in ascending id order, since std::map
// iterates by key, so each piece's position equals its id. Id 0 scores 0 and all others −1.
std::string tokenizerJson()
{
    Platform::json::Json vocab = Platform::json::Json::array();
    for (const auto& [id, piece] : CtcTestModels::vocabulary()) {
        vocab.push_back(Platform::json::Json::array({ piece, id == 0 ? 0.0 : -1.0 }));
    }
    const Platform::json::Json description {
        { "added_tokens",
            Platform::json::Json::array({ { { "id", 0 }, { "content", "<unk>" }, { "special", true } } }) },
        { "normalizer", nullptr },
        { "pre_tokenizer",
            { { "type", "Metaspace" }, { "replacement", "\xE2\x96\x81" }, { "prepend_scheme", "always" },
                { "split", true } } },
        { "post_processor", nullptr },
        { "decoder", nullptr },
        { "model", { { "type", "Unigram" }, { "unk_id", 0 }, { "vocab", vocab }, { "byte_fallback", false } } },
    };
    return Platform::json::write(description);
}

} // namespace

std::string CtcTestModels::Variant::description() const
{
    return frontEndDescription() + (rawHeadName ? " raw" : " head") + (channelsFirst ? " [1,V,1,T]" : " [1,T,V]")
        + (frameIndexEncoder ? " frame-index" : "");
}

std::string CtcTestModels::Variant::frontEndDescription() const
{
    return std::string(audioRank2 ? "audio[1,N]" : "audio[N]") + (audioFloat16 ? " f16" : " f32")
        + (melLengthOutput ? " mel_length" : "") + (melRank4 ? " mel4" : " mel3");
}

std::string CtcTestModels::Variant::encoderDescription() const
{
    return std::string(melRank4 ? "mel4" : "mel3") + (rawHeadName ? " raw" : " head")
        + (channelsFirst ? " [1,V,1,T]" : " [1,T,V]") + (frameIndexEncoder ? " frame-index" : "");
}

std::vector<CtcTestModels::Variant> CtcTestModels::allVariants()
{
    std::vector<Variant> variants;
    for (int bits = 0; bits < 64; ++bits) {
        // Bits 0 to 5 set the first six switches in declaration order, and frameIndexEncoder stays
        // false. bits = 20 (melLengthOutput and rawHeadName) matches Variant{}, while bits = 0
        // does not.
        variants.push_back({ (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0,
            (bits & 32) != 0, false });
    }
    return variants;
}

float CtcTestModels::levelOf(int tokenId)
{
    // Token 4 gives 0.05, which rounds to row 5 in the encoder, and that row peaks token 4.
    return static_cast<float>((tokenId + 1) / kLevelScale);
}

std::vector<float> CtcTestModels::levelCodedAudio(std::int64_t sampleCount, const std::vector<PlantedToken>& tokens)
{
    std::vector<float> samples(static_cast<std::size_t>(sampleCount), 0.0f);
    for (const PlantedToken& token : tokens) {
        // A frame that runs past sampleCount is cut short, and one wholly past it writes nothing.
        // Tokens planted on the same frame overwrite each other, and the last one wins.
        for (std::int64_t i = token.frame * frameSamples; i < std::min(sampleCount, (token.frame + 1) * frameSamples);
             ++i) {
            samples[static_cast<std::size_t>(i)] = levelOf(token.tokenId);
        }
    }
    return samples;
}

std::map<int, std::string> CtcTestModels::vocabulary()
{
    // Ids 0 to 27 only: the blank, 28, has no piece.
    std::map<int, std::string> vocabulary { { 0, "<unk>" }, { 1, "\xE2\x96\x81" } };
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        vocabulary[2 + (letter - 'a')] = std::string(1, letter);
    }
    return vocabulary;
}

std::vector<int> CtcTestModels::idsOf(const std::string& word)
{
    // For example, "ab" gives {1, 2, 3}.
    std::vector<int> ids { 1 };
    for (const char letter : word) {
        ids.push_back(2 + (letter - 'a'));
    }
    return ids;
}

void CtcTestModels::writeFrontEnd(const std::filesystem::path& folder, const Variant& variant)
{
    const std::int64_t window = windowSamples;
    const DataType audioType = variant.audioFloat16 ? DataType::float16 : DataType::float32;
    // The audio shape is [240000] or [1, 240000], and its data type follows the variant.
    ScriptModelWriter::write(folder / ModelNames::CTC::melSpectrogramPath, frontEndSource(variant), {},
        { { "audio",
              variant.audioRank2 ? std::vector<std::int64_t> { 1, window } : std::vector<std::int64_t> { window },
              audioType },
            { "audio_length", { 1 }, DataType::int32 } });
}

void CtcTestModels::writeEncoder(const std::filesystem::path& folder, const Variant& variant)
{
    // The encoder declares all three inputs its spotter receives, although the script reads only
    // "melspectrogram_features".
    const std::vector<std::int64_t> melShape = variant.melRank4 ? std::vector<std::int64_t> { 1, 1, framesPerWindow, 1 }
                                                                : std::vector<std::int64_t> { 1, 1, framesPerWindow };
    ScriptModelWriter::write(folder / ModelNames::CTC::audioEncoderPath, encoderSource(variant),
        { { "lookup", variant.frameIndexEncoder ? frameIndexLookup() : levelLookup() } },
        { { "melspectrogram_features", melShape, DataType::float32 }, { "mel_length", { 1 }, DataType::int32 },
            { "input_1", { 1, 1, 1, 1 }, DataType::float16 } });
}

void CtcTestModels::write(const std::filesystem::path& folder, const Variant& variant)
{
    writeFrontEnd(folder, variant);
    writeEncoder(folder, variant);
    // vocab.json maps each id, written as a string key, to its piece.
    Platform::json::Json vocab = Platform::json::Json::object();
    for (const auto& [id, piece] : vocabulary()) {
        vocab[std::to_string(id)] = piece;
    }
    writeFile(folder / ModelNames::CTC::vocabularyPath, Platform::json::write(vocab));
    writeFile(folder / "tokenizer.json", tokenizerJson());
    writeFile(folder / "tokenizer_config.json", "{}");
}

void CtcTestModels::write(const std::filesystem::path& folder)
{
    write(folder, Variant {});
}

CtcModels CtcTestModels::load(const std::filesystem::path& folder, const Variant& variant)
{
    write(folder, variant);
    // The pair is always loaded as the ctc110m model variant, whatever Variant wrote it.
    return CtcModels::loadDirect(folder, CtcModelVariant::ctc110m);
}

} // namespace Murmuro::testing
