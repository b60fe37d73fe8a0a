#pragma once

#include "Murmuro/asr/ASRResult.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Murmuro {

// Inverse text normalisation ("twenty dollars" to "$20") through an optional
// native library that exports the "nemo_*" C functions. The functions are
// looked up once, when the instance is made, among the symbols of the running
// process (the program, its libraries and anything loaded with RTLD_GLOBAL);
// without them the normaliser is unavailable and every operation hands its
// input back unchanged.
//
// Immutable after construction; every operation may run on any thread
// (whether the library tolerates that is the library's concern) and none
// throws.
class TextNormalizer {
public:
    TextNormalizer();

    // The process-wide instance, made on first use.
    static const TextNormalizer& shared();

    // True when "nemo_normalize", "nemo_free_string" and "nemo_version" were
    // all found.
    bool isNativeAvailable() const { return isNativeAvailable_; }

    // The library's word-level normalisation, without the ambiguous-word
    // pre-pass.
    std::string normalize(const std::string& text) const;
    // Sentence normalisation, falling back to normalize().
    std::string normalizeSentence(const std::string& text) const;
    // Sentence normalisation with a span limit in tokens, falling back to the
    // plain sentence step.
    std::string normalizeSentence(const std::string& text, std::uint32_t maxSpanTokens) const;
    // The result with its text sentence-normalised. A changed text drops the
    // performance metrics and keeps the token timings as they were.
    ASRResult normalize(const ASRResult& result) const;

    void addRule(const std::string& spoken, const std::string& written) const;
    bool removeRule(const std::string& spoken) const;
    void clearRules() const;
    std::int64_t ruleCount() const;
    std::optional<std::string> version() const;

private:
    // Returned texts belong to the library and go back through nemoFreeString.
    using NormalizeFunction = char* (*)(const char* text);
    using NormalizeMaxSpanFunction = char* (*)(const char* text, std::uint32_t maxSpanTokens);
    using FreeStringFunction = void (*)(char* text);
    using AddRuleFunction = void (*)(const char* spoken, const char* written);
    using RemoveRuleFunction = std::int32_t (*)(const char* spoken);
    using ClearRulesFunction = void (*)();
    using RuleCountFunction = std::uint32_t (*)();
    // The version text belongs to the library and is never released.
    using VersionFunction = const char* (*)();

    std::string sentenceStep(const std::string& text) const;
    // The text copied (invalid UTF-8 repaired) and released; `fallback` when
    // the library returned null.
    std::string adopt(char* native, const std::string& fallback) const;

    bool isNativeAvailable_ = false;
    NormalizeFunction nemoNormalize_ = nullptr;
    NormalizeFunction nemoNormalizeSentence_ = nullptr;
    NormalizeMaxSpanFunction nemoNormalizeSentenceMaxSpan_ = nullptr;
    FreeStringFunction nemoFreeString_ = nullptr;
    AddRuleFunction nemoAddRule_ = nullptr;
    RemoveRuleFunction nemoRemoveRule_ = nullptr;
    ClearRulesFunction nemoClearRules_ = nullptr;
    RuleCountFunction nemoRuleCount_ = nullptr;
    VersionFunction nemoVersion_ = nullptr;
};

} // namespace Murmuro
