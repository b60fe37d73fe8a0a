/*
 * Writes and loads small TorchScript synthesis models, plus the JSON cache files that Kokoro
 * synthesis reads. sourceFor picks a script by Behaviour; every speaking variant is built on the
 * render method of kSpeakingSource with the style width filled in. inputsFor declares the four
 * inputs' shapes and types, and write hands both to ScriptModelWriter. load writes before loading,
 * and bothVariants does that once per variant folder. expectedAudio recomputes the speaking
 * script's samples in C++ so tests can compare against them.
 */
#include "Murmuro/testing/KokoroTestModels.h"

#include "Murmuro/testing/TestFiles.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace Murmuro::testing {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureDescription;
using Platform::ml::ScriptModelWriter;

// WIDTH is replaced by the style width. Scripts compiled here cannot raise,
// so a refused input is reported by looking up a feature named after the
// complaint, which fails the prediction with that name in its message.
const char* const kSpeakingSource = R"(
def render(self, inputs: Dict[str, Tensor]) -> Tuple[Tensor, Tensor]:
    ids = inputs["input_ids"].long()
    mask = inputs["attention_mask"].long()
    style = inputs["ref_s"].float()
    phases = inputs["random_phases"].float()
    if phases.dim() != 2 or phases.size(0) != 1 or phases.size(1) != 9:
        phases = inputs["refused: random_phases must have shape [1, 9]"]
    if bool(phases.abs().sum() != 0.0):
        phases = inputs["refused: random_phases must be zero"]
    if style.size(1) != WIDTH:
        style = inputs["refused: ref_s has the wrong width"]
    if bool((ids * (1 - mask)).abs().sum() != 0):
        ids = inputs["refused: masked input ids must be zero"]
    n = ids.size(1)
    k = torch.arange(600).float()
    frequency = (ids[0].float() + 1.0) * 50.0
    wave = torch.sin(frequency.reshape([n, 1]) * k.reshape([1, 600]) * (6.283185307179586 / 24000.0))
    boundary = (ids[0] == 0).float()
    # The phases take part (as nothing) so their checks are not optimised away.
    level = boundary + (1.0 - boundary) * style.mean() + phases.sum() * 0.0
    wave = wave * (mask[0].float() * level).reshape([n, 1])
    return wave.reshape([1, n * 600]), (mask.sum() * 600).reshape([1])

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio, length = self.render(inputs)
    return {"audio": audio, "audio_length_samples": length}
)";

// Drops the length that render computed; audio keeps all n × 600 samples, with masked ones silent.
const char* const kSpeakingWithoutLengthForward = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio, length = self.render(inputs)
    return {"audio": audio}
)";

// Multiplying by zero after render means every input check still runs before the silence is
// returned.
const char* const kSilentForward = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio, length = self.render(inputs)
    return {"audio": audio * 0.0, "audio_length_samples": length}
)";

// Looks up an input that is never supplied, so each prediction fails with this name in its
// message.
const char* const kFailingSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"audio": inputs["stand-in Kokoro model failure"]}
)";

// Both outputs are one-element tensors, and neither is named "audio".
const char* const kWithoutAudioSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"unrelated": torch.zeros([1]), "other": torch.ones([1])}
)";

// This is the same replace-all loop as in the grapheme models: every "WIDTH" becomes the decimal
// width, e.g. 256.
std::string withWidth(std::string source, std::int64_t width)
{
    const std::string placeholder = "WIDTH";
    for (auto at = source.find(placeholder); at != std::string::npos; at = source.find(placeholder)) {
        source.replace(at, placeholder.size(), std::to_string(width));
    }
    return source;
}

// Everything before the first "def forward", which is the render method alone. The other speaking
// forwards are appended to it, so they reuse its checks and rendering.
std::string renderingPart()
{
    const std::string source = kSpeakingSource;
    return source.substr(0, source.find("def forward"));
}

std::string sourceFor(const KokoroTestModels::Options& options)
{
    switch (options.behaviour) {
    case KokoroTestModels::Behaviour::speaking:
        return withWidth(kSpeakingSource, options.styleWidth);
    case KokoroTestModels::Behaviour::speakingWithoutLength:
        return withWidth(renderingPart() + kSpeakingWithoutLengthForward, options.styleWidth);
    case KokoroTestModels::Behaviour::silent:
        return withWidth(renderingPart() + kSilentForward, options.styleWidth);
    // The failing and withoutAudio scripts hold no WIDTH placeholder, so they skip the
    // substitution.
    case KokoroTestModels::Behaviour::failing:
        return kFailingSource;
    case KokoroTestModels::Behaviour::withoutAudio:
        return kWithoutAudioSource;
    }
    // Reached only by a Behaviour value outside the enumerators, which then gets a failing model.
    return kFailingSource;
}

