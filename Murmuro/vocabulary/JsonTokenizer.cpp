/*
 * Reads a tokenizer.json description into a normalizer chain, an optional Metaspace pre-tokenizer,
 * a piece table and, for BPE, merge ranks, and then encodes text with them. encode cuts the text
 * at added tokens, longest match first. It runs each section in between through every normalizer
 * in order, splits the section into words at the metaspace mark, and hands each word to the
 * Unigram Viterbi search or the BPE merge loop. Text that no piece covers goes to encodeUnknown,
 * which prefers byte-fallback pieces and otherwise emits the unknown id, or nothing when there is
 * no unknown id. The constructor fills all the state; encoding only reads it.
 */
#include "Murmuro/vocabulary/JsonTokenizer.h"

#include "Platform/text/NfcNormalized.h"
#include "Platform/text/UnicodeScalars.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <queue>

namespace Murmuro {

namespace {

namespace json = Platform::json;

// The Unigram model of the library that writes these files scores a
// character no piece covers this far below the lowest piece, so that any
// real segmentation wins.
constexpr double unknownPenalty = 10.0;

// Byte length of a UTF-8 sequence from its lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
// and 11110xxx is 4. A continuation or invalid lead byte counts as 1, so a scan always moves
// forward, even through malformed text.
std::size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if ((lead >> 5) == 0x6) {
        return 2;
    }
    if ((lead >> 4) == 0xE) {
        return 3;
    }
    return (lead >> 3) == 0x1E ? 4 : 1;
}

// The UTF-8 characters of valid text, as byte lengths.
std::vector<std::size_t> characterLengths(const std::string& text)
{
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < text.size();) {
        // The min keeps a sequence cut off at the end inside the string: a 3-byte lead byte with
        // only 2 bytes left gets length 2.
        const std::size_t length = std::min(utf8Length(static_cast<unsigned char>(text[at])), text.size() - at);
        lengths.push_back(length);
        at += length;
    }
    return lengths;
}

// Replaces every match from left to right. An empty pattern would match everywhere, so the text
// comes back unchanged; "a b c" with " " and "_" gives "a_b_c".
std::string replacedAll(std::string text, const std::string& pattern, const std::string& content)
{
    if (pattern.empty()) {
        return text;
    }
    std::string result;
    std::size_t from = 0;
    // Each search resumes after the previous match, so matches never overlap: "aaa" with pattern
    // "aa" is replaced once and keeps the last "a".
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
        result.append(text, from, at - from);
        result += content;
        from = at + pattern.size();
    }
    result.append(text, from);
    return result;
}

// Works on Unicode scalars rather than bytes, so multi-byte white space is removed whole; `left`
// and `right` choose which ends are stripped.
std::string stripped(const std::string& text, bool left, bool right)
{
    const std::u32string scalars = Platform::text::unicodeScalars(text);
    std::size_t begin = 0;
    std::size_t end = scalars.size();
    while (left && begin < end && Platform::text::isWhiteSpace(scalars[begin])) {
        ++begin;
    }
    while (right && end > begin && Platform::text::isWhiteSpace(scalars[end - 1])) {
        --end;
    }
    std::string result;
    for (std::size_t index = begin; index < end; ++index) {
        Platform::text::appendUtf8(result, scalars[index]);
    }
    return result;
}

// Every component names its kind in a "type" string; a component that is not an object is refused
// as Unsupported rather than read.
std::string typeOf(const json::Json& component)
{
    if (!component.is_object()) {
        throw JsonTokenizer::Unsupported("a component is not an object");
    }
    return json::require<std::string>(component, "type");
}

// The name a byte-fallback piece has in the vocabulary, written with two upper-case hex digits:
// byte 10 gives "<0x0A>". The buffer fits those six characters and the terminator.
std::string byteToken(unsigned char byte)
{
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", byte);
    return name;
}

} // namespace

