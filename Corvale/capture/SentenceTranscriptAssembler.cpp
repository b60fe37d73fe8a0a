/*
 * Merges final recogniser updates into paragraph-sized updates. join() folds a new update into the
 * pending one when the gap is small, or flushes the pending one first. cutParagraphs() then emits
 * prefixes at sentence ends for as long as paragraphCut finds one. A leftover with no usable end
 * that is still too long is split down to its last part. consumePrefix() does all the emitting: it
 * gives each part a time in proportion to its UTF-16 offsets and leaves the rest pending with the
 * remaining time.
 */
#include "Corvale/capture/SentenceTranscriptAssembler.h"

#include "Corvale/capture/TranscriptSegmentation.h"

#include <algorithm>

namespace Corvale {

namespace {

// Updates further apart than this belong to different stretches of speech.
constexpr std::int64_t maximumMergeGapMilliseconds = 1500;

// The time offset of UTF-16 offset `x` in a text of `length` units spoken
// over `duration` ms: x·duration / length rounded toward zero, without
// overflowing the product.
std::int64_t timeAt(std::int64_t x, std::int64_t duration, std::int64_t length)
{
    // Splitting duration into quotient and remainder keeps each product small. With duration 7000,
    // length 3 and x 2 this gives 2·2333 + (2·1)/3 = 4666, which is 14000/3 rounded down. length
    // is never zero, because pending text is non-empty.
    return x * (duration / length) + (x * (duration % length)) / length;
}

// The last sentence end whose prefix has at most the preferred paragraph
// words; when even the first end with the minimum has more, that end.
std::optional<std::int64_t> paragraphCut(const QString& text)
{
    std::optional<std::int64_t> candidate;
    // With ends at 20, 40, 60 and 70 words, 20 is below the minimum and skipped, 40 and then 60
    // become the candidate, and 70 stops the loop without replacing it, so the cut falls after 60
    // words.
    for (const std::int64_t end : TranscriptSegmentation::completeSentenceEnds(text)) {
        const std::int64_t words = TranscriptSegmentation::wordCount(text.left(end));
        if (words < TranscriptSegmentation::minimumParagraphWords) {
            continue;
        }
        // When the first end that reaches the minimum is already past the preferred count, it is
        // still taken, because candidate is empty at that point.
        if (!candidate || words <= TranscriptSegmentation::preferredParagraphWords) {
            candidate = end;
        }
        if (words >= TranscriptSegmentation::preferredParagraphWords) {
            break;
        }
    }
    return candidate;
}

void appendAll(std::vector<TranscriptUpdate>& to, const std::vector<TranscriptUpdate>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

std::vector<TranscriptUpdate> SentenceTranscriptAssembler::append(const TranscriptUpdate& update)
{
    // Provisional updates never enter pending.
    if (!update.isFinal) {
        return {};
    }
    const QString text = update.text.trimmed();
    if (text.isEmpty()) {
        return {};
    }
    std::vector<TranscriptUpdate> emitted;
    join(update, text, emitted);
    cutParagraphs(emitted);
    if (pending && TranscriptSegmentation::needsSplitting(pending->text)) {
        // No sentence end to cut at: keep only the last part for more text.
        const std::vector<TranscriptSegmentation::Part> parts = TranscriptSegmentation::parts(pending->text);
        // Everything before the last part is emitted; with three parts, the cut falls at the end
        // of the second.
        if (parts.size() >= 2) {
            appendAll(emitted, consumePrefix(parts[parts.size() - 2].endUTF16));
        }
    }
    return emitted;
}

std::vector<TranscriptUpdate> SentenceTranscriptAssembler::finish()
{
    if (!pending) {
        return {};
    }
    return consumePrefix(pending->text.size());
}

void SentenceTranscriptAssembler::join(
    const TranscriptUpdate& update, const QString& text, std::vector<TranscriptUpdate>& emitted)
{
    // Starts from the new update alone; its duration is set below.
    TranscriptUpdate joined { update.startMilliseconds, 0, text, true };
    if (pending) {
        const std::int64_t gap
            = update.startMilliseconds - (pending->startMilliseconds + pending->durationMilliseconds);
        // A negative gap (an overlap or out-of-order update) or one over 1.5 s does not merge: the
        // pending text is flushed whole and the new text starts on its own.
        if (gap >= 0 && gap <= maximumMergeGapMilliseconds) {
            joined.startMilliseconds = pending->startMilliseconds;
            joined.text = pending->text + QLatin1Char(' ') + text;
        } else {
            appendAll(emitted, consumePrefix(pending->text.size()));
        }
    }
    const std::int64_t end = update.startMilliseconds + update.durationMilliseconds;
    // The duration runs from the joined start to the new update's end and is at least 1 ms;
    // pending at 0–2000 ms joined with 2500–4000 ms becomes 0–4000 ms.
    joined.durationMilliseconds = std::max<std::int64_t>(1, end - joined.startMilliseconds);
    pending = joined;
}

void SentenceTranscriptAssembler::cutParagraphs(std::vector<TranscriptUpdate>& emitted)
{
    // Loops because one long text may hold several paragraphs; each consumePrefix shortens or
    // clears pending.
    while (pending) {
        const std::optional<std::int64_t> cut = paragraphCut(pending->text);
        if (!cut) {
            return;
        }
        appendAll(emitted, consumePrefix(*cut));
    }
}

std::vector<TranscriptUpdate> SentenceTranscriptAssembler::consumePrefix(std::int64_t offset)
{
    if (!pending) {
        return {};
    }
    // Copied because pending is replaced below while its text and times are still needed.
    const TranscriptUpdate whole = *pending;
    const std::int64_t duration = whole.durationMilliseconds;
    const std::int64_t length = whole.text.size();
    std::vector<TranscriptUpdate> emitted;
    for (const TranscriptSegmentation::Part& part : TranscriptSegmentation::parts(whole.text.left(offset))) {
        const QString text = part.text.trimmed();
        if (text.isEmpty()) {
            continue;
        }
        // Times are scaled against the whole pending text: in a 90-unit text spoken over 9000 ms,
        // offsets 30 and 60 map to 3000 ms and 6000 ms.
        const std::int64_t start = timeAt(part.startUTF16, duration, length);
        emitted.push_back(TranscriptUpdate {
            whole.startMilliseconds + start, timeAt(part.endUTF16, duration, length) - start, text, true });
    }
    // A rest that is only whitespace leaves nothing pending.
    const QString rest = whole.text.mid(offset).trimmed();
    if (rest.isEmpty()) {
        pending.reset();
    } else {
        const std::int64_t cutTime = timeAt(offset, duration, length);
        // The rest starts at the cut's time and keeps the remaining duration.
        pending = TranscriptUpdate { whole.startMilliseconds + cutTime, duration - cutTime, rest, true };
    }
    return emitted;
}

} // namespace Corvale