std::vector<FeatureDescription> inputsFor(const KokoroTestModels::Options& options)
{
    // -1 leaves the length open, and both token inputs get it; "random_phases" stays [1, 9]
    // whatever the options.
    const std::int64_t tokens = options.dynamicTokenCount ? -1 : options.tokenCount;
    return {
        { "input_ids", { 1, tokens }, DataType::int32 },
        { "attention_mask", { 1, tokens }, DataType::int32 },
        { "ref_s", { 1, options.styleWidth }, DataType::float32 },
        { "random_phases", { 1, 9 }, DataType::float32 },
    };
}

} // namespace

void KokoroTestModels::write(const std::filesystem::path& modelFolder, const Options& options)
{
    // Writes no weights, only the script and the declared inputs.
    ScriptModelWriter::write(modelFolder, sourceFor(options), {}, inputsFor(options));
}

std::shared_ptr<const Platform::ml::Model> KokoroTestModels::load(
    const std::filesystem::path& modelFolder, const Options& options)
{
    // Rewrites the folder on every call, so the model loaded reflects these options.
    write(modelFolder, options);
    return Platform::ml::Model::load(modelFolder);
}

TtsModels KokoroTestModels::bothVariants(const std::filesystem::path& kokoroFolder, std::int64_t shortTokens,
    std::int64_t longTokens, std::int64_t styleWidth, Behaviour behaviour)
{
    using Variant = ModelNames::TTS::Variant;
    TtsModels::ModelMap models;
    // Each variant gets its own folder named by Variant::fileName and differs only in its declared
    // token count; behaviour and style width are shared.
    models[Variant::fiveSecond] = load(kokoroFolder / Variant(Variant::fiveSecond).fileName(),
        { .behaviour = behaviour, .tokenCount = shortTokens, .styleWidth = styleWidth });
    models[Variant::fifteenSecond] = load(kokoroFolder / Variant(Variant::fifteenSecond).fileName(),
        { .behaviour = behaviour, .tokenCount = longTokens, .styleWidth = styleWidth });
    return TtsModels(std::move(models));
}

std::vector<float> KokoroTestModels::expectedAudio(const std::vector<std::int32_t>& ids, float amplitude)
{
    std::vector<float> audio;
    audio.reserve(ids.size() * samplesPerToken);
    for (const std::int32_t id : ids) {
        const double frequency = (id + 1.0) * 50.0;
        const double level = id == 0 ? 1.0 : amplitude;
        // Mirrors render sample for sample, in double precision. Id 1 sounds at (1 + 1) × 50 = 100
        // Hz, so sample k = 60 is sin(100 × 60 × 2π / 24000) = sin(π / 2) = 1, times amplitude; id
        // 0 always uses level 1. Masked positions are not produced, so pass only unmasked ids.
        for (int k = 0; k < samplesPerToken; ++k) {
            audio.push_back(static_cast<float>(level * std::sin(frequency * k * (6.283185307179586 / sampleRate))));
        }
    }
    return audio;
}

void KokoroTestModels::writeVocabulary(
    const std::filesystem::path& kokoroFolder, const std::map<std::string, std::int32_t>& vocabulary)
{
    nlohmann::json document;
    // Produces {"vocab": {symbol: id, ...}}, with symbols in the map's sorted order.
    document["vocab"] = vocabulary;
    writeFile(kokoroFolder / "vocab_index.json", document.dump());
}

void KokoroTestModels::writeLexicon(
    const std::filesystem::path& kokoroFolder, const std::map<std::string, std::vector<std::string>>& lowerCaseWords)
{
    nlohmann::json document;
    document["lower"] = lowerCaseWords;
    document["caseSensitive"] = lowerCaseWords;
    writeFile(kokoroFolder / "us_lexicon_cache.json", document.dump());
}

void KokoroTestModels::writeVoice(
    const std::filesystem::path& kokoroFolder, const std::string& voice, float level, std::int64_t width)
{
    // A bare JSON array; width 3 and level 0.5 give [0.5,0.5,0.5].
    const nlohmann::json vector = std::vector<float>(static_cast<std::size_t>(width), level);
    writeFile(kokoroFolder / "voices" / (voice + ".json"), vector.dump());
}

} // namespace Murmuro::testing