// One step of the normalizer chain. Which fields matter depends on `kind`: `pattern` and `content`
// for replace, `content` for prepend, and `left` and `right` for strip.
struct JsonTokenizer::Normalizer {
    enum class Kind { prepend, replace, nfc, nfkc, lowercase, strip };
    Kind kind = Kind::nfc;
    std::string pattern;
    std::string content;
    bool left = false;
    bool right = false;

    std::string apply(const std::string& text) const
    {
        switch (kind) {
        case Kind::prepend:
            // Empty text stays empty, so a section of nothing never turns into the prefix alone.
            return text.empty() ? text : content + text;
        case Kind::replace:
            return replacedAll(text, pattern, content);
        case Kind::nfc:
            return Platform::text::nfcNormalized(text);
        case Kind::nfkc:
            return Platform::text::nfkcNormalized(text);
        case Kind::lowercase:
            return Platform::text::lowercased(text);
        case Kind::strip:
            return stripped(text, left, right);
        }
        return text;
    }
};

namespace {

// Declared here so the constructor can call it before its definition further down.
void appendNormalizers(const json::Json& component, std::vector<std::unique_ptr<JsonTokenizer::Normalizer>>& into);

} // namespace

// A missing normalizer or pre-tokenizer leaves the text unchanged at that stage. The model is
// required, and every component it reads must be supported or construction throws.
JsonTokenizer::JsonTokenizer(const json::Json& description)
{
    if (!description.is_object()) {
        throw Unsupported("tokenizer.json is not an object");
    }
    if (const json::Json* normalizer = json::optionalMember(description, "normalizer")) {
        appendNormalizers(*normalizer, normalizers_);
    }
    if (const json::Json* preTokenizer = json::optionalMember(description, "pre_tokenizer")) {
        if (typeOf(*preTokenizer) != "Metaspace") {
            throw Unsupported("unsupported pre-tokenizer " + typeOf(*preTokenizer));
        }
        Metaspace metaspace;
        // Each Metaspace setting keeps the default from the Metaspace struct when its key is
        // absent.
        metaspace.replacement
            = json::optional<std::string>(*preTokenizer, "replacement").value_or(metaspace.replacement);
        // The boolean add_prefix_space maps true to "always" and false to "never"; a
        // prepend_scheme read just below overrides it when both are present.
        if (const auto addPrefix = json::optional<bool>(*preTokenizer, "add_prefix_space")) {
            metaspace.prependScheme = *addPrefix ? "always" : "never";
        }
        metaspace.prependScheme
            = json::optional<std::string>(*preTokenizer, "prepend_scheme").value_or(metaspace.prependScheme);
        if (metaspace.prependScheme != "always" && metaspace.prependScheme != "first"
            && metaspace.prependScheme != "never") {
            throw Unsupported("unsupported prepend scheme " + metaspace.prependScheme);
        }
        metaspace.split = json::optional<bool>(*preTokenizer, "split").value_or(true);
        metaspace_ = metaspace;
    }
    readModel(json::requireObject(description, "model"));
    readAddedTokens(description);
}

JsonTokenizer::~JsonTokenizer() = default;

