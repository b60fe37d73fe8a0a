#include "Corvale/coaching/EvidenceHighlighter.h"

#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace Corvale {

namespace {

using Platform::qt::u16;
using Range = EvidenceHighlighter::Range;

const Platform::text::Regex& quotedPhrase()
{
    // An opening “ or ", 2 to 80 code points that are neither ” nor ", then a
    // closing ” or ".
    static const Platform::text::Regex pattern(u"[\u201C\"]([^\u201D\"]{2,80})[\u201D\"]");
    return pattern;
}

// Text folded for a comparison that ignores case and diacritics, with the
// way back to the original: every folded unit knows which original code
// point (with the combining marks that follow it) it came from.
class FoldedText {
public:
    explicit FoldedText(std::u16string_view original)
    {
        const icu::Normalizer2* nfd = decomposer();
        std::int32_t index = 0;
        const auto length = static_cast<std::int32_t>(original.size());
        while (index < length) {
            const std::int32_t start = index;
            UChar32 codePoint = 0;
            U16_NEXT(original.data(), index, length, codePoint);
            appendFolded(codePoint, nfd, Range { start, index });
        }
    }

    // The original range of the first occurrence of `phrase` (folded the same
    // way) that begins and ends on whole original characters.
    std::optional<Range> find(const FoldedText& phrase) const
    {
        if (phrase.units_.empty()) {
            return std::nullopt;
        }
        for (std::size_t at = units_.find(phrase.units_); at != std::u16string::npos;
             at = units_.find(phrase.units_, at + 1)) {
            const std::size_t last = at + phrase.units_.size() - 1;
            if (beginsGroup(at) && endsGroup(last)) {
                return Range { groups_[groupOf_[at]].start, groups_[groupOf_[last]].end };
            }
        }
        return std::nullopt;
    }

private:
    static const icu::Normalizer2* decomposer()
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? nfd : nullptr;
    }

    // Full case folding, then canonical decomposition without the nonspacing
    // marks (the diacritics).
    void appendFolded(UChar32 codePoint, const icu::Normalizer2* nfd, Range origin)
    {
        icu::UnicodeString folded(codePoint);
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        if (nfd) {
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString decomposed = nfd->normalize(folded, status);
            if (U_SUCCESS(status)) {
                folded = std::move(decomposed);
            }
        }
        const std::size_t before = units_.size();
        for (std::int32_t i = 0; i < folded.length();) {
            const UChar32 c = folded.char32At(i);
            const std::int32_t width = U16_LENGTH(c);
            if (u_charType(c) != U_NON_SPACING_MARK) {
                for (std::int32_t k = 0; k < width; ++k) {
                    units_.push_back(folded.charAt(i + k));
                }
            }
            i += width;
        }
        if (units_.size() == before) {
            // A lone diacritic belongs to the character before it, so a match
            // ending on that character takes its accents along.
            if (!groups_.empty()) {
                groups_.back().end = origin.end;
            }
            return;
        }
        groupOf_.resize(units_.size(), groups_.size());
        groups_.push_back(origin);
    }

    bool beginsGroup(std::size_t unit) const { return unit == 0 || groupOf_[unit - 1] != groupOf_[unit]; }
    bool endsGroup(std::size_t unit) const { return unit + 1 == units_.size() || groupOf_[unit + 1] != groupOf_[unit]; }

    std::u16string units_;
    std::vector<std::size_t> groupOf_;
    std::vector<Range> groups_;
};

// A letter as the Unicode letters character set has it: general categories
// L* and M*.
bool containsLetter(std::u16string_view text)
{
    std::int32_t index = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (index < length) {
        UChar32 c = 0;
        U16_NEXT(text.data(), index, length, c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) {
            return true;
        }
    }
    return false;
}

bool overlaps(const Range& a, const Range& b)
{
    return a.start < b.end && b.start < a.end;
}

} // namespace

QList<Range> EvidenceHighlighter::matchingRanges(const CoachingIssue& issue)
{
    const QString source = issue.title + QLatin1Char(' ') + issue.whatHappened;
    const std::u16string_view sourceView = u16(source);
    const FoldedText evidence(u16(issue.evidence));
    QList<Range> accepted;
    for (const auto& match : quotedPhrase().matches(sourceView)) {
        const auto& group = match.ranges.at(1);
        if (group.location < 0 || static_cast<std::size_t>(group.location) + group.length > sourceView.size()) {
            continue;
        }
        const std::u16string_view phrase = sourceView.substr(group.location, group.length);
        if (!containsLetter(phrase)) {
            continue;
        }
        const auto found = evidence.find(FoldedText(phrase));
        if (!found) {
            continue;
        }
        const bool clashes = std::any_of(
            accepted.cbegin(), accepted.cend(), [&](const Range& earlier) { return overlaps(earlier, *found); });
        if (!clashes) {
            accepted.append(*found);
        }
    }
    return accepted;
}

HighlightedEvidence EvidenceHighlighter::attributedText(const CoachingIssue& issue)
{
    QList<Range> ranges = matchingRanges(issue);
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });

    HighlightedEvidence result;
    qsizetype cursor = 0;
    for (const Range& range : ranges) {
        result.text += QStringView(issue.evidence).sliced(cursor, range.start - cursor);
        result.highlights.append({ result.text.size(), range.length() + 2 });
        result.text += HighlightedEvidence::padding;
        result.text += QStringView(issue.evidence).sliced(range.start, range.length());
        result.text += HighlightedEvidence::padding;
        cursor = range.end;
    }
    result.text += QStringView(issue.evidence).sliced(cursor);
    return result;
}

} // namespace Corvale
