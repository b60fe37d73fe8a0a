/*
 * Tests validateTextHasDictionaryCoverage against a five-word lexicon. It checks how text is split
 * into words and normalised (case, curly apostrophes and quotes, punctuation, hyphens and dashes
 * between compound parts) and which missing words the failure message names. It also checks that
 * with CI set, a warning on stdout replaces the throw. The fixture's sandbox unsets CI and holds
 * no grapheme-to-phoneme model, and coverageFailure turns either outcome into a string the tests
 * compare.
 */
#include "Murmuro/kokoro/KokoroSynthesizerLexicon.h"
#include "Murmuro/kokoro/tests/KokoroFoundationTestSupport.h"
#include "Murmuro/tts-text/TTSError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Murmuro::PhonemeLexicon;
using Murmuro::KokoroSynthesizer::validateTextHasDictionaryCoverage;

// The sandbox holds no grapheme-to-phoneme model, so any missing word fails
// the check outside "CI".
class DictionaryCoverageTests : public KokoroFoundationTesting::KokoroSandboxTest {
protected:
    // Returns the error text when the check throws a TTSError, after requiring its kind to be
    // processingFailed, and "covered" when nothing is thrown. Any other exception escapes and
    // fails the test.
    static std::string coverageFailure(const std::string& text, const PhonemeLexicon& lexicon)
    {
        try {
            validateTextHasDictionaryCoverage(text, lexicon);
        } catch (const Murmuro::TTSError& error) {
            EXPECT_EQ(error.kind(), Murmuro::TTSErrorKind::processingFailed);
            return error.what();
        }
        return "covered";
    }

    // Keys are lower case with a straight apostrophe, so the text below matches them only after
    // normalisation; "café" keeps its accent.
    const PhonemeLexicon lexicon_ { { "don't", { "d" } }, { "hello", { "h" } }, { "world", { "w" } },
        { "café", { "k" } }, { "42", { "f" } } };
};

TEST_F(DictionaryCoverageTests, WordsAreMatchedLowerCasedWithStraightApostrophesAndNoPunctuation)
{
    // "Hello," becomes hello, "WORLD!" becomes world, the curly "Don’t" becomes don't, and
    // "Café?!" becomes café. "--" and "..." yield no word at all.
    EXPECT_EQ(coverageFailure("Hello, WORLD! \u201CDon\u2019t\u201D -- ... 42 Café?!", lexicon_), "covered");
}

// The chunker speaks each part of a compound on its own, so a compound whose
// parts are all known needs no grapheme-to-phoneme model.
TEST_F(DictionaryCoverageTests, EachPartOfAHyphenatedWordIsCheckedOnItsOwn)
{
    EXPECT_EQ(coverageFailure("hello-world world\u2013hello Hello\u2014World", lexicon_), "covered");
    EXPECT_THAT(coverageFailure("hello-zeta", lexicon_),
        ::testing::StartsWith("Processing failed: G2P models unavailable but required for OOV words (zeta): "));
}

TEST_F(DictionaryCoverageTests, TheFirstEightMissingWordsAreCollectedAndFiveNamed)
{
    const std::string text = "hello zeta eta theta iota kappa lambda mu nu xi omicron";
    const std::string failure = coverageFailure(text, lexicon_);
    // zeta ... nu are the first eight; alphabetically: eta, iota, kappa, lambda, mu.
    EXPECT_THAT(failure,
        ::testing::StartsWith(
            "Processing failed: G2P models unavailable but required for OOV words (eta, iota, kappa, lambda, mu): "));
}

TEST_F(DictionaryCoverageTests, RepeatedMissingWordsAreNamedOnce)
{
    // The three spellings of zulu collapse to one lower-case name, and alpha is listed first
    // although it comes last in the text.
    EXPECT_THAT(coverageFailure("zulu zulu Zulu alpha", lexicon_),
        ::testing::StartsWith("Processing failed: G2P models unavailable but required for OOV words (alpha, zulu): "));
}

TEST_F(DictionaryCoverageTests, AnEmptyLexiconCountsEveryWordAsMissing)
{
    // The punctuation-only "..." gives no word, so hello is the only name.
    EXPECT_THAT(coverageFailure("hello ...", {}),
        ::testing::StartsWith("Processing failed: G2P models unavailable but required for OOV words (hello): "));
}

TEST_F(DictionaryCoverageTests, InCIAMissingModelOnlyPrintsAWarning)
{
    environment_.set("CI", "1");
    ::testing::internal::CaptureStdout();
    // With CI set the same missing word only prints, and the warning names quux but not hello,
    // which is covered.
    EXPECT_NO_THROW(validateTextHasDictionaryCoverage("hello quux", lexicon_));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "Warning: G2P models unavailable in CI environment. OOV words (quux) will be skipped or incorrect.\n");
}

} // namespace