namespace {

void appendNormalizers(const json::Json& component, std::vector<std::unique_ptr<JsonTokenizer::Normalizer>>& into)
{
    using Kind = JsonTokenizer::Normalizer::Kind;
    // A Sequence is flattened recursively, so nested sequences end up as one flat list that is
    // applied step by step in file order.
    const std::string type = typeOf(component);
    if (type == "Sequence") {
        for (const json::Json& inner : json::requireArray(component, "normalizers")) {
            appendNormalizers(inner, into);
        }
        return;
    }
    auto normalizer = std::make_unique<JsonTokenizer::Normalizer>();
    if (type == "Prepend") {
        normalizer->kind = Kind::prepend;
        normalizer->content = json::require<std::string>(component, "prepend");
    } else if (type == "Replace") {
        const json::Json& pattern = json::requireObject(component, "pattern");
        // Any pattern without a "String" member, such as a regex one, is refused.
        if (!pattern.contains("String")) {
            throw JsonTokenizer::Unsupported("Replace supports string patterns only");
        }
        normalizer->kind = Kind::replace;
        normalizer->pattern = json::require<std::string>(pattern, "String");
        normalizer->content = json::require<std::string>(component, "content");
    } else if (type == "NFC") {
        normalizer->kind = Kind::nfc;
    } else if (type == "NFKC" || type == "Precompiled") {
        // A SentencePiece charsmap is NFKC with a few extra folds.
        normalizer->kind = Kind::nfkc;
    } else if (type == "Lowercase") {
        normalizer->kind = Kind::lowercase;
    } else if (type == "Strip") {
        normalizer->kind = Kind::strip;
        // Both sides are stripped when their flags are absent.
        normalizer->left = json::optional<bool>(component, "strip_left").value_or(true);
        normalizer->right = json::optional<bool>(component, "strip_right").value_or(true);
    } else {
        throw JsonTokenizer::Unsupported("unsupported normalizer " + type);
    }
    into.push_back(std::move(normalizer));
}

} // namespace

