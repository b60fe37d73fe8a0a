/*
 * Tests the loader that reads the PocketTTS constants folder and voice prompts from a repository
 * on disk. Each test starts from a freshly written constants folder with the character tokenizer
 * for "ab". It then resizes, removes or rewrites single files under constants_bin and checks
 * either the loaded values or the exact LoadError. loadError turns a thrown LoadError into a value
 * so cases can be compared with EXPECT_EQ, while exceptions of other types still escape to the
 * test.
 */
#include "Murmuro/pockettts/PocketTtsConstantsLoader.h"
#include "Murmuro/testing/PocketTtsTestFiles.h"
#include "Murmuro/testing/SystemLogRecorder.h"
#include "Murmuro/testing/TestFiles.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Murmuro::PocketTtsConstantsLoader;
using LoadError = PocketTtsConstantsLoader::LoadError;
using Murmuro::testing::SystemLogRecorder;
using ::testing::ElementsAre;

// Byte size of the text embedding table: 4,001 × 1,024 four-byte floats, that is 4,097,024 floats,
// the count the table's invalidSize errors below expect.
constexpr std::size_t tableBytes = 4001 * 1024 * 4;

// Runs load and returns the LoadError it throws, or nullopt if it returns normally; exceptions of
// any other type are not caught, so a filesystem_error still fails the test unless the test
// expects it.
std::optional<LoadError> loadError(const std::function<void()>& load)
{
    try {
        load();
    } catch (const LoadError& error) {
        return error;
    }
    return std::nullopt;
}

class PocketTtsConstantsLoaderTests : public ::testing::Test {
protected:
    PocketTtsConstantsLoaderTests()
    {
        // Every test starts with all constants files in place, so a test only has to break the one
        // file it is about.
        Murmuro::testing::writeConstantsFolder(repository, Murmuro::testing::characterModel("ab"));
    }

    std::filesystem::path constants(const std::string& name) const { return repository / "constants_bin" / name; }

    void resize(const std::string& name, std::size_t bytes) const
    {
        // resize_file truncates the file or pads it with zero bytes, so leading values stay and
        // only the length changes.
        std::filesystem::resize_file(constants(name), bytes);
    }

    std::optional<LoadError> loadFailure() const
    {
        return loadError([&] { PocketTtsConstantsLoader::load(repository); });
    }

    std::optional<LoadError> voiceFailure(const std::string& voice) const
    {
        return loadError([&] { PocketTtsConstantsLoader::loadVoice(voice, repository); });
    }

    ScratchDirectory scratch;
    // scratch is declared before this member, so it is constructed first and the path can be built
    // from it.
    const std::filesystem::path repository = scratch / "pocket-tts";
};

TEST_F(PocketTtsConstantsLoaderTests, LoadsTheBundleAndNamesOnlyTheFolderInItsLog)
{
    // Overwrites the latent with a known value so the loaded bundle can be compared element by
    // element.
    Murmuro::testing::writeFloats(constants("bos_emb.bin"), std::vector<float>(32, 0.25f));
    SystemLogRecorder log("PocketTtsConstantsLoader");
    const auto bundle = PocketTtsConstantsLoader::load(repository);
    EXPECT_EQ(bundle.bosEmbedding(), std::vector<float>(32, 0.25f));
    EXPECT_EQ(bundle.textEmbedTable().size(), 4001u * 1024u);
    EXPECT_EQ(bundle.tokenizer().encode("ab"), (std::vector<std::int64_t> { 0, 1, 2 }));
    // The log line names only the folder, "pocket-tts", not its full scratch path.
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line {
            Murmuro::AppLogger::SystemLogType::info, "Loaded PocketTTS constants from pocket-tts" }));

    // A copy of the bundle refers to the same table and tokenizer objects rather than holding its
    // own, as the address checks show.
    const auto copy = bundle;
    EXPECT_EQ(&copy.textEmbedTable(), &bundle.textEmbedTable());
    EXPECT_EQ(&copy.tokenizer(), &bundle.tokenizer());
}

