/*
 * Splits transcript text into parts that each stay within the word, scalar and UTF-8 byte limits,
 * cutting after the last complete sentence that fits, else after the last whitespace, else at the
 * limit itself. boundariesOf finds word starts and sentence ends once per text; partEnd walks
 * forward from each part start, and parts chains those ends so the parts cover the text with no
 * gap or overlap. split turns the parts into child turns that share the parent's duration in
 * proportion to their UTF-16 offsets. replacing swaps one turn in a list for the split form of new
 * text and carries the turn's exclusion over to every part.
 */
#include "Corvale/capture/TranscriptSegmentation.h"

#include "Platform/crypto/Sha256.h"
#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace Corvale {

namespace {

using Platform::text::Regex;

const Regex& wordPattern()
{
    // A word is a run of letters and digits, optionally joined by single apostrophes or hyphens to
    // further runs, so "don't" and "well-known" count once each, while "a--b" counts as two words.
    static const Regex pattern(u"[\\p{L}\\p{N}]+(?:['\u2019-][\\p{L}\\p{N}]+)*");
    return pattern;
}

// Terminal punctuation followed by any closing quotes and brackets.
const Regex& sentenceEndPattern()
{
    // Latin and full-width terminal marks, then any closing quotes and brackets, so a sentence
    // ending in `?")` ends after the bracket rather than at the question mark.
    static const Regex pattern(u"[.!?\u3002\uFF01\uFF1F]+[\"'\u201D\u2019\u00BB)\\]}\u300D\u300F]*");
    return pattern;
}

// Lower-case words that end with a full stop without ending a sentence.
constexpr std::array<const char16_t*, 11> abbreviations {
    u"mr",
    u"mrs",
    u"ms",
    u"dr",
    u"prof",
    u"sr",
    u"jr",
    u"vs",
    u"etc",
    u"e.g",
    u"i.e",
};

// How far before a full stop the abbreviation test looks, in scalars.
constexpr int abbreviationLookBehind = 16;

struct Scalar {
    char32_t value = 0;
    // UTF-16 units: 2 outside the BMP, else 1 (a lone surrogate counts as one
    // scalar of one unit).
    int units = 1;
};

// offset must be below text.size(); a high surrogate without its low half is read as one scalar.
Scalar scalarAt(const QString& text, qsizetype offset)
{
    const QChar c = text.at(offset);
    if (c.isHighSurrogate() && offset + 1 < text.size() && text.at(offset + 1).isLowSurrogate()) {
        return { QChar::surrogateToUcs4(c, text.at(offset + 1)), 2 };
    }
    return { c.unicode(), 1 };
}

// The backward mirror of scalarAt; offset must be at least 1.
Scalar scalarBefore(const QString& text, qsizetype offset)
{
    const QChar c = text.at(offset - 1);
    if (c.isLowSurrogate() && offset >= 2 && text.at(offset - 2).isHighSurrogate()) {
        return { QChar::surrogateToUcs4(text.at(offset - 2), c), 2 };
    }
    return { c.unicode(), 1 };
}

// Bytes the scalar takes in UTF-8, summed by partEnd and needsSplitting against maximumBytes.
int utf8Length(char32_t scalar)
{
    if (scalar < 0x80)
        return 1;
    if (scalar < 0x800)
        return 2;
    if (scalar < 0x10000)
        return 3; // a lone surrogate is written as U+FFFD, also 3
    return 4;
}

bool isWhitespace(char32_t scalar)
{
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

// A combining mark counts with the letter it follows, as the user sees one
// character.
bool isTokenCharacter(char32_t scalar)
{
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    // The full stop counts as a token character, so "e.g" and "U.S" are read back as one token.
    return scalar == U'.' || (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// The letters and full stops right before `offset`, looking back at most
// `abbreviationLookBehind` scalars.
QString tokenBefore(const QString& text, qsizetype offset)
{
    // Walks back at most 16 scalars, so a longer run yields only its last 16, which matches no
    // abbreviation.
    qsizetype start = offset;
    for (int looked = 0; looked < abbreviationLookBehind && start > 0; ++looked) {
        const Scalar scalar = scalarBefore(text, start);
        if (!isTokenCharacter(scalar.value)) {
            break;
        }
        start -= scalar.units;
    }
    return text.mid(start, offset - start);
}

bool endsSentenceAfterFullStop(const QString& text, qsizetype matchStart)
{
    const QString token = tokenBefore(text, matchStart);
    if (token.contains(QLatin1Char('.'))) {
        return false; // "U.S", "a.m"
    }
    const QString lowered = token.toLower();
    for (const char16_t* abbreviation : abbreviations) {
        if (lowered == QString::fromUtf16(abbreviation)) {
            return false;
        }
    }
    // A single upper-case letter is an initial, as in "J. Smith". So "Dr." gives "dr" and no end,
    // "a.m." gives "a.m" and no end, and "end." ends a sentence; an empty token, as in a lone "
    // .", ends one too.
    const bool initial = !token.isEmpty() && scalarAt(token, 0).units == token.size()
        && u_isupper(static_cast<UChar32>(scalarAt(token, 0).value));
    return !initial;
}

bool isCandidate(const QString& text, const Regex::Range& range)
{
    const QChar first = text.at(range.location);
    // Full-width marks end a sentence as they stand; Latin ones only before whitespace or the end
    // of the text, so "3.14" and "example.com" yield no end.
    if (first == QChar(0x3002) || first == QChar(0xFF01) || first == QChar(0xFF1F)) {
        return true;
    }
    const qsizetype after = range.location + range.length;
    return after == text.size() || isWhitespace(scalarAt(text, after).value);
}

// ⌊value·x/total⌋ without overflowing the product; total > 0, 0 <= x <= total.
std::int64_t proportion(std::int64_t value, std::int64_t x, std::int64_t total)
{
    // For example, value 7, x 2, total 3 gives 2·2 + (1·2)/3 = 4, which is ⌊14/3⌋.
    return (value / total) * x + ((value % total) * x) / total;
}

struct PartBoundaries {
    std::vector<Regex::Range> words;
    std::vector<bool> wordStarts;
    std::vector<bool> sentenceEnds;
};

PartBoundaries boundariesOf(const QString& text)
{
    PartBoundaries boundaries;
    // One slot past the text, because sentence ends are exclusive offsets, and partEnd reads them
    // after advancing, up to text.size().
    boundaries.wordStarts.assign(static_cast<std::size_t>(text.size()) + 1, false);
    boundaries.sentenceEnds.assign(static_cast<std::size_t>(text.size()) + 1, false);
    for (const Regex::Match& match : wordPattern().matches(Platform::qt::u16(text))) {
        boundaries.words.push_back(match.range());
        boundaries.wordStarts[static_cast<std::size_t>(match.range().location)] = true;
    }
    for (const std::int64_t end : TranscriptSegmentation::completeSentenceEnds(text)) {
        boundaries.sentenceEnds[static_cast<std::size_t>(end)] = true;
    }
    return boundaries;
}

bool startsInsideWord(const std::vector<Regex::Range>& words, qsizetype partStart)
{
    // Words are sorted and disjoint, so a binary search finds the first word ending after
    // partStart.
    const auto word = std::partition_point(words.begin(), words.end(),
        [partStart](const Regex::Range& range) { return range.location + range.length <= partStart; });
    return word != words.end() && word->location < partStart;
}

// The end of the part that starts at `start`.
qsizetype partEnd(const QString& text, const PartBoundaries& boundaries, qsizetype start)
{
    // A part that starts mid-word, after a hard cut, already counts that word, since its word
    // start lies before the part.
    std::int64_t words = startsInsideWord(boundaries.words, start) ? 1 : 0;
    std::int64_t scalars = 0;
    std::int64_t bytes = 0;
    qsizetype lastSentenceEnd = -1;
    qsizetype lastWhitespace = -1;
    qsizetype offset = start;
    while (offset < text.size()) {
        const Scalar scalar = scalarAt(text, offset);
        if (boundaries.wordStarts[static_cast<std::size_t>(offset)]) {
            ++words;
        }
        // Checked before the scalar is taken, so a word start that would pass maximumWords ends
        // the part just before that word.
        if (words > TranscriptSegmentation::maximumWords || scalars == TranscriptSegmentation::maximumScalars) {
            break;
        }
        bytes += utf8Length(scalar.value);
        if (bytes > TranscriptSegmentation::maximumBytes) {
            break;
        }
        ++scalars;
        offset += scalar.units;
        if (isWhitespace(scalar.value)) {
            lastWhitespace = offset;
        }
        if (boundaries.sentenceEnds[static_cast<std::size_t>(offset)]) {
            lastSentenceEnd = offset;
        }
    }
    // The rest of the text fits and becomes the last part.
    if (offset == text.size()) {
        return offset;
    }
    // A cut after whitespace leaves the whitespace with the preceding part; the last fallback may
    // cut inside a word.
    if (lastSentenceEnd >= 0) {
        return lastSentenceEnd;
    }
    return lastWhitespace >= 0 ? lastWhitespace : offset;
}

} // namespace

std::int64_t TranscriptSegmentation::wordCount(const QString& text)
{
    return static_cast<std::int64_t>(wordPattern().numberOfMatches(Platform::qt::u16(text)));
}

bool TranscriptSegmentation::needsSplitting(const QString& text)
{
    std::int64_t scalars = 0;
    std::int64_t bytes = 0;
    // Counting stops as soon as either limit is passed, so long texts are not scanned to the end
    // for these counts.
    for (qsizetype offset = 0; offset < text.size() && scalars <= maximumScalars && bytes <= maximumBytes;) {
        const Scalar scalar = scalarAt(text, offset);
        ++scalars;
        bytes += utf8Length(scalar.value);
        offset += scalar.units;
    }
    return scalars > maximumScalars || bytes > maximumBytes || wordCount(text) > maximumWords;
}

std::set<std::int64_t> TranscriptSegmentation::completeSentenceEnds(const QString& text)
{
    std::set<std::int64_t> ends;
    for (const Regex::Match& match : sentenceEndPattern().matches(Platform::qt::u16(text))) {
        const Regex::Range& range = match.range();
        if (!isCandidate(text, range)) {
            continue;
        }
        // A match starting with "!", "?" or a full-width mark always counts; one starting with "."
        // counts only if the token before it passes the abbreviation test.
        if (text.at(range.location) != QLatin1Char('.') || endsSentenceAfterFullStop(text, range.location)) {
            ends.insert(range.location + range.length);
        }
    }
    return ends;
}

std::vector<TranscriptSegmentation::Part> TranscriptSegmentation::parts(const QString& text)
{
    std::vector<Part> result;
    if (text.isEmpty()) {
        return result;
    }
    const PartBoundaries boundaries = boundariesOf(text);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = partEnd(text, boundaries, start);
        result.push_back(Part { text.mid(start, end - start), start, end });
        start = end;
    }
    return result;
}

std::vector<SpeechTurn> TranscriptSegmentation::split(const SpeechTurn& turn)
{
    const std::vector<Part> textParts = parts(turn.text);
    // Text that fits in one part keeps the turn as it is, with no split source.
    if (textParts.size() <= 1) {
        return { turn };
    }
    // Each child gets ⌊d·end/length⌋ − ⌊d·start/length⌋, and since the parts run contiguously from
    // 0 to length, the shares add up to d. For example, 1000 ms over 30 units split at 10 gives
    // 333 ms and 667 ms. Every child keeps the parent's startedAt.
    const std::int64_t duration = std::max<std::int64_t>(0, turn.durationMilliseconds);
    const std::int64_t length = turn.text.size();
    const auto count = static_cast<std::int64_t>(textParts.size());
    std::vector<SpeechTurn> children;
    children.reserve(textParts.size());
    for (std::int64_t index = 0; index < count; ++index) {
        const Part& part = textParts[static_cast<std::size_t>(index)];
        children.push_back(SpeechTurn {
            index == 0 ? turn.id : childID(turn.id, index),
            turn.startedAt,
            proportion(duration, part.endUTF16, length) - proportion(duration, part.startUTF16, length),
            part.text,
            SpeechTurnSplitSource { turn.id, index, count, part.startUTF16, part.endUTF16 },
        });
    }
    return children;
}

Platform::Uuid TranscriptSegmentation::childID(const Platform::Uuid& turnID, std::int64_t index)
{
    // The id is derived from the parent id and the index, so splitting the same turn again
    // reproduces the same child ids.
    const Platform::Bytes digest
        = Platform::crypto::Sha256::hash("corvale-split-v1:" + turnID.uuidString() + ":" + std::to_string(index));
    char text[37];
    // The first 16 of the 32 digest bytes as upper-case hex in 8-4-4-4-12 groups: 36 characters
    // plus the terminator.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
        digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9], digest[10],
        digest[11], digest[12], digest[13], digest[14], digest[15]);
    return *Platform::Uuid::fromString(text);
}

