/*
 * Decodes UTF-8 to UTF-16, walks a new ICU break iterator of the requested kind over it and
 * encodes each span between consecutive boundaries back to UTF-8; nothing is shared between calls.
 */
#include "Platform/text/TextBreaks.h"

#include "Platform/PlatformError.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace Platform::text {

namespace {

// A failure status or a null iterator throws PlatformError carrying the ICU status.
std::unique_ptr<icu::BreakIterator> makeIterator(BreakUnit unit, const char* locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale);
    std::unique_ptr<icu::BreakIterator> iterator;
    switch (unit) {
    case BreakUnit::character:
        iterator.reset(icu::BreakIterator::createCharacterInstance(where, status));
        break;
    case BreakUnit::word:
        iterator.reset(icu::BreakIterator::createWordInstance(where, status));
        break;
    case BreakUnit::sentence:
        iterator.reset(icu::BreakIterator::createSentenceInstance(where, status));
        break;
    }
    if (U_FAILURE(status) || !iterator) {
        throw PlatformError("TextBreaks", status, std::string("break iterator unavailable: ") + u_errorName(status));
    }
    return iterator;
}

} // namespace

std::vector<std::string> breakText(std::string_view utf8, BreakUnit unit, const char* locale)
{
    const icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // Iterators are costly to create and not shareable between threads; one
    // per call keeps this simple and the callers cut whole requests at once.
    const auto iterator = makeIterator(unit, locale);
    iterator->setText(text);
    std::vector<std::string> pieces;
    // first() gives 0 and each next() the following boundary until DONE, so the spans cover the
    // text without gaps; empty text gives no pieces.
    std::int32_t start = iterator->first();
    for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        std::string piece;
        // tempSubStringBetween aliases text, which lives through the loop, so each span is read
        // without an extra UTF-16 copy.
        text.tempSubStringBetween(start, end).toUTF8String(piece);
        pieces.push_back(std::move(piece));
        start = end;
    }
    return pieces;
}

} // namespace Platform::text