// Contents that are empty are skipped, because an empty token would match at every position and
// encode would never advance past it.
void JsonTokenizer::readAddedTokens(const json::Json& description)
{
    // The stable sort below keeps file order among tokens of equal length.
    if (const json::Json* added = json::optionalArray(description, "added_tokens")) {
        for (const json::Json& token : *added) {
            const std::string content = json::require<std::string>(token, "content");
            if (!content.empty()) {
                addedTokens_.emplace_back(content, json::require<int>(token, "id"));
            }
        }
    }
    // Longest first, so "<unk>" wins over a shorter token that starts it.
    std::stable_sort(addedTokens_.begin(), addedTokens_.end(),
        [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

// byte_fallback is read for both model kinds; `isBpe_`, which only readBpe sets, decides which
// encoder encodeWord calls.
void JsonTokenizer::readModel(const json::Json& model)
{
    const std::string type = typeOf(model);
    byteFallback_ = json::optional<bool>(model, "byte_fallback").value_or(false);
    if (type == "Unigram") {
        readUnigram(model);
    } else if (type == "BPE") {
        readBpe(model);
    } else {
        throw Unsupported("unsupported model " + type);
    }
}

void JsonTokenizer::readUnigram(const json::Json& model)
{
    const json::Json& vocab = json::requireArray(model, "vocab");
    // Starts at the largest double so the first score replaces it; the minimum is used only when
    // the vocabulary has entries.
    double minScore = std::numeric_limits<double>::max();
    for (std::size_t id = 0; id < vocab.size(); ++id) {
        const json::Json& entry = vocab[id];
        if (!entry.is_array() || entry.size() != 2) {
            throw Unsupported("a Unigram vocabulary entry is not a [piece, score] pair");
        }
        const std::string piece = json::decode<std::string>(entry[0], "vocab");
        const double score = json::decode<double>(entry[1], "vocab");
        // The id is the entry's position in the list, and try_emplace keeps the first id of a
        // piece listed twice. `longestPiece_` bounds how far the Viterbi search looks ahead from a
        // position.
        pieces_.try_emplace(piece, Piece { static_cast<int>(id), score });
        longestPiece_ = std::max(longestPiece_, piece.size());
        minScore = std::min(minScore, score);
    }
    unkId_ = json::optional<int>(model, "unk_id");
    // An unk_id has to index an entry of this vocabulary; a value outside 0 to size minus 1 is
    // refused.
    if (unkId_ && (*unkId_ < 0 || static_cast<std::size_t>(*unkId_) >= vocab.size())) {
        throw Unsupported("unk_id outside the vocabulary");
    }
    // The unknown score sits unknownPenalty below the lowest piece: a lowest score of -12.5 gives
    // -22.5, and an empty vocabulary gives -10.
    unkScore_ = (vocab.empty() ? 0.0 : minScore) - unknownPenalty;
    fuseUnk_ = true;
}

void JsonTokenizer::readBpe(const json::Json& model)
{
    // Marks the model for encodeWord; the Unigram reader never sets it.
    isBpe_ = true;
    // A subword prefix or suffix changes which strings are pieces, so any non-empty one is
    // refused; an empty string counts the same as none.
    for (const char* key : { "continuing_subword_prefix", "end_of_word_suffix" }) {
        if (const auto affix = json::optional<std::string>(model, key); affix && !affix->empty()) {
            throw Unsupported(std::string("unsupported BPE ") + key);
        }
    }
    // Dropout skips merges at random, so only an absent or zero dropout gives repeatable ids.
    if (const auto dropout = json::optional<double>(model, "dropout"); dropout && *dropout != 0.0) {
        throw Unsupported("unsupported BPE dropout");
    }
    for (const auto& [piece, id] : json::requireObject(model, "vocab").items()) {
        // BPE pieces have no scores; only the ids from the vocabulary object matter.
        pieces_.try_emplace(piece, Piece { json::decode<int>(id, "vocab"), 0.0 });
    }
    // An unk_token missing from the vocabulary leaves `unkId_` empty, and unknown text then yields
    // no id unless byte fallback covers it.
    if (const auto unk = json::optional<std::string>(model, "unk_token")) {
        const auto found = pieces_.find(*unk);
        if (found != pieces_.end()) {
            unkId_ = found->second.id;
        }
    }
    fuseUnk_ = json::optional<bool>(model, "fuse_unk").value_or(false);
    const json::Json& merges = json::requireArray(model, "merges");
    // A merge's rank is its position in the list, and lower ranks merge first. The string form
    // splits at the first space, so "a b" gives ("a", "b"); the two-element array form is also
    // accepted.
    for (std::size_t rank = 0; rank < merges.size(); ++rank) {
        std::pair<std::string, std::string> pair;
        if (merges[rank].is_string()) {
            const std::string text = merges[rank].get<std::string>();
            const std::size_t space = text.find(' ');
            if (space == std::string::npos) {
                throw Unsupported("a BPE merge is not two pieces");
            }
            pair = { text.substr(0, space), text.substr(space + 1) };
        } else if (merges[rank].is_array() && merges[rank].size() == 2) {
            pair = { json::decode<std::string>(merges[rank][0], "merges"),
                json::decode<std::string>(merges[rank][1], "merges") };
        } else {
            throw Unsupported("a BPE merge is not two pieces");
        }
        // try_emplace keeps the lowest rank of a pair listed twice.
        mergeRanks_.try_emplace(std::move(pair), rank);
    }
}

// Checks every byte position for an added token. Text before a match is encoded as a section, the
// token's id is pushed as it is, and the scan resumes after the token. Only a section starting at
// offset 0 counts as `first` for the "first" prepend scheme: "hi<unk>yo" gives section "hi"
// (first), the token's id, then section "yo" (not first).
std::vector<int> JsonTokenizer::encode(const std::string& text) const
{
    std::vector<int> ids;
    std::size_t from = 0;
    std::string section;
    for (std::size_t at = 0; at < text.size();) {
        const auto added = std::find_if(addedTokens_.begin(), addedTokens_.end(),
            [&](const auto& token) { return text.compare(at, token.first.size(), token.first) == 0; });
        if (added == addedTokens_.end()) {
            ++at;
            continue;
        }
        encodeSection(text.substr(from, at - from), from == 0, ids);
        ids.push_back(added->second);
        at += added->first.size();
        from = at;
    }
    encodeSection(text.substr(from), from == 0, ids);
    return ids;
}

// Each normalizer runs on the output of the one before it. An empty section returns before
// normalizing, so it never gets a prefix or any ids.
void JsonTokenizer::encodeSection(const std::string& section, bool first, std::vector<int>& ids) const
{
    if (section.empty()) {
        return;
    }
    std::string normalized = section;
    for (const auto& normalizer : normalizers_) {
        normalized = normalizer->apply(normalized);
    }
    for (const std::string& word : preTokenized(std::move(normalized), first)) {
        encodeWord(word, ids);
    }
}

// Without a Metaspace, or for empty text, the whole text is one word. Otherwise every space
// becomes the mark, and the mark is prepended when the scheme asks for it and the text does not
// already start with it. When splitting, the text is cut before each later mark, so each word
// begins with its mark: with mark "_", "a b" becomes "_a_b", then "_a" and "_b".
std::vector<std::string> JsonTokenizer::preTokenized(std::string normalized, bool first) const
{
    if (!metaspace_ || normalized.empty()) {
        return { normalized };
    }
    const std::string& mark = metaspace_->replacement;
    std::string replaced = replacedAll(std::move(normalized), " ", mark);
    const bool prepend = metaspace_->prependScheme == "always" || (metaspace_->prependScheme == "first" && first);
    if (prepend && replaced.compare(0, mark.size(), mark) != 0) {
        replaced = mark + replaced;
    }
    if (!metaspace_->split || mark.empty()) {
        return { replaced };
    }
    std::vector<std::string> words;
    std::size_t start = 0;
    // The search starts past the first mark, so a leading mark stays with the first word;
    // consecutive marks give a word that is only the mark, as in "__a" giving "_" and "_a".
    for (std::size_t at = replaced.find(mark, mark.size()); at != std::string::npos;
         at = replaced.find(mark, at + mark.size())) {
        if (at > start) {
            words.push_back(replaced.substr(start, at - start));
        }
        start = at;
    }
    words.push_back(replaced.substr(start));
    return words;
}

void JsonTokenizer::encodeWord(const std::string& word, std::vector<int>& ids) const
{
    if (word.empty()) {
        return;
    }
    if (isBpe_) {
        encodeBpe(word, ids);
    } else {
        encodeUnigram(word, ids);
    }
}

// With byte fallback, every byte of the run needs its byte piece. If any piece is missing, the run
// falls back to the single unknown id, so a run is never encoded as partly bytes. With no unknown
// id either, the run adds no ids.
void JsonTokenizer::encodeUnknown(const std::string& characters, std::vector<int>& ids) const
{
    if (byteFallback_) {
        std::vector<int> bytes;
        for (const char byte : characters) {
            const auto found = pieces_.find(byteToken(static_cast<unsigned char>(byte)));
            if (found == pieces_.end()) {
                bytes.clear();
                break;
            }
            bytes.push_back(found->second.id);
        }
        if (!bytes.empty()) {
            ids.insert(ids.end(), bytes.begin(), bytes.end());
            return;
        }
    }
    if (unkId_) {
        ids.push_back(*unkId_);
    }
}

// Viterbi over piece scores; a character no piece starts with becomes an
// unknown piece. Ties keep the path found first (earlier start, shorter
// piece), as that library's Unigram model does.
void JsonTokenizer::encodeUnigram(const std::string& word, std::vector<int>& ids) const
{
    // The best path ending at a byte offset: its total score, where its last piece starts, and
    // that piece's id.
    struct Node {
        double score = -std::numeric_limits<double>::infinity();
        std::size_t start = 0;
        // Absent: an unknown piece.
        std::optional<int> id;
        bool reached = false;
    };
    // Pieces are tried only between character boundaries, so no piece splits a UTF-8 sequence:
    // "aé" gives lengths 1 and 2 and offsets 0, 1 and 3.
    const std::vector<std::size_t> lengths = characterLengths(word);
    std::vector<std::size_t> offsets { 0 };
    for (const std::size_t length : lengths) {
        offsets.push_back(offsets.back() + length);
    }
    // Indexed by byte offset, but only character boundaries are ever offered a path.
    std::vector<Node> best(word.size() + 1);
    best[0] = { 0.0, 0, std::nullopt, true };
    // Only a strictly higher score replaces a path, so among equal scores the one offered first
    // stays, which gives the tie rule above.
    const auto offer = [&](std::size_t end, double score, std::size_t start, std::optional<int> id) {
        if (!best[end].reached || best[end].score < score) {
            best[end] = { score, start, id, true };
        }
    };
    for (std::size_t index = 0; index < lengths.size(); ++index) {
        const std::size_t start = offsets[index];
        if (!best[start].reached) {
            continue;
        }
        bool singleCharacter = false;
        for (std::size_t endIndex = index + 1; endIndex <= lengths.size(); ++endIndex) {
            const std::size_t end = offsets[endIndex];
            // A span longer than the longest vocabulary piece cannot match, so the look-ahead
            // stops there.
            if (end - start > longestPiece_) {
                break;
            }
            const auto found = pieces_.find(word.substr(start, end - start));
            if (found != pieces_.end()) {
                offer(end, best[start].score + found->second.score, start, found->second.id);
                singleCharacter = singleCharacter || endIndex == index + 1;
            }
        }
        // The unknown piece is offered only when no single-character piece starts here, so a known
        // character is never scored as unknown; longer pieces do not count for this test.
        if (!singleCharacter) {
            offer(offsets[index + 1], best[start].score + unkScore_, start, std::nullopt);
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<std::optional<int>> pieceIds;
    // Walks back from the end along the `start` links. Every character boundary gets an offer,
    // either a one-character piece or the unknown piece, so the chain always reaches 0.
    for (std::size_t end = word.size(); end > 0; end = best[end].start) {
        spans.emplace_back(best[end].start, end);
        pieceIds.push_back(best[end].id);
    }
    std::string pendingUnknown;
    // The spans were collected last first, so this walks them backwards. Neighbouring unknown
    // spans are joined and passed to encodeUnknown once: two unknown characters in a row give one
    // unknown id, or the bytes of both.
    for (std::size_t index = spans.size(); index-- > 0;) {
        if (!pieceIds[index]) {
            pendingUnknown += word.substr(spans[index].first, spans[index].second - spans[index].first);
            continue;
        }
        if (!pendingUnknown.empty()) {
            encodeUnknown(pendingUnknown, ids);
            pendingUnknown.clear();
        }
        ids.push_back(*pieceIds[index]);
    }
    if (!pendingUnknown.empty()) {
        encodeUnknown(pendingUnknown, ids);
    }
}

namespace {

// One symbol of a word being merged: its bytes [start, end) of the word, and
// its neighbours' indices (noSymbol at either end).
struct BpeSymbol {
    std::size_t start;
    std::size_t end;
    std::size_t previous;
    std::size_t next;
    // Set on the right symbol of a merge. Its slot stays in the vector, but it is unlinked from
    // the list.
    bool mergedAway = false;
};

// Means "no neighbour"; as the largest size_t it cannot be a real index.
constexpr std::size_t noSymbol = std::numeric_limits<std::size_t>::max();

// Two neighbouring symbols that may merge, as they were when found: the
// left one's index and where the two ended then. Lowest rank first, then
// leftmost.
struct BpeCandidate {
    std::size_t rank;
    std::size_t left;
    std::size_t leftEnd;
    std::size_t rightEnd;

    // Used with std::greater, this makes the priority queue a min-heap: the smallest rank on top,
    // then the smallest left index.
    bool operator>(const BpeCandidate& other) const
    {
        return rank > other.rank || (rank == other.rank && left > other.left);
    }
};

} // namespace

// The lowest-ranked neighbouring pair whose merge is a piece merges first,
// the leftmost of equal ranks, until no pair merges. The pairs wait in a
// queue, so a merge looks only at its two new neighbours instead of the
// whole word again: a long word costs n log n, not n².
void JsonTokenizer::encodeBpe(const std::string& word, std::vector<int>& ids) const
{
    // Starts with one symbol per UTF-8 character, linked by index into a doubly linked list; the
    // last symbol's `next` is then changed from one past the end to noSymbol.
    std::vector<BpeSymbol> symbols;
    for (const std::size_t length : characterLengths(word)) {
        const std::size_t start = symbols.empty() ? 0 : symbols.back().end;
        const std::size_t previous = symbols.empty() ? noSymbol : symbols.size() - 1;
        symbols.push_back({ start, start + length, previous, symbols.size() + 1 });
    }
    if (!symbols.empty()) {
        symbols.back().next = noSymbol;
    }
    const auto text = [&](std::size_t start, std::size_t end) { return word.substr(start, end - start); };
    std::priority_queue<BpeCandidate, std::vector<BpeCandidate>, std::greater<>> candidates;
    // Queues the pair that starts at `left` only if it is a listed merge and its joined text is
    // itself a piece. It records both ends so a stale entry can be recognised when it is popped.
    const auto offer = [&](std::size_t left) {
        if (left == noSymbol || symbols[left].next == noSymbol) {
            return;
        }
        const BpeSymbol& first = symbols[left];
        const BpeSymbol& second = symbols[first.next];
        const auto found = mergeRanks_.find({ text(first.start, first.end), text(second.start, second.end) });
        if (found != mergeRanks_.end() && pieces_.count(text(first.start, second.end)) != 0) {
            candidates.push({ found->second, left, first.end, second.end });
        }
    };
    for (std::size_t index = 0; index < symbols.size(); ++index) {
        offer(index);
    }
    // Example: with merges ("a", "b") at rank 0 and ("ab", "c") at rank 1, and pieces "ab" and
    // "abc", the word "abc" first merges a and b, then offers ab and c, which merge into one
    // symbol.
    while (!candidates.empty()) {
        const BpeCandidate candidate = candidates.top();
        candidates.pop();
        BpeSymbol& left = symbols[candidate.left];
        // A merge since it was found changed one of the two.
        if (left.mergedAway || left.end != candidate.leftEnd || symbols[left.next].end != candidate.rightEnd) {
            continue;
        }
        // The right symbol is folded into the left one: the left takes its end and its next link,
        // and the symbol after it now points back to the left.
        BpeSymbol& right = symbols[left.next];
        right.mergedAway = true;
        left.end = right.end;
        left.next = right.next;
        if (left.next != noSymbol) {
            symbols[left.next].previous = candidate.left;
        }
        // Only the two pairs that contain the merged symbol can be new: the one with its previous
        // neighbour and the one with its next.
        offer(left.previous);
        offer(candidate.left);
    }
    std::string pendingUnknown;
    // Walks the merged list from symbol 0, which is never merged away, because a merge always
    // folds the right symbol into the left.
    for (std::size_t index = symbols.empty() ? noSymbol : 0; index != noSymbol; index = symbols[index].next) {
        const std::string symbol = text(symbols[index].start, symbols[index].end);
        const auto found = pieces_.find(symbol);
        if (found == pieces_.end()) {
            // With fuse_unk and no byte fallback, neighbouring unknown symbols become one unknown
            // id; otherwise each unknown symbol is encoded on its own.
            if (fuseUnk_ && !byteFallback_) {
                pendingUnknown += symbol;
            } else {
                encodeUnknown(symbol, ids);
            }
            continue;
        }
        if (!pendingUnknown.empty()) {
            encodeUnknown(pendingUnknown, ids);
            pendingUnknown.clear();
        }
        ids.push_back(found->second.id);
    }
    if (!pendingUnknown.empty()) {
        encodeUnknown(pendingUnknown, ids);
    }
}

} // namespace Murmuro