TEST_F(PocketTtsConstantsLoaderTests, FloatFilesIgnoreUpToThreeTrailingBytesAndOtherwiseMustHoldTheirCount)
{
    // Float files are read as whole four-byte values: 128 to 131 bytes all give 32 floats, because
    // up to three trailing bytes are dropped.
    for (const std::size_t bytes : { 128u, 129u, 130u, 131u }) {
        resize("bos_emb.bin", bytes);
        EXPECT_EQ(PocketTtsConstantsLoader::load(repository).bosEmbedding().size(), 32u) << bytes;
    }
    // Any other length fails with invalidSize, naming the file without .bin, the expected float
    // count and the whole floats found: 127 bytes give 31, 132 give 33 and 0 give 0.
    const struct {
        const char* file;
        std::size_t bytes;
        LoadError error;
    } cases[] = {
        { "bos_emb.bin", 127, LoadError::invalidSize("bos_emb", 32, 31) },
        { "bos_emb.bin", 132, LoadError::invalidSize("bos_emb", 32, 33) },
        { "bos_emb.bin", 0, LoadError::invalidSize("bos_emb", 32, 0) },
        { "text_embed_table.bin", tableBytes - 4, LoadError::invalidSize("text_embed_table", 4097024, 4097023) },
        { "text_embed_table.bin", tableBytes + 4, LoadError::invalidSize("text_embed_table", 4097024, 4097025) },
    };
    for (const auto& c : cases) {
        // Each case rewrites the folder first, because the previous case left one file at a wrong
        // size.
        Murmuro::testing::writeConstantsFolder(repository, Murmuro::testing::characterModel("ab"));
        resize(c.file, c.bytes);
        EXPECT_EQ(loadFailure(), c.error) << c.file << " " << c.bytes;
    }
    EXPECT_STREQ(
        LoadError::invalidSize("bos_emb", 32, 31).what(), "LoadError.invalidSize(bos_emb, expected: 32, actual: 31)");
}

TEST_F(PocketTtsConstantsLoaderTests, ReportsTheFirstMissingOrBrokenFileInLoadingOrder)
{
    // Files are checked in the order bos_emb, text_embed_table, tokenizer.model, and loading stops
    // at the first problem, whether that file is missing or has the wrong size.
    const struct {
        const char* what;
        std::vector<std::string> removed;
        std::optional<std::size_t> bosBytes;
        LoadError error;
    } cases[] = {
        { "nothing there", { "bos_emb.bin", "text_embed_table.bin", "tokenizer.model" }, std::nullopt,
            LoadError::fileNotFound("bos_emb") },
        { "no table, no tokenizer", { "text_embed_table.bin", "tokenizer.model" }, std::nullopt,
            LoadError::fileNotFound("text_embed_table") },
        { "a short latent before a missing table", { "text_embed_table.bin" }, 64,
            LoadError::invalidSize("bos_emb", 32, 16) },
        { "sound floats, no tokenizer", { "tokenizer.model" }, std::nullopt,
            LoadError::fileNotFound("tokenizer.model") },
    };
    // The tokenizer is named with its .model extension in fileNotFound, while float files are
    // named without .bin.
    for (const auto& c : cases) {
        Murmuro::testing::writeConstantsFolder(repository, Murmuro::testing::characterModel("ab"));
        for (const std::string& name : c.removed) {
            std::filesystem::remove(constants(name));
        }
        // 64 bytes is 16 floats, so bos_emb is reported as too short before the missing table is
        // reached.
        if (c.bosBytes) {
            resize("bos_emb.bin", *c.bosBytes);
        }
        EXPECT_EQ(loadFailure(), c.error) << c.what;
    }
    EXPECT_STREQ(LoadError::fileNotFound("bos_emb").what(), "LoadError.fileNotFound(bos_emb)");
}

TEST_F(PocketTtsConstantsLoaderTests, AnUnreadableTokenizerCarriesTheReadersDescription)
{
    // The literal is split so the hex escape ends before "ab"; the tokenizer reader rejects these
    // bytes, and its own error text is carried inside tokenizerLoadFailed.
    Murmuro::testing::writeFile(constants("tokenizer.model"),
        "\x0A\x05"
        "ab");
    const auto error = loadFailure();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LoadError::tokenizerLoadFailed("ParseError.unexpectedEnd"));
    EXPECT_STREQ(error->what(), "LoadError.tokenizerLoadFailed(ParseError.unexpectedEnd)");
}

TEST_F(PocketTtsConstantsLoaderTests, AFileThatExistsButCannotBeReadFailsWithTheFileSystemsError)
{
    // A directory stands where the file should be, so the path exists but cannot be read as a file
    // and the file system's own error is thrown instead of a LoadError.
    std::filesystem::remove(constants("bos_emb.bin"));
    std::filesystem::create_directory(constants("bos_emb.bin"));
    EXPECT_THROW(PocketTtsConstantsLoader::load(repository), std::filesystem::filesystem_error);
    // The same holds for a voice prompt file.
    std::filesystem::create_directory(constants("alba_audio_prompt.bin"));
    EXPECT_THROW(PocketTtsConstantsLoader::loadVoice("alba", repository), std::filesystem::filesystem_error);
}

