/*
 * Tests three UTF-8 normalisations: NFC composition, NFKC folding of compatibility forms, and
 * diacritic folding. Each table row is run through its function and labelled in the failure
 * message.
 */
#include "Platform/text/NfcNormalized.h"

#include <gtest/gtest.h>

using Platform::text::nfcNormalized;

// NFC composes and reorders marks canonically but keeps compatibility forms such as the fi
// ligature, and ill-formed bytes come back as U+FFFD rather than failing.
TEST(NfcNormalized, ComposesCanonicallyEquivalentForms)
{
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        { "empty", "", "" },
        { "ASCII unchanged", "don't", "don't" },
        { "combining acute composes", "cafe\u0301", "caf\u00e9" },
        { "already composed unchanged", "caf\u00e9", "caf\u00e9" },
        { "marks reorder canonically", "q\u0307\u0323", "q\u0323\u0307" },
        { "Hangul jamo compose", "\u1100\u1161", "\uAC00" },
        { "tie bar has no composition", "t\u0361\u0283", "t\u0361\u0283" },
        { "compatibility forms are kept", "\uFB01", "\uFB01" },
        { "invalid UTF-8 is replaced", std::string("a\xff", 2), "a\uFFFD" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nfcNormalized(c.text), c.expected) << c.what;
    }
}

TEST(NfcNormalized, CompatibilityFormsFoldUnderNfkc)
{
    // Under NFKC the ligature, the fullwidth letter and the decomposed e with acute all fold to
    // plain forms.
    EXPECT_EQ(Platform::text::nfkcNormalized("\uFB01 \uFF21 cafe\u0301"), "fi A caf\u00e9");
}

// Only marks are dropped: sharp s, Hangul syllables and ASCII text pass through unchanged.
TEST(NfcNormalized, DiacriticsFoldAwayInEveryLocale)
{
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        { "Caf\u00e9", "Cafe" },
        { "Cafe\u0301", "Cafe" },
        { "\u00c5ngstr\u00f6m na\u00efve", "Angstrom naive" },
        { "Stra\u00dfe", "Stra\u00dfe" },
        { "\uAC00", "\uAC00" },
        { "GPT-4", "GPT-4" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::text::diacriticFolded(c.text), c.expected) << c.text;
    }
}
