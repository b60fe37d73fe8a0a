/*
 * Loads and serves the Qwen3 token embedding table. The constructor takes the file size, reads at
 * most 8 header bytes, and compares both little-endian header words and then the length with
 * Qwen3AsrConfig and expectedFileSize before reading the whole table into data_. Lookups compute a
 * byte offset into that buffer and convert each two-byte half-precision value to float on request,
 * writing zeros for ids outside the table.
 */
#include "Murmuro/streaming/EmbeddingWeights.h"

#include "Murmuro/streaming/Qwen3AsrConfig.h"
#include "Murmuro/streaming/Qwen3AsrError.h"
#include "Platform/ml/MultiArray.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <stdexcept>
#include <string>

namespace Murmuro {

namespace {

// Assembles four bytes with the first as the lowest: 00 04 00 00 gives 1024.
std::uint32_t embeddingHeaderWord(const Platform::Bytes& bytes, std::size_t offset)
{
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 | std::uint32_t(bytes[offset + 2]) << 16
        | std::uint32_t(bytes[offset + 3]) << 24;
}

// The first bytes of the file, up to the header's length.
Platform::Bytes readEmbeddingHeader(const std::filesystem::path& file, std::uintmax_t length)
{
    // A file shorter than the header reads only the bytes it has, and the constructor then rejects
    // the short header.
    Platform::Bytes header(static_cast<std::size_t>(std::min<std::uintmax_t>(length, EmbeddingWeights::headerSize)));
    std::ifstream stream(file, std::ios::binary);
    // A failed read here means the file became shorter than its reported length, or could not be
    // read at all.
    if (!stream.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()))) {
        throw std::filesystem::filesystem_error(
            "Cannot read the embedding file", file, std::make_error_code(std::errc::io_error));
    }
    return header;
}

// The whole file, which the caller found to be exactly expectedFileSize
// bytes long, read straight into its buffer. A file that changed length
// meanwhile fails like a wrong one.
Platform::Bytes readEmbeddingTable(const std::filesystem::path& file)
{
    Platform::Bytes data(static_cast<std::size_t>(EmbeddingWeights::expectedFileSize));
    std::ifstream stream(file, std::ios::binary);
    stream.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The buffer must be filled completely, and the next peek must hit end of file, so a longer
    // file fails too.
    const auto count = static_cast<std::size_t>(stream.gcount());
    if (count == data.size() && stream.peek() == std::ifstream::traits_type::eof()) {
        return data;
    }
    // bad() separates a real I/O failure from a file of the wrong length.
    if (stream.bad()) {
        throw std::filesystem::filesystem_error(
            "Cannot read the embedding file", file, std::make_error_code(std::errc::io_error));
    }
    // If the buffer filled, the file grew, so its current size is reported; otherwise the number
    // of bytes actually read is reported.
    const std::uintmax_t length = count == data.size() ? std::filesystem::file_size(file) : count;
    throw Qwen3AsrError::generationFailed("Embedding file size mismatch: expected "
        + std::to_string(EmbeddingWeights::expectedFileSize) + ", got " + std::to_string(length));
}

} // namespace

EmbeddingWeights::EmbeddingWeights(const std::filesystem::path& file)
{
    // The header and the length are checked before the table is read, so a
    // wrong file never costs its whole size in memory.
    const std::uintmax_t length = std::filesystem::file_size(file);
    const Platform::Bytes header = readEmbeddingHeader(file, length);
    // A header shorter than 8 bytes means the file holds 7 bytes or fewer.
    if (header.size() < static_cast<std::size_t>(headerSize)) {
        throw Qwen3AsrError::invalidVocabulary();
    }
    vocabSize_ = embeddingHeaderWord(header, 0);
    hiddenSize_ = embeddingHeaderWord(header, 4);
    if (vocabSize_ != Qwen3AsrConfig::vocabSize) {
        throw Qwen3AsrError::generationFailed("Embedding vocab size " + std::to_string(vocabSize_) + " != config "
            + std::to_string(Qwen3AsrConfig::vocabSize));
    }
    if (hiddenSize_ != Qwen3AsrConfig::hiddenSize) {
        throw Qwen3AsrError::generationFailed("Embedding hidden size " + std::to_string(hiddenSize_) + " != config "
            + std::to_string(Qwen3AsrConfig::hiddenSize));
    }
    // Checked after both header words, so a file with a wrong header reports the header mismatch
    // rather than its size.
    if (length != static_cast<std::uintmax_t>(expectedFileSize)) {
        throw Qwen3AsrError::generationFailed("Embedding file size mismatch: expected "
            + std::to_string(expectedFileSize) + ", got " + std::to_string(length));
    }
    data_ = readEmbeddingTable(file);
}

std::vector<float> EmbeddingWeights::embedding(std::int64_t id) const
{
    std::vector<float> row(static_cast<std::size_t>(hiddenSize_));
    embedding(id, row);
    return row;
}

void EmbeddingWeights::embedding(std::int64_t id, std::span<float> out) const
{
    // out may be longer than a row; only its first hiddenSize values are written.
    const std::size_t width = static_cast<std::size_t>(hiddenSize_);
    if (out.size() < width) {
        throw std::invalid_argument("An embedding row needs " + std::to_string(width) + " values");
    }
    // Negative or too-large ids give a zero row instead of an error.
    if (id < 0 || id >= vocabSize_) {
        std::fill_n(out.begin(), width, 0.0f);
        return;
    }
    // Rows start after the 8-byte header at 2 bytes per value: id 1 with width 1024 starts at byte
    // 8 + 2048 = 2056.
    const std::uint8_t* row = data_.data() + headerSize + static_cast<std::size_t>(id) * width * 2;
    for (std::size_t i = 0; i < width; ++i) {
        // Low byte first, matching the file's little-endian half-precision values.
        out[i] = Platform::ml::halfToFloat(static_cast<std::uint16_t>(row[2 * i] | row[2 * i + 1] << 8));
    }
}

std::vector<std::vector<float>> EmbeddingWeights::embeddings(std::span<const std::int32_t> ids) const
{
    std::vector<std::vector<float>> rows;
    rows.reserve(ids.size());
    for (const std::int32_t id : ids) {
        // Each id is widened to int64 and gets its own freshly allocated row.
        rows.push_back(embedding(id));
    }
    return rows;
}

} // namespace Murmuro
