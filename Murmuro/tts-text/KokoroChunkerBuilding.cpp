/*
 * Turns one text segment into chunks of phoneme tokens that each fit a capacity. buildChunks cuts
 * the segment into atoms and drops punctuation the voice cannot say. For each word it tries, in
 * order, a phonetic override addressed to its running word index, a custom lexicon entry, then
 * resolvePhonemes. ChunkBuilder packs the results and starts a new chunk when the next mark or
 * word would overflow. The caller's wordIndex and OverrideProgress carry over between calls, so
 * segments must come in text order for overrides to line up.
 */
#include "Murmuro/tts-text/KokoroChunker.h"

#include "Murmuro/tts-text/KokoroChunkerResolution.h"

#include <set>

namespace Murmuro::KokoroChunker {

namespace {

const std::string spaceToken = " ";
// At most this many disallowed tokens are quoted in one custom-lexicon warning.
constexpr std::size_t invalidSampleLimit = 12;

// The chunk under construction and the finished ones of one segment.
class ChunkBuilder {
public:
    // `capacity` bounds the phoneme tokens of a chunk, including the space tokens put between
    // words.
    explicit ChunkBuilder(int capacity)
        : capacity_(capacity)
    {
    }

    void addMark(const std::string& mark)
    {
        // The emptiness check lets a mark or word longer than the capacity still go into a chunk
        // of its own.
        if (count_ + 1 > capacity_ && !phonemes_.empty()) {
            flush();
        }
        phonemes_.push_back(mark);
        count_ += 1;
        atoms_.push_back(mark);
        // A word right after a mark gets no space token before it.
        spacePending_ = false;
    }

    void addWord(const std::string& word, const std::vector<std::string>& tokens)
    {
        const int k = static_cast<int>(tokens.size());
        // Example: capacity 5, 3 tokens held, a 2-token word with a space pending needs 3+2+1 = 6
        // > 5, so the chunk is flushed first. flush clears spacePending_, so the new chunk starts
        // without a space.
        if (count_ + k + (spacePending_ ? 1 : 0) > capacity_ && !phonemes_.empty()) {
            flush();
        }
        // The space sits between this word and the one before it, so it is added only now and
        // never opens a chunk.
        if (spacePending_) {
            phonemes_.push_back(spaceToken);
            count_ += 1;
        }
        phonemes_.insert(phonemes_.end(), tokens.begin(), tokens.end());
        count_ += k;
        // words_ holds only spoken words. atoms_ also holds marks and covered words, and it is the
        // source of the chunk's shown text.
        words_.push_back(word);
        atoms_.push_back(word);
        spacePending_ = true;
    }

    // A word whose sound the pronunciation of the word before already holds:
    // shown, not spoken again.
    void addCoveredWord(const std::string& word) { atoms_.push_back(word); }

    // Does nothing on an empty chunk, so the closing call in buildChunks is harmless.
    void flush()
    {
        if (phonemes_.empty()) {
            return;
        }
        if (phonemes_.back() == spaceToken) {
            phonemes_.pop_back();
            count_ -= 1;
        }
        // The chunk is built before the clears below, because text() reads atoms_.
        chunks_.push_back({ words_, atoms_, phonemes_, 0, 0, text() });
        words_.clear();
        atoms_.clear();
        phonemes_.clear();
        count_ = 0;
        spacePending_ = false;
    }

    // Moves the chunks out, so call it once, after the last flush.
    std::vector<TextChunk> take() { return std::move(chunks_); }

private:
    // Trimmed atoms are joined with single spaces, except that an atom starting with a no-prespace
    // character attaches directly: "Hello", ",", "world" gives "Hello, world".
    std::string text() const
    {
        std::string joined;
        for (const std::string& atom : atoms_) {
            const std::string piece = trimmed(atom);
            if (piece.empty()) {
                continue;
            }
            if (joined.empty()) {
                joined = piece;
            } else if (isNoPrespace(firstCharacter(piece))) {
                joined += piece;
            } else {
                joined += " " + piece;
            }
        }
        return trimmed(joined);
    }

