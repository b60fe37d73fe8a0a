#include "Corvale/storage/ReviewSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QStringView>

#include <array>
#include <cstring>

namespace Corvale::review_search_folding {
namespace {

icu::UnicodeString toUnicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Read at every fold: the user may change the locale while the app runs.
bool isTurkic()
{
    const char* language = icu::Locale::getDefault().getLanguage();
    return std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
}

// Case folding first, so that marks that folding itself produces (the dot of
// a folded "İ") are removed with the others after the decomposition.
icu::UnicodeString fold(icu::UnicodeString text, bool turkic)
{
    text.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        // The decomposition data is part of ICU's core; without it only the
        // case folding can be offered.
        return text;
    }
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status)) {
        return text;
    }
    icu::UnicodeString result;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) {
            result.append(c);
        }
        i += U16_LENGTH(c);
    }
    return result;
}

// Code units outside ASCII that folding leaves as they are: no case, no
// canonical decomposition, no combining class. These are the ideographs and
// the punctuation of Chinese text, which would otherwise send almost every
// issue through ICU. The Hangzhou tone marks U+302A...U+302F are marks and
// stay out.
bool foldsToItself(char16_t c)
{
    struct Range {
        char16_t first;
        char16_t last;
    };
    static constexpr std::array<Range, 5> ranges { {
        { 0x2010, 0x2027 }, // dashes, quotation marks, bullets, ellipsis
        { 0x3000, 0x3029 }, // ideographic space, CJK punctuation and brackets
        { 0x3030, 0x303F },
        { 0x4E00, 0x9FFF }, // CJK unified ideographs
        { 0xFF01, 0xFF20 }, // full-width punctuation and digits (no letters)
    } };
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

// The fold of text made of ASCII and of code units that fold to themselves,
// without ICU: only A-Z change. False, with `folded` untouched, for any
// other text (and for a capital I under Turkic rules).
bool foldQuickly(const QString& text, bool turkic, QString& folded)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype length = text.size();
    bool hasCapital = false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z') {
                if (turkic && c == u'I') {
                    return false;
                }
                hasCapital = true;
            }
        } else if (!foldsToItself(c)) {
            return false;
        }
    }
    folded = text;
    if (hasCapital) {
        QChar* data = folded.data();
        for (qsizetype i = 0; i < length; ++i) {
            const char16_t c = data[i].unicode();
            if (c >= u'A' && c <= u'Z') {
                data[i] = QChar(static_cast<char16_t>(c + (u'a' - u'A')));
            }
        }
    }
    return true;
}

QString foldText(const QString& text, bool turkic)
{
    QString folded;
    if (foldQuickly(text, turkic, folded)) {
        return folded;
    }
    return toQString(fold(toUnicode(text), turkic));
}

QStringList splitAtWhiteSpace(const QString& text)
{
    QStringList pieces;
    QString current;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length;) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < length && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) {
            if (!current.isEmpty()) {
                pieces.push_back(current);
                current.clear();
            }
        } else {
            current.append(QStringView(text).mid(i, width));
        }
        i += width;
    }
    if (!current.isEmpty()) {
        pieces.push_back(current);
    }
    return pieces;
}

} // namespace
} // namespace Corvale::review_search_folding

namespace Corvale {

namespace folding = review_search_folding;

QString ReviewSearch::folded(const QString& text)
{
    return folding::foldText(text, folding::isTurkic());
}

QStringList ReviewSearch::tokens(const QString& query)
{
    return folding::splitAtWhiteSpace(folded(query));
}

bool ReviewSearch::matches(const CoachingIssue& issue, const QString& query)
{
    return matchesTokens(issue, tokens(query));
}

bool ReviewSearch::matchesTokens(const CoachingIssue& issue, const QStringList& tokens)
{
    if (tokens.isEmpty()) {
        return true;
    }
    // The searchable text joins the fields with single spaces; a token holds
    // no white space, so it occurs in the joined text exactly when it occurs
    // in one field, and each field is folded on its own.
    const bool turkic = folding::isTurkic();
    QStringList fields { issue.title, issue.whatHappened, issue.whyItMatters, issue.evidence, issue.betterVersion,
        issue.practiceFocus };
    fields.append(issue.practiceExamples);
    for (QString& field : fields) {
        field = folding::foldText(field, turkic);
    }
    for (const QString& token : tokens) {
        bool found = false;
        for (const QString& field : fields) {
            if (field.contains(token)) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace Corvale
