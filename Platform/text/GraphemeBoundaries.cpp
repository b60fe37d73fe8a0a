/*
 * Finds the UTF-16 offsets where grapheme clusters begin, using ICU's root-locale character break
 * iterator. Each thread keeps its own iterator, created on its first call. The text is wrapped
 * without copying, the iterator is pointed at it, and every boundary after 0 is collected.
 */
#include "Platform/text/GraphemeBoundaries.h"

#include "Platform/PlatformError.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace Platform::text {

namespace {

// Break iterators are not thread-safe and costly to create, so each thread
// keeps its own.
icu::BreakIterator& boundaryBreaks()
{
    // Created lazily the first time a thread calls; a failed creation throws and leaves it null,
    // so the next call tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            throw PlatformError(
                "Graphemes", status, std::string("character break iterator unavailable: ") + u_errorName(status));
        }
    }
    return *iterator;
}

} // namespace

std::vector<std::int32_t> graphemeBoundaries(std::u16string_view text)
{
    // Starting with 0 makes the empty text give {0} and every result begin at 0.
    std::vector<std::int32_t> boundaries { 0 };
    if (text.empty()) {
        return boundaries;
    }
    // The read-only alias (false: not NUL-terminated) wraps text without copying; it must outlive
    // the iteration, which ends inside this call.
    const icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
    icu::BreakIterator& breaks = boundaryBreaks();
    breaks.setText(input);
    breaks.first();
    // next() yields each later boundary, the last being the text length, then DONE; "e" U+0301 "x"
    // gives {0, 2, 3}.
    for (std::int32_t end = breaks.next(); end != icu::BreakIterator::DONE; end = breaks.next()) {
        boundaries.push_back(end);
    }
    return boundaries;
}

} // namespace Platform::text
