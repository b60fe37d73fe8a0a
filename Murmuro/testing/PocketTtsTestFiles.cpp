/*
 * Builds the raw files of a PocketTTS repository. SentencePiece protobuf models are written field
 * by field with ProtobufWriter, alongside packed float files, the constants folder and voice
 * prompts.
 */
#include "Murmuro/testing/PocketTtsTestFiles.h"

#include "Murmuro/pockettts/PackedFloats.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/testing/ProtobufWriter.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/text/UnicodeScalars.h"

#include <cstdint>

namespace Murmuro::testing {

std::string sentencePieceModel(const std::vector<SentencePieceProto::Piece>& pieces)
{
    ProtobufWriter model;
    for (const auto& piece : pieces) {
        // Each piece is serialized as its own message, then appended to the model as a repeated
        // field 1.
        ProtobufWriter message;
        message.bytesField(1, piece.piece).floatField(2, piece.score);
        model.bytesField(1, message.bytes());
    }
    return model.bytes();
}

std::string characterModel(std::string_view characters)
{
    // The "▁" piece comes first, then one piece for each Unicode scalar, encoded back to UTF-8.
    std::vector<SentencePieceProto::Piece> pieces { { "\u2581", -1.0f } };
    for (const char32_t scalar : Platform::text::unicodeScalars(characters)) {
        std::string text;
        Platform::text::appendUtf8(text, scalar);
        pieces.push_back({ text, -1.0f });
    }
    return sentencePieceModel(pieces);
}

void writeFloats(const std::filesystem::path& file, const std::vector<float>& values)
{
    writeFile(file, PackedFloats::write(values));
}

void writeConstantsFolder(const std::filesystem::path& repositoryFolder, const std::string& tokenizerModel)
{
    const auto folder = repositoryFolder / "constants_bin";
    writeFloats(folder / "bos_emb.bin", std::vector<float>(PocketTtsConstants::latentDim, 0.5f));
    writeFile(folder / "text_embed_table.bin", "");
    // Resizing an empty file to the table's size leaves zeros without writing them. Converting to
    // uintmax_t first keeps the product from overflowing a narrower type.
    std::filesystem::resize_file(folder / "text_embed_table.bin",
        std::uintmax_t { PocketTtsConstants::vocabSize } * PocketTtsConstants::embeddingDim * sizeof(float));
    writeFile(folder / "tokenizer.model", tokenizerModel);
}

void writeVoicePrompt(const std::filesystem::path& repositoryFolder, const std::string& name, std::size_t byteCount)
{
    // Rounds up to whole floats, then cuts the bytes to byteCount. For example, 6 bytes give 2
    // floats, or 8 bytes, and the last 2 bytes are dropped.
    std::vector<float> values((byteCount + 3) / 4);
    for (std::size_t index = 0; index < values.size(); ++index) {
        values[index] = static_cast<float>(index);
    }
    std::string bytes = PackedFloats::write(values);
    bytes.resize(byteCount);
    writeFile(repositoryFolder / "constants_bin" / (name + "_audio_prompt.bin"), bytes);
}

} // namespace Murmuro::testing