    int capacity_;
    std::vector<std::string> phonemes_;
    // Always equals phonemes_.size(): each push, insert and pop adjusts it by the same amount.
    int count_ = 0;
    std::vector<std::string> words_;
    std::vector<std::string> atoms_;
    bool spacePending_ = false;
    std::vector<TextChunk> chunks_;
};

// The usable tokens of the override addressed to `wordIndex`, passing over
// stale ones; empty when there is none or it has no usable token.
std::vector<std::string> overrideTokens(std::int64_t wordIndex, const std::vector<TtsPhoneticOverride>& overrides,
    OverrideProgress& progress, const PhonemeSet& allowed)
{
    // progress.overrideIndex only moves forward, so overrides must be sorted by wordIndex. One
    // addressed to a later word stops the scan and waits for that word.
    while (progress.overrideIndex < overrides.size()) {
        const TtsPhoneticOverride& candidate = overrides[progress.overrideIndex];
        if (candidate.wordIndex > wordIndex) {
            break;
        }
        // Every override examined is consumed, even one that yields no tokens, so it is never
        // retried.
        ++progress.overrideIndex;
        if (candidate.wordIndex < wordIndex) {
            logger().warning("Skipping stale phonetic override for word: " + candidate.word + " (index "
                + std::to_string(candidate.wordIndex) + ")");
            continue;
        }
        std::vector<std::string> tokens = resolveOverride(candidate, allowed);
        if (tokens.empty()) {
            logger().warning("Phonetic override for word index " + std::to_string(candidate.wordIndex)
                + " (word: " + candidate.word + ") produced no valid tokens; falling back to lexicon");
        } else {
            // The override speaks for wordCount words. Example: index 4 with count 2 sets
            // coveredEnd to 6, so word 5 is shown but not spoken.
            progress.coveredEnd = candidate.wordIndex + candidate.wordCount;
        }
        return tokens;
    }
    return {};
}

// The allowed tokens of the custom entry for `word`; an entry without any is
// reported once per word and segment.
std::vector<std::string> customTokens(
    const std::string& word, const ResolutionContext& context, std::set<std::string>& warned)
{
    if (context.customLexicon == nullptr) {
        return {};
    }
    const auto entry = context.customLexicon->phonemes(word);
    if (!entry) {
        return {};
    }
    std::vector<std::string> usable = filtered(*entry, context.allowed);
    // insert(...).second is true only the first time, so each word warns once per buildChunks
    // call.
    if (usable.empty() && warned.insert(word).second) {
        std::string sample;
        std::size_t sampled = 0;
        for (const std::string& token : *entry) {
            if (!context.allowed.contains(token) && sampled < invalidSampleLimit) {
                sample += (sampled++ == 0 ? "" : " ") + token;
            }
        }
        // The sample is empty when the entry holds no disallowed token to quote, for example an
        // empty entry.
        if (!sample.empty()) {
            logger().warning("Custom lexicon entry for '" + word
                + "' has no tokens in Kokoro vocabulary (first invalid: " + sample
                + "). Ensure your custom phonemes match the Kokoro vocabulary.");
        } else {
            logger().warning("Custom lexicon entry for '" + word + "' produced no usable phoneme tokens.");
        }
    }
    return usable;
}

// All missing words go into one warning, comma-separated in set order.
void reportMissing(const std::set<std::string>& missing)
{
    if (missing.empty()) {
        return;
    }
    // UTF-8 byte order is the order of the scalar values.
    std::string list;
    for (const std::string& word : missing) {
        list += (list.empty() ? "" : ", ") + word;
    }
    logger().warning("Missing phoneme entries for: " + list);
}

} // namespace

std::vector<TextChunk> buildChunks(const std::string& segment, const ResolutionContext& context,
    std::int64_t& wordIndex, const std::vector<TtsPhoneticOverride>& overrides, OverrideProgress& progress)
{
    const std::vector<AtomToken> atoms = tokenizeAtoms(segment);
    // An empty or whitespace-only segment changes neither wordIndex nor progress.
    if (atoms.empty()) {
        return {};
    }
    ChunkBuilder builder(context.capacity);
    std::set<std::string> missing;
    std::set<std::string> warned;
    for (const AtomToken& atom : atoms) {
        // Punctuation never advances wordIndex, so override indices count words only.
        if (atom.kind == AtomKind::punctuation) {
            if (context.allowed.contains(atom.text)) {
                builder.addMark(atom.text);
            }
            continue;
        }
        const std::string normalized = normalize(atom.text);
        // A word with no letter, digit or apostrophe, such as an emoji, still takes a word index
        // but is neither spoken nor shown.
        if (normalized.empty()) {
            ++wordIndex;
            continue;
        }
        // Covering is checked before any override lookup, so overrides addressed to covered words
        // stay queued until a later scan drops them as stale.
        if (wordIndex < progress.coveredEnd) {
            builder.addCoveredWord(atom.text);
            ++wordIndex;
            continue;
        }
        std::vector<std::string> tokens = overrideTokens(wordIndex, overrides, progress, context.allowed);
        if (tokens.empty()) {
            tokens = customTokens(atom.text, context, warned);
        }
        if (tokens.empty()) {
            tokens = resolvePhonemes(atom.text, normalized, context.lexicon, context.caseSensitiveLexicon,
                context.allowed, missing, context.multilingualLanguage)
                         .value_or(std::vector<std::string> {});
        }
        // A word that no source can pronounce is dropped from both the spoken and the shown text;
        // resolvePhonemes has recorded it as missing.
        if (!tokens.empty()) {
            builder.addWord(atom.text, tokens);
        }
        ++wordIndex;
    }
    builder.flush();
    reportMissing(missing);
    return builder.take();
}

} // namespace Murmuro::KokoroChunker
