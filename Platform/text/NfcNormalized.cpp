/*
 * Converts UTF-8 to ICU UTF-16, runs it through an ICU normaliser and converts back, for NFC, NFKC
 * or diacritic folding. Folding chains three steps: NFD decomposition, removal of nonspacing
 * marks, then NFC composition. Each normaliser comes from ICU's shared instances, and a failed
 * lookup or normalisation throws PlatformError with domain "NfcNormalized".
 */
#include "Platform/text/NfcNormalized.h"

#include "Platform/PlatformError.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace Platform::text {

namespace {

void checkNfcStatus(UErrorCode status, const char* what)
{
    if (U_FAILURE(status))
        throw PlatformError("NfcNormalized", status, std::string(what) + ": " + u_errorName(status));
}

// normalize returns a new string; the input is left unchanged.
icu::UnicodeString normalizedWith(const icu::Normalizer2* normalizer, const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = normalizer->normalize(text, status);
    checkNfcStatus(status, "normalisation failed");
    return normalized;
}

icu::UnicodeString fromUtf8(std::string_view utf8)
{
    // The length goes in explicitly, so the view need not be NUL-terminated and embedded NULs are
    // kept.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The instance is ICU's own and is never deleted here.
const icu::Normalizer2* nfcInstance()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    checkNfcStatus(status, "NFC normaliser unavailable");
    return normalizer;
}

} // namespace

std::string nfcNormalized(std::string_view utf8)
{
    return toUtf8(normalizedWith(nfcInstance(), fromUtf8(utf8)));
}

std::string nfkcNormalized(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    checkNfcStatus(status, "NFKC normaliser unavailable");
    return toUtf8(normalizedWith(normalizer, fromUtf8(utf8)));
}

std::string diacriticFolded(std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    checkNfcStatus(status, "NFD normaliser unavailable");
    // Decomposing first splits marks from their base letters, so "é" becomes "e" U+0301.
    const icu::UnicodeString decomposed = normalizedWith(nfd, fromUtf8(utf8));
    icu::UnicodeString kept;
    // The index moves by whole code points: 2 units for a surrogate pair, 1 otherwise, so a pair's
    // halves are never tested apart.
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(index);
        // Only category Mn is dropped; spacing and enclosing marks stay.
        if (u_charType(scalar) != U_NON_SPACING_MARK) {
            kept.append(scalar);
        }
        index += U16_LENGTH(scalar);
    }
    // Composing what is left gives the same form nfcNormalized returns, so "e" U+0301 U+0308 folds
    // to plain "e".
    return toUtf8(normalizedWith(nfcInstance(), kept));
}

} // namespace Platform::text
