/*
 * Reads a repository's "constants_bin" files into a PocketTtsConstantsBundle, and voice prompt
 * files into PocketTtsVoiceData. Each float file's size on disk is checked before it is read, and
 * the bytes actually read are checked again. load() checks bos_emb first, then text_embed_table,
 * then tokenizer.model, so an error always names the first file that fails. loadVoice builds the
 * file name from the sanitized voice name, refuses a file that is too large, and hands the bytes
 * to voicePrompt. voicePrompt checks the frame count again, unpacks the floats and rejects NaN and
 * infinity. Every failure is a LoadError built by one of its factories.
 */
#include "Murmuro/pockettts/PocketTtsConstantsLoader.h"

#include "Murmuro/pockettts/FiniteFloats.h"
#include "Murmuro/pockettts/PackedFloats.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/text/TextBreaks.h"
#include "Platform/text/UnicodeScalars.h"

namespace Murmuro {

namespace {

// 32 values, 128 bytes on disk.
constexpr std::size_t bosEmbeddingCount = PocketTtsConstants::latentDim;
// 4001 × 1024 = 4,097,024 values (16,388,096 bytes). The first operand is widened, so the product
// is computed in std::size_t.
constexpr std::size_t textEmbedTableCount
    = std::size_t { PocketTtsConstants::vocabSize } * PocketTtsConstants::embeddingDim;
// A voice prompt frame is 1024 values, so a stock 125-frame prompt holds 128,000 values (512,000
// bytes).
constexpr std::size_t valuesPerFrame = PocketTtsConstants::embeddingDim;
// The voice cloner's limit, so a saved clone always loads.
constexpr std::size_t maxVoiceFrames = 250;

// A function-local static is built on first use, and the language makes that first construction
// safe when several threads load at once.
const AppLogger& constantsLoaderLogger()
{
    static const AppLogger instance("PocketTtsConstantsLoader");
    return instance;
}

// The last path component, as a folder's name reads with or without a
// trailing separator.
std::string repositoryFolderName(const std::filesystem::path& folder)
{
    // "/cache/Models/Repo" and "/cache/Models/Repo/" both give "Repo". With the trailing separator
    // filename() is empty, so the name comes from parent_path().
    return folder.has_filename() ? folder.filename().string() : folder.parent_path().filename().string();
}

std::filesystem::path constantsFolder(const std::filesystem::path& repositoryFolder)
{
    return repositoryFolder / "constants_bin";
}

SentencePieceTokenizer loadTokenizer(const std::filesystem::path& file)
{
    // A missing model is reported as fileNotFound before any read is tried. A file that exists but
    // cannot be read fails in readWholeFile instead.
    if (!std::filesystem::exists(file)) {
        throw PocketTtsConstantsLoader::LoadError::fileNotFound("tokenizer.model");
    }
    const std::string modelData = Platform::readWholeFile(file);
    try {
        // Only a SentencePieceProto::ParseError is turned into tokenizerLoadFailed, carrying the
        // parser's text. Other exceptions pass through unchanged.
        return SentencePieceTokenizer(modelData);
    } catch (const SentencePieceProto::ParseError& error) {
        throw PocketTtsConstantsLoader::LoadError::tokenizerLoadFailed(error.what());
    }
}

} // namespace

PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::fileNotFound(const std::string& name)
{
    // Each factory fills only its own payload fields. The others keep their empty or zero
    // defaults, so operator== compares them as equal.
    LoadError error(Kind::fileNotFound, "LoadError.fileNotFound(" + name + ")");
    error.name_ = name;
    return error;
}

PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::invalidSize(
    const std::string& name, std::size_t expected, std::size_t actual)
{
    // invalidSize("bos_emb", 32, 31) gives "LoadError.invalidSize(bos_emb, expected: 32, actual:
    // 31)".
    LoadError error(Kind::invalidSize,
        "LoadError.invalidSize(" + name + ", expected: " + std::to_string(expected)
            + ", actual: " + std::to_string(actual) + ")");
    error.name_ = name;
    error.expected_ = expected;
    error.actual_ = actual;
    return error;
}

PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::tokenizerLoadFailed(const std::string& message)
{
    LoadError error(Kind::tokenizerLoadFailed, "LoadError.tokenizerLoadFailed(" + message + ")");
    error.message_ = message;
    return error;
}

PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::nonFiniteValue(
    const std::string& name, std::size_t index)
{
    LoadError error(
        Kind::nonFiniteValue, "LoadError.nonFiniteValue(" + name + ", index: " + std::to_string(index) + ")");
    error.name_ = name;
    error.index_ = index;
    return error;
}

std::string PocketTtsConstantsLoader::sanitizedVoiceName(const std::string& voice)
{
    std::string sanitized;
    // Each unit from breakText is judged only by its first Unicode scalar and is kept or dropped
    // whole. For example, "../my voice_2" gives "myvoice_2".
    for (const std::string& character : Platform::text::breakText(voice, Platform::text::BreakUnit::character)) {
        const char32_t first = Platform::text::unicodeScalars(character).front();
        if (character == "_" || Platform::text::isLetter(first) || Platform::text::isNumber(first)) {
            sanitized += character;
        }
    }
    return sanitized;
}

PocketTtsConstantsBundle PocketTtsConstantsLoader::load(const std::filesystem::path& repositoryFolder)
{
    // The order of these three loads sets which error a repository with several bad files reports.
    const auto folder = constantsFolder(repositoryFolder);
    auto bosEmbedding = loadFloatArray(folder / "bos_emb.bin", bosEmbeddingCount, "bos_emb");
    auto textEmbedTable = loadFloatArray(folder / "text_embed_table.bin", textEmbedTableCount, "text_embed_table");
    auto tokenizer = loadTokenizer(folder / "tokenizer.model");
    // Only the folder's last component is logged, not the full path.
    constantsLoaderLogger().info("Loaded PocketTTS constants from " + repositoryFolderName(repositoryFolder));
    return PocketTtsConstantsBundle(std::move(bosEmbedding), std::move(textEmbedTable), std::move(tokenizer));
}

PocketTtsVoiceData PocketTtsConstantsLoader::loadVoice(
    const std::string& voice, const std::filesystem::path& repositoryFolder)
{
    const std::string sanitized = sanitizedVoiceName(voice);
    // A name with nothing left after sanitizing, such as "" or "../", fails before any file is
    // touched. The message carries the name as given.
    if (sanitized.empty()) {
        throw LoadError::fileNotFound("invalid voice name: " + voice);
    }
    const std::string promptName = sanitized + "_audio_prompt";
    const auto file = constantsFolder(repositoryFolder) / (promptName + ".bin");
    if (!std::filesystem::exists(file)) {
        throw LoadError::fileNotFound(promptName);
    }
    // A file too large for 250 frames is refused before it is read.
    voicePromptFrames(promptName, std::filesystem::file_size(file) / sizeof(float));
    // The bytes actually read are checked again in voicePrompt, so a file that changed after the
    // size check is still refused.
    auto voiceData = voicePrompt(sanitized, Platform::readWholeFile(file));
    constantsLoaderLogger().info("Loaded PocketTTS voice '" + sanitized + "' conditioning data");
    return voiceData;
}

PocketTtsVoiceData PocketTtsConstantsLoader::voicePrompt(const std::string& name, std::string_view bytes)
{
    const std::string promptName = name + "_audio_prompt";
    // Integer division drops one to three trailing bytes. For example, 4,097 bytes give 1,024
    // values, which is one frame.
    const std::size_t count = bytes.size() / sizeof(float);
    const std::size_t frames = voicePromptFrames(promptName, count);
    auto prompt = PackedFloats::read(bytes, count);
    // firstNonFinite gives the position of the first NaN or infinity, and that position is the
    // error's index.
    if (const auto index = FiniteFloats::firstNonFinite(prompt)) {
        throw LoadError::nonFiniteValue(promptName, *index);
    }
    // frames is at most 250 here, so the cast to int cannot overflow.
    return PocketTtsVoiceData(std::move(prompt), static_cast<int>(frames));
}

std::size_t PocketTtsConstantsLoader::voicePromptFrames(const std::string& promptName, std::size_t count)
{
    // Zero values, or a partial frame, is reported with the frame width as expected and the value
    // count as actual. For example, 2,560 values give invalidSize(name, 1024, 2560).
    if (count == 0 || count % valuesPerFrame != 0) {
        throw LoadError::invalidSize(promptName, valuesPerFrame, count);
    }
    const std::size_t frames = count / valuesPerFrame;
    // Here expected and actual count frames, not values. 256,000 values make 250 frames and pass;
    // 257,024 values make 251 frames and give invalidSize(name, 250, 251).
    if (frames > maxVoiceFrames) {
        throw LoadError::invalidSize(promptName, maxVoiceFrames, frames);
    }
    return frames;
}

std::vector<float> PocketTtsConstantsLoader::loadFloatArray(
    const std::filesystem::path& file, std::size_t expectedCount, const std::string& name)
{
    if (!std::filesystem::exists(file)) {
        throw LoadError::fileNotFound(name);
    }
    // The comparison uses the floor of bytes / 4, so one to three trailing bytes still pass. For
    // example, 131 bytes count as 32 values for bos_emb.
    const auto checkCount = [&](std::uintmax_t bytes) {
        if (bytes / sizeof(float) != expectedCount) {
            throw LoadError::invalidSize(name, expectedCount, static_cast<std::size_t>(bytes / sizeof(float)));
        }
    };
    // A file of the wrong size is refused before it is read, however large.
    checkCount(std::filesystem::file_size(file));
    const std::string bytes = Platform::readWholeFile(file);
    // The same check runs on the bytes actually read, covering a file that changed after file_size
    // was taken.
    checkCount(bytes.size());
    // Only expectedCount values are unpacked, so any trailing bytes are ignored.
    return PackedFloats::read(bytes, expectedCount);
}

} // namespace Murmuro
