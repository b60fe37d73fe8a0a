/*
 * Assembles the chunker pipeline for one request: trims the text, folds line breaks, splits it
 * into sentences, and merges short neighbours while their token count stays under a threshold.
 * Segments still over the capacity are regrouped at clause marks, and the overrides are
 * readdressed to the final segments. buildChunks then runs over the segments in order, sharing one
 * word counter and one override progress. Token counts come from the custom lexicon first, then
 * word resolution, and a count stops as soon as it passes the capacity.
 */
#include "Murmuro/tts-text/KokoroChunker.h"

#include "Murmuro/tts-text/KokoroChunkerResolution.h"

#include <algorithm>
#include <set>

namespace Murmuro::KokoroChunker {

namespace {

// Caps the merge threshold, so with a capacity of 495 sentences are joined only while they stay at
// 242 tokens or fewer.
constexpr int mergeThresholdCeiling = 242;
// Tokens of the model window kept back from each chunk, besides the boundary tokens.
constexpr int reservedTokens = 12;

// The allowed tokens of the custom entry for `word`, else what resolution
// finds; empty when the word has none.
std::vector<std::string> countedTokens(const std::string& word, const std::string& normalized,
    const ResolutionContext& context, std::set<std::string>& missing)
{
    if (context.customLexicon != nullptr) {
        if (const auto entry = context.customLexicon->phonemes(word)) {
            // An entry whose phonemes are all disallowed counts as absent, and the word falls back
            // to resolution.
            std::vector<std::string> usable = filtered(*entry, context.allowed);
            if (!usable.empty()) {
                return usable;
            }
        }
    }
    // The missing set is filled here, but tokenCountForSegment never reads it.
    return resolvePhonemes(word, normalized, context.lexicon, context.caseSensitiveLexicon, context.allowed, missing,
        context.multilingualLanguage)
        .value_or(std::vector<std::string> {});
}

// An over-long segment regrouped from its clauses, each piece within the
// capacity where possible; none when a later clause alone is too long.
std::optional<std::vector<std::string>> regroupedClauses(const std::string& segment, const ResolutionContext& context)
{
    std::vector<std::string> pieces;
    std::string current;
    const auto finishCurrent = [&] {
        std::string piece = trimmed(current);
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
        }
    };
    for (const std::string& clause : splitByPunctuation(segment)) {
        const std::string part = trimmed(clause);
        if (part.empty()) {
            continue;
        }
        std::string candidate = current.empty() ? part : appendSegment(current, part);
        // Once the running piece would pass the capacity, it is closed and the clause starts a new
        // piece.
        if (tokenCountForSegment(candidate, context) > context.capacity && !current.empty()) {
            finishCurrent();
            current = part;
            // One clause too long on its own abandons the whole regrouping; pieces already found
            // are discarded.
            if (tokenCountForSegment(part, context) > context.capacity) {
                return std::nullopt;
            }
        } else {
            // A first clause over the budget is taken as it is.
            current = std::move(candidate);
        }
    }
    finishCurrent();
    return pieces;
}

std::vector<std::string> refinedSegments(const std::vector<std::string>& segments, const ResolutionContext& context)
{
    std::vector<std::string> refined;
    refined.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        if (tokenCountForSegment(segment, context) <= context.capacity) {
            refined.push_back(segment);
            continue;
        }
        // Pieces replace the segment in place, so segment order is kept.
        if (const auto pieces = regroupedClauses(segment, context)) {
            refined.insert(refined.end(), pieces->begin(), pieces->end());
        } else {
            logger().warning("segmentsByPeriodsSplit[" + std::to_string(i)
                + "]: no punctuation-based split within capacity; deferring to chunk builder");
            // The segment is kept whole, and buildChunks later breaks it at words.
            refined.push_back(segment);
        }
    }
    return refined;
}

} // namespace

const AppLogger& logger()
{
    static const AppLogger chunkerLogger("com.murmuro.tts", "KokoroChunker");
    return chunkerLogger;
}

int capacity(int targetTokens, bool hasLanguageToken)
{
    // Example: a window of 510 with a language token gives 510 - 3 - 12 = 495; a tiny window still
    // gives 1.
    const int boundaryTokens = hasLanguageToken ? 3 : 2;
    return std::max(1, targetTokens - boundaryTokens - reservedTokens);
}

std::string appendSegment(const std::string& base, const std::string& addition)
{
    const std::string part = trimmed(addition);
    if (part.empty()) {
        // An empty addition changes nothing, and an empty base takes the trimmed addition without
        // a leading space.
        return base;
    }
    if (base.empty()) {
        return part;
    }
    if (isNoPrespace(firstCharacter(part))) {
        return base + part;
    }
    return base + " " + part;
}

