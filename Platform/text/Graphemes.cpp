/*
 * Splits UTF-8 text into grapheme clusters with a per-thread ICU character break iterator, then
 * NFC-normalises each cluster on its own and returns it as UTF-8. The text is converted once to
 * UTF-16, the iterator walks consecutive boundary pairs, and each pair's substring goes through
 * the shared NFC normaliser. Every ICU failure becomes a PlatformError with domain "Graphemes" via
 * check.
 */
#include "Platform/text/Graphemes.h"

#include "Platform/PlatformError.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>

namespace Platform::text {

namespace {

const char* const kDomain = "Graphemes";

// The message joins the step that failed with ICU's error name.
void check(UErrorCode status, const char* what)
{
    if (U_FAILURE(status)) {
        throw PlatformError(kDomain, status, std::string(what) + ": " + u_errorName(status));
    }
}

// Break iterators are not thread-safe and costly to create, so each thread
// keeps its own.
icu::BreakIterator& characterBreaks()
{
    // Built on a thread's first call; if creation fails check throws, and the next call on that
    // thread tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "character break iterator unavailable");
    }
    return *iterator;
}

// getNFCInstance returns an instance ICU owns, so it is returned by reference and never deleted.
const icu::Normalizer2& nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    check(status, "NFC normaliser unavailable");
    return *normalizer;
}

std::string normalizedUtf8(const icu::Normalizer2& normalizer, const icu::UnicodeString& cluster)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = normalizer.normalize(cluster, status);
    check(status, "NFC normalisation failed");
    std::string utf8;
    normalized.toUTF8String(utf8);
    return utf8;
}

} // namespace

std::vector<std::string> graphemeClusters(const std::string& utf8)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    const icu::Normalizer2& normalizer = nfc();
    // The iterator refers to text, which must stay alive until the loop below ends.
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(text);

    std::vector<std::string> clusters;
    std::int32_t start = breaks.first();
    // Each step takes the cluster [start, end) and moves start to end; empty text gives DONE at
    // once and an empty result.
    for (std::int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next()) {
        // Clusters are normalised one by one, so "e" U+0301 becomes U+00E9 and the cluster count
        // matches the break iterator's.
        clusters.push_back(normalizedUtf8(normalizer, icu::UnicodeString(text, start, end - start)));
    }
    return clusters;
}

} // namespace Platform::text
