/*
 * Pairs a voice file's location with its parsed JSON content; equality compares both.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>

namespace Murmuro::KokoroSynthesizer {

// A parsed voice file.
struct VoiceEmbeddingPayload {
    std::filesystem::path sourceURL {};
    nlohmann::json json {};

    bool operator==(const VoiceEmbeddingPayload&) const = default;
};

} // namespace Murmuro::KokoroSynthesizer