TranscriptSegmentation::Replacement TranscriptSegmentation::replacing(const SpeechTurn& turn, const QString& text,
    const std::vector<SpeechTurn>& turns, const std::set<Platform::Uuid>& excluded)
{
    const auto found = std::find_if(turns.begin(), turns.end(), [&](const SpeechTurn& t) { return t.id == turn.id; });
    const QString trimmed = text.trimmed();
    // When the turn is not in the list or the new text is blank, the inputs come back unchanged.
    if (found == turns.end() || trimmed.isEmpty()) {
        return { turns, excluded };
    }
    std::vector<SpeechTurn> newParts = split(turn.replacingText(trimmed));

    // The ids of every other turn in the list; a part whose derived id is among them, or among
    // earlier parts, gets a random id instead.
    std::set<Platform::Uuid> taken;
    for (const SpeechTurn& other : turns) {
        if (other.id != turn.id) {
            taken.insert(other.id);
        }
    }
    for (SpeechTurn& part : newParts) {
        if (taken.contains(part.id)) {
            part.id = Platform::Uuid::random();
        }
        taken.insert(part.id);
    }

    Replacement result { {}, excluded };
    result.turns.reserve(turns.size() + newParts.size());
    // The parts take the old turn's place, and every other turn keeps its order.
    result.turns.insert(result.turns.end(), turns.begin(), found);
    result.turns.insert(result.turns.end(), newParts.begin(), newParts.end());
    result.turns.insert(result.turns.end(), std::next(found), turns.end());

    // If the turn was excluded, every part is excluded; otherwise each part's id is removed from
    // the set, so no part starts out excluded.
    const bool wasExcluded = excluded.contains(turn.id);
    for (const SpeechTurn& part : newParts) {
        if (wasExcluded) {
            result.excluded.insert(part.id);
        } else {
            result.excluded.erase(part.id);
        }
    }
    return result;
}

} // namespace Corvale
