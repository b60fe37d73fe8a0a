#pragma once

#include "Murmuro/shared/ModelNames.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

// The synthesizer's model operations. Those taking a token reach the model
// cache or lexicon assets of the calling thread's Context and throw
// TTSError::processingFailed when none is bound.
namespace Murmuro::KokoroSynthesizer {

// The model's token capacity: the last dimension of its "input_ids" input,
// 124 when that is not a usable size. Never fails.
int inferTokenLength(const Platform::ml::Model& model);

// The width of the model's style vector: the last dimension of its "ref_s"
// input, 256 when that is not a usable size. Never fails.
int refDim(const Platform::ml::Model& model);

// Makes the variant ready in the bound model cache (both variants when none
// is given).
void loadModel(std::optional<ModelNames::TTS::Variant> variant, const Platform::CancellationToken& cancellation = {});

std::shared_ptr<const Platform::ml::Model> model(
    ModelNames::TTS::Variant variant, const Platform::CancellationToken& cancellation = {});

int tokenLength(ModelNames::TTS::Variant variant, const Platform::CancellationToken& cancellation = {});

// Makes sure the lexicon file is present through the bound lexicon assets.
void ensureRequiredFiles(const Platform::CancellationToken& cancellation = {});

// Bytes of all regular files below `directory`, hidden ones included;
// unreadable entries are skipped and a missing directory counts 0.
std::int64_t directorySize(const std::filesystem::path& directory);

} // namespace Murmuro::KokoroSynthesizer
