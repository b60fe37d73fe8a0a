#include "Corvale/coaching/TextStructureAnalyzer.h"

#include "Platform/qt/TextView.h"

#include <QStringView>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace Corvale {

namespace {

// A combining mark belongs to the letter it follows, so a decomposed "é"
// stays inside its word.
bool isLetter(char32_t c)
{
    return QChar::isLetter(c) || QChar::isMark(c);
}

bool isLetterOrNumber(char32_t c)
{
    return isLetter(c) || QChar::isNumber(c);
}

// Calls `onWord` for every maximal run of code points that `isWordCharacter`
// accepts, with the run as a view into `text`.
template <typename Predicate, typename OnWord>
void forEachWord(QStringView text, Predicate isWordCharacter, OnWord onWord)
{
    qsizetype wordStart = -1;
    qsizetype index = 0;
    while (index < text.size()) {
        char32_t c = text[index].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[index], text[index + 1]);
            width = 2;
        }
        if (isWordCharacter(c)) {
            if (wordStart < 0) {
                wordStart = index;
            }
        } else if (wordStart >= 0) {
            onWord(text.mid(wordStart, index - wordStart));
            wordStart = -1;
        }
        index += width;
    }
    if (wordStart >= 0) {
        onWord(text.mid(wordStart));
    }
}

std::int64_t wordCount(QStringView text)
{
    std::int64_t count = 0;
    forEachWord(text, isLetterOrNumber, [&](QStringView) { ++count; });
    return count;
}

// One sentence iterator per thread, made on first use: creating one loads
// ICU's break rules, which would dominate the cost of a short turn.
icu::BreakIterator* sentenceIterator()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createSentenceInstance(icu::Locale::getUS(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

std::int64_t longestSentenceWords(const QString& text)
{
    icu::BreakIterator* sentences = sentenceIterator();
    if (sentences == nullptr) {
        return 0;
    }
    const auto units = Platform::qt::u16(text);
    // Read-only alias of the caller's text, which outlives the iteration.
    const icu::UnicodeString alias(false, units.data(), static_cast<int32_t>(units.size()));
    sentences->setText(alias);
    std::int64_t longest = 0;
    for (int32_t start = sentences->first(), end = sentences->next(); end != icu::BreakIterator::DONE;
         start = end, end = sentences->next()) {
        longest = std::max(longest, wordCount(QStringView(text).mid(start, end - start)));
    }
    // Leave no pointer into this call's text behind.
    sentences->setText(icu::UnicodeString());
    return longest;
}

bool isClauseMarker(QStringView word)
{
    static const std::unordered_set<std::u16string_view> markers {
        u"although",
        u"because",
        u"before",
        u"even",
        u"if",
        u"once",
        u"since",
        u"unless",
        u"until",
        u"when",
        u"whereas",
        u"which",
        u"while",
        u"who",
    };
    return markers.contains(
        std::u16string_view(reinterpret_cast<const char16_t*>(word.utf16()), static_cast<std::size_t>(word.size())));
}

} // namespace

TextStructureSignals TextStructureAnalyzer::analyze(const QString& text)
{
    TextStructureSignals result;
    result.longestSentenceWords = longestSentenceWords(text);
    if (result.longestSentenceWords == 0) {
        result.longestSentenceWords = wordCount(text);
    }
    forEachWord(text.toLower(), isLetter, [&](QStringView word) {
        if (isClauseMarker(word)) {
            ++result.clauseMarkerCount;
        }
    });
    return result;
}

} // namespace Corvale