int tokenCountForSegment(const std::string& segment, const ResolutionContext& context)
{
    int total = 0;
    bool spacePending = false;
    std::set<std::string> missing;
    for (const AtomToken& atom : tokenizeAtoms(segment)) {
        if (atom.kind == AtomKind::punctuation) {
            // A punctuation mark costs one token only if it is an allowed phoneme, and it drops
            // the space token before the next word.
            if (context.allowed.contains(atom.text)) {
                total += 1;
                spacePending = false;
            }
        } else {
            const std::string normalized = normalize(atom.text);
            if (normalized.empty()) {
                continue;
            }
            const auto tokens = countedTokens(atom.text, normalized, context, missing);
            if (tokens.empty()) {
                continue;
            }
            // A word costs its tokens plus one space token when a word came before it with no
            // punctuation between; with "hi" as 2 tokens and "there" as 4, "hi there" counts 7,
            // but "hi, there" counts 2 + 1 + 4 = 7 when ',' is allowed.
            total += static_cast<int>(tokens.size()) + (spacePending ? 1 : 0);
            spacePending = true;
        }
        // Returning early saves resolving the rest once the capacity is passed, so callers may
        // compare the result only against the capacity.
        if (total > context.capacity) {
            return total;
        }
    }
    return total;
}

std::vector<std::string> mergeShortSentences(
    const std::vector<std::string>& sentences, const ResolutionContext& context)
{
    // A capacity above 242 still merges only up to 242 tokens, and a capacity of at least 1 keeps
    // the lower bound inert.
    const int threshold = std::clamp(context.capacity, 1, mergeThresholdCeiling);
    std::vector<std::string> merged;
    std::string buffer;
    bool didMerge = false;
    const auto flushBuffer = [&] {
        std::string piece = trimmed(buffer);
        if (!piece.empty()) {
            merged.push_back(std::move(piece));
        }
        buffer.clear();
    };
    for (const std::string& raw : sentences) {
        const std::string sentence = trimmed(raw);
        if (sentence.empty()) {
            continue;
        }
        const int count = tokenCountForSegment(sentence, context);
        // A sentence over the threshold is never merged; the buffer before it is flushed first to
        // keep text order.
        if (count > threshold) {
            flushBuffer();
            merged.push_back(sentence);
        } else if (buffer.empty()) {
            buffer = sentence;
        } else {
            std::string joined = appendSegment(buffer, sentence);
            // When the joined text no longer fits, the buffer is emitted and this sentence starts
            // a new one.
            if (tokenCountForSegment(joined, context) > threshold) {
                flushBuffer();
                buffer = sentence;
            } else {
                buffer = std::move(joined);
                didMerge = true;
            }
        }
    }
    flushBuffer();
    if (didMerge) {
        logger().debug("Merged short sentences into " + std::to_string(merged.size())
            + " segments (threshold=" + std::to_string(threshold) + " tokens)");
    }
    return merged;
}

std::vector<TextChunk> chunk(const std::string& text, const PhonemeLexicon& wordToPhonemes,
    const PhonemeLexicon& caseSensitiveLexicon, const TtsCustomLexicon* customLexicon, int targetTokens,
    bool hasLanguageToken, const PhonemeSet& allowedPhonemes, const std::vector<TtsPhoneticOverride>& phoneticOverrides,
    std::optional<MultilingualG2PLanguage> multilingualLanguage)
{
    const std::string content = trimmed(text);
    if (content.empty()) {
        return {};
    }
    const ResolutionContext context { wordToPhonemes, caseSensitiveLexicon, customLexicon, allowedPhonemes,
        capacity(targetTokens, hasLanguageToken), multilingualLanguage };

    std::vector<std::string> sentences;
    // Newlines are collapsed before splitting, so a line break inside a sentence does not end it.
    for (const std::string& sentence : splitIntoSentences(collapseNewlines(content))) {
        std::string clean = trimmed(sentence);
        if (!clean.empty()) {
            sentences.push_back(std::move(clean));
        }
    }
    const std::vector<std::string> segments = refinedSegments(mergeShortSentences(sentences, context), context);

    // Merged segments may join two words of the text into one, so the
    // overrides are counted on the segments, as the builder reads them.
    std::vector<TtsPhoneticOverride> overrides = readdressOverrides(phoneticOverrides, content, segments);
    // Stable, so overrides for the same word index keep the order the caller gave.
    std::stable_sort(overrides.begin(), overrides.end(),
        [](const TtsPhoneticOverride& a, const TtsPhoneticOverride& b) { return a.wordIndex < b.wordIndex; });
    std::int64_t wordIndex = 0;
    OverrideProgress progress;
    std::vector<TextChunk> chunks;
    for (const std::string& segment : segments) {
        std::vector<TextChunk> built = buildChunks(segment, context, wordIndex, overrides, progress);
        chunks.insert(chunks.end(), std::make_move_iterator(built.begin()), std::make_move_iterator(built.end()));
    }
    // Every override from overrideIndex on was never reached by buildChunks, and their words are
    // logged together.
    if (progress.overrideIndex < overrides.size()) {
        std::string words;
        for (std::size_t i = progress.overrideIndex; i < overrides.size(); ++i) {
            words += (words.empty() ? "" : ", ") + overrides[i].word;
        }
        logger().warning("Unused phonetic overrides for words: " + words);
    }
    return chunks;
}

} // namespace Murmuro::KokoroChunker
