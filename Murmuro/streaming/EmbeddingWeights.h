#pragma once

#include "Platform/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace Murmuro {

// The Qwen3 decoder's token embedding table, held whole in memory in the
// file's half precision ("qwen3_asr_embeddings.bin": two little-endian
// 32-bit words, 151936 and 1024, then the rows of half-precision values,
// 311,164,936 bytes in all). Rows are converted to single precision one at a
// time, when asked for.
//
// Immutable after construction; may be read from several threads at once.
class EmbeddingWeights {
public:
    static constexpr std::int64_t headerSize = 8;
    static constexpr std::int64_t expectedFileSize = 311164936;

    // Reads the whole file (about 311 MB) once its header and length are
    // checked. Throws the file system's error when it can't be read, Qwen3AsrError::invalidVocabulary for a file of
    // 7 bytes or fewer, and Qwen3AsrError::generationFailed for a header or
    // a length other than the above.
    explicit EmbeddingWeights(const std::filesystem::path& file);

    std::int64_t vocabSize() const noexcept { return vocabSize_; }
    std::int64_t hiddenSize() const noexcept { return hiddenSize_; }
    // The whole file.
    const Platform::Bytes& data() const noexcept { return data_; }

    // Row `id` as hiddenSize() floats; zeros for an id outside 0 ..< vocabSize().
    std::vector<float> embedding(std::int64_t id) const;
    // The same into the first hiddenSize() values of `out`, which must hold
    // that many (std::invalid_argument otherwise).
    void embedding(std::int64_t id, std::span<float> out) const;
    // One row per id, in order.
    std::vector<std::vector<float>> embeddings(std::span<const std::int32_t> ids) const;

private:
    std::int64_t vocabSize_ = 0;
    std::int64_t hiddenSize_ = 0;
    Platform::Bytes data_;
};

} // namespace Murmuro
