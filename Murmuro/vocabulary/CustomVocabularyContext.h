#pragma once

#include "Murmuro/vocabulary/CtcModelVariant.h"
#include "Murmuro/vocabulary/CtcModels.h"
#include "Murmuro/vocabulary/CustomVocabularyTerm.h"
#include "Platform/CancellationToken.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Murmuro {

// A loaded custom vocabulary: its terms and the thresholds of spotting and
// rescoring them.
struct CustomVocabularyContext {
    std::vector<CustomVocabularyTerm> terms;
    float alpha = 0;
    float minCtcScore = 0;
    float minSimilarity = 0;
    float minCombinedConfidence = 0;
    // Shorter terms (in user-perceived characters) are not spotted.
    std::int64_t minTermLength = 0;

    bool operator==(const CustomVocabularyContext&) const = default;

    // What loadWithCtcTokens returns.
    struct WithCtcModels;

    // A JSON vocabulary document, every term sanitised; odd terms are logged
    // as warnings under "CustomVocabulary". Throws the file system's error
    // for an unreadable file and Platform::json::DecodingError for a
    // document that does not decode.
    static CustomVocabularyContext load(const std::filesystem::path& file);

    // A text vocabulary: one term a line, optionally "term: alias, alias";
    // lines beginning with "#" are comments. Every term gets weight 10.
    // Logs nothing. Throws the file system's error, or PlatformError for
    // text that is not UTF-8.
    static CustomVocabularyContext loadFromSimpleFormat(const std::filesystem::path& file);

    // Fetches and loads the variant's CTC models into the model cache, reads
    // the text vocabulary at `path` and gives every term the CTC tokenizer's
    // ids, dropping terms that encode to nothing. Every error is thrown as
    // it comes.
    static WithCtcModels loadWithCtcTokens(
        const std::string& path, CtcModelVariant ctcVariant, const Platform::CancellationToken& token = {});

private:
    struct Sanitized {
        std::string sanitized;
        std::vector<std::string> warnings;
    };

    static Sanitized sanitizeVocabularyTerm(const std::string& text);
    static std::optional<std::vector<std::string>> sanitizedAliases(const std::vector<std::string>& aliases);
    static std::optional<CustomVocabularyTerm> termOfLine(std::string_view line);
    static CustomVocabularyContext withDefaults(std::vector<CustomVocabularyTerm> terms);
};

struct CustomVocabularyContext::WithCtcModels {
    CustomVocabularyContext vocab;
    CtcModels models;
};

} // namespace Murmuro
