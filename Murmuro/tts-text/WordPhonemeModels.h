#pragma once

#include "Murmuro/tts-text/MultilingualG2PLanguage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Murmuro {

// The grapheme-to-phoneme models word resolution asks about words no lexicon
// explains. Each answers the model's tokens (Kokoro symbols for English, IPA
// for the multilingual model) or none, and throws what the model throws.
struct WordPhonemeModels {
    std::function<std::optional<std::vector<std::string>>(const std::string& word)> english;
    std::function<std::optional<std::vector<std::string>>(const std::string& word, MultilingualG2PLanguage language)>
        multilingual;

    // The process-wide models: G2PModel::shared() and
    // MultilingualG2PModel::shared(), unless replaced. Thread-safe.
    static std::shared_ptr<const WordPhonemeModels> shared();

    // Replaces what shared() answers from now on; null restores the model
    // instances. Lets a test program keep word resolution away from whatever
    // model files the machine's cache holds. Thread-safe; resolutions already
    // running keep the models they started with.
    static void setShared(std::shared_ptr<const WordPhonemeModels> models);
};

} // namespace Murmuro
