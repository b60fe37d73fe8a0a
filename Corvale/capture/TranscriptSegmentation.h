#pragma once

#include "Corvale/model/SpeechTurn.h"

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace Corvale {

// Size rules of one speech turn and the text operations built on them. All
// offsets count UTF-16 units of the QString (a scalar outside the BMP counts
// 2). Every function is pure and may run on any thread.
class TranscriptSegmentation {
public:
    TranscriptSegmentation() = delete;

    static constexpr std::int64_t maximumWords = 120;
    static constexpr std::int64_t maximumScalars = 800;
    static constexpr std::int64_t maximumBytes = 1200;
    // A turn with fewer whitespace words may take the next turn into its
    // paragraph.
    static constexpr std::int64_t minimumParagraphWords = 30;
    // Most pattern words in a joined paragraph.
    static constexpr std::int64_t preferredParagraphWords = 65;

    // A half-open UTF-16 range of a text with its exact substring,
    // whitespace included.
    struct Part {
        QString text;
        std::int64_t startUTF16 = 0;
        std::int64_t endUTF16 = 0;

        bool operator==(const Part&) const = default;
    };

    // The result of applying a correction to one turn of a list.
    struct Replacement {
        std::vector<SpeechTurn> turns;
        std::set<Platform::Uuid> excluded;
    };

    // Pattern words: runs of letters and digits, joined by an apostrophe or a
    // hyphen. A run of CJK characters without spaces is one word.
    static std::int64_t wordCount(const QString& text);

    // True when the text is over any of the three turn limits.
    static bool needsSplitting(const QString& text);

    // UTF-16 offsets just after each complete sentence end (closing quotes
    // and brackets included).
    static std::set<std::int64_t> completeSentenceEnds(const QString& text);

    // The text cut into consecutive parts within the turn limits, preferring
    // sentence ends, then whitespace, then a hard cut. The parts cover the
    // text without gaps; an empty text has none.
    static std::vector<Part> parts(const QString& text);

    // The turn itself when it fits in one part; otherwise its child turns in
    // part order, each with a split source and a share of the duration. The
    // first child keeps the parent's id; the others get ids derived from it.
    static std::vector<SpeechTurn> split(const SpeechTurn& turn);

    // Applies a user's correction of `turn` to the list: the turn is replaced
    // by the split of its corrected text, ids stay unique across the list, and
    // the new ids follow the old turn's exclusion. An unknown turn or a text
    // of only whitespace changes nothing.
    static Replacement replacing(const SpeechTurn& turn, const QString& text, const std::vector<SpeechTurn>& turns,
        const std::set<Platform::Uuid>& excluded);

private:
    // Deterministic: the same parent and index always give the same id, so a
    // re-split reproduces the ids of earlier children.
    static Platform::Uuid childID(const Platform::Uuid& turnID, std::int64_t index);
};

} // namespace Corvale