TEST_F(PocketTtsConstantsLoaderTests, VoicePromptsHoldOneTo250WholeFrames)
{
    // A frame is 1,024 floats, 4,096 bytes; trailing bytes short of a whole float are dropped, so
    // 4,097 and 4,099 bytes still hold one frame.
    const struct {
        std::size_t bytes;
        int frames;
    } loads[] = { { 4096, 1 }, { 4097, 1 }, { 4099, 1 }, { 250 * 4096, 250 } };
    for (const auto& c : loads) {
        Murmuro::testing::writeVoicePrompt(repository, "alba", c.bytes);
        const auto voice = PocketTtsConstantsLoader::loadVoice("alba", repository);
        EXPECT_EQ(voice.promptLength(), c.frames) << c.bytes;
        ASSERT_EQ(voice.audioPrompt().size(), static_cast<std::size_t>(c.frames) * 1024) << c.bytes;
        // The last value must be 1,023 for one frame and 255,999 for 250 frames, so the prompt
        // ends exactly at the last whole frame.
        EXPECT_EQ(voice.audioPrompt().back(), static_cast<float>(c.frames * 1024 - 1)) << c.bytes;
    }
    // Sizes that are not a whole number of frames report 1,024 and the float count: 3 bytes hold 0
    // floats and 4,100 bytes 1,025. Above 250 frames the error counts frames instead, 251 against
    // the limit 250.
    const struct {
        std::size_t bytes;
        LoadError error;
    } failures[] = {
        { 0, LoadError::invalidSize("alba_audio_prompt", 1024, 0) },
        { 3, LoadError::invalidSize("alba_audio_prompt", 1024, 0) },
        { 4100, LoadError::invalidSize("alba_audio_prompt", 1024, 1025) },
        { 251 * 4096, LoadError::invalidSize("alba_audio_prompt", 250, 251) },
    };
    for (const auto& c : failures) {
        Murmuro::testing::writeVoicePrompt(repository, "alba", c.bytes);
        EXPECT_EQ(voiceFailure("alba"), c.error) << c.bytes;
    }
}

TEST_F(PocketTtsConstantsLoaderTests, AVoicePromptHoldingANaNOrAnInfinityIsRefused)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::size_t index;
        float value;
    } cases[] = {
        { "NaN", 5, std::numeric_limits<float>::quiet_NaN() },
        { "infinity in the last value", 2047, infinity },
        { "minus infinity first", 0, -infinity },
    };
    for (const auto& c : cases) {
        // Two frames of finite values with one value replaced, so the reported index is that
        // value's position in the flat prompt, between 0 and 2,047.
        std::vector<float> prompt(2048, 0.5f);
        prompt[c.index] = c.value;
        Murmuro::testing::writeFloats(constants("alba_audio_prompt.bin"), prompt);
        EXPECT_EQ(voiceFailure("alba"), LoadError::nonFiniteValue("alba_audio_prompt", c.index)) << c.what;
    }
    EXPECT_STREQ(LoadError::nonFiniteValue("alba_audio_prompt", 5).what(),
        "LoadError.nonFiniteValue(alba_audio_prompt, index: 5)");
}

TEST_F(PocketTtsConstantsLoaderTests, VoiceNamesKeepOnlyLettersNumbersAndUnderscores)
{
    Murmuro::testing::writeVoicePrompt(repository, "alba", 4096);
    Murmuro::testing::writeVoicePrompt(repository, "my_voice2", 4096);
    Murmuro::testing::writeVoicePrompt(repository, "\u00E9t\u00E9", 4096);
    SystemLogRecorder log("PocketTtsConstantsLoader");
    // Every character that is not a letter, digit or underscore is removed before the file name is
    // built: "../../alba", "./al/ba." and "al ba" all become "alba", and "été!" keeps its
    // non-ASCII letters and loses the "!".
    for (const std::string voice : { "../../alba", "./al/ba.", "al ba", "my_voice2", "\u00E9t\u00E9!" }) {
        EXPECT_EQ(PocketTtsConstantsLoader::loadVoice(voice, repository).promptLength(), 1) << voice;
    }
    // The log names the cleaned voice name, not the string the caller passed.
    EXPECT_THAT(log.messages(),
        ElementsAre("Loaded PocketTTS voice 'alba' conditioning data",
            "Loaded PocketTTS voice 'alba' conditioning data", "Loaded PocketTTS voice 'alba' conditioning data",
            "Loaded PocketTTS voice 'my_voice2' conditioning data",
            "Loaded PocketTTS voice '\u00E9t\u00E9' conditioning data"));

    // A name that cleans to nothing fails with a message quoting the name as given; "my-voice-2"
    // cleans to "myvoice2", which has no prompt file, so the missing file is reported under that
    // name.
    const struct {
        std::string voice;
        LoadError error;
    } failures[] = {
        { "---", LoadError::fileNotFound("invalid voice name: ---") },
        { "", LoadError::fileNotFound("invalid voice name: ") },
        { "./..", LoadError::fileNotFound("invalid voice name: ./..") },
        { "my-voice-2", LoadError::fileNotFound("myvoice2_audio_prompt") },
    };
    for (const auto& c : failures) {
        EXPECT_EQ(voiceFailure(c.voice), c.error) << c.voice;
    }
}

} // namespace
