#include "Corvale/storage/ReviewSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>

namespace Corvale::review_search_folding {
namespace {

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

QString foldByFullRules(QStringView text, bool turkic)
{
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    return toQString(fold(source, turkic));
}

// For each UTF-16 code unit, what it folds to when that fold is one code unit
// and does not depend on its neighbours; `unlisted` for every other unit,
// which the full rules fold. A unit qualifies when it is no mark and no
// surrogate and its fold is one unit of combining class 0: such a unit is a
// starter before and after folding, so the canonical reordering of the
// decomposition never moves anything across it and the fold of a text is the
// fold of the pieces on either side of it joined around it. Case folding
// itself has no context; its only variant is the Turkic one, hence one table
// per flavour.
using FoldTable = std::array<char16_t, 0x10000>;

constexpr char16_t unlisted = 0xD800;

bool mayBeListed(char16_t unit)
{
    if (QChar::isSurrogate(unit) || u_getCombiningClass(unit) != 0) {
        return false;
    }
    const int8_t type = u_charType(unit);
    return type != U_NON_SPACING_MARK && type != U_COMBINING_SPACING_MARK && type != U_ENCLOSING_MARK;
}

FoldTable buildFoldTable(bool turkic)
{
    FoldTable table;
    for (char32_t unit = 0; unit < 0x10000; ++unit) {
        const char16_t c = static_cast<char16_t>(unit);
        table[unit] = unlisted;
        if (!mayBeListed(c)) {
            continue;
        }
        const QString foldedUnit = foldByFullRules(QStringView(&c, 1), turkic);
        if (foldedUnit.size() == 1 && mayBeListed(foldedUnit.front().unicode())) {
            table[unit] = foldedUnit.front().unicode();
        }
    }
    return table;
}

const FoldTable& foldTable(bool turkic)
{
    if (turkic) {
        static const FoldTable turkish = buildFoldTable(true);
        return turkish;
    }
    static const FoldTable standard = buildFoldTable(false);
    return standard;
}

qsizetype firstChangedUnit(const char16_t* units, qsizetype length, const FoldTable& table)
{
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t mapped = table[units[i]];
        // A lone surrogate equals the marker for unlisted units.
        if (mapped != units[i] || mapped == unlisted) {
            return i;
        }
    }
    return length;
}

qsizetype endOfUnlistedRun(const char16_t* units, qsizetype from, qsizetype length, const FoldTable& table)
{
    while (from < length && table[units[from]] == unlisted) {
        ++from;
    }
    return from;
}

// Listed units map through the table; each run of unlisted ones goes through
// the full rules as one piece, since marks in a row are reordered together
// and a surrogate pair is one character.
QString foldText(const QString& text, bool turkic)
{
    const FoldTable& table = foldTable(turkic);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype length = text.size();
    qsizetype i = firstChangedUnit(units, length, table);
    if (i == length) {
        return text;
    }
    // Invariant: folded.size() == written + (length - i), room for the rest
    // as every listed unit folds to one.
    QString folded = text;
    QChar* out = folded.data();
    qsizetype written = i;
    while (i < length) {
        const char16_t mapped = table[units[i]];
        if (mapped != unlisted) {
            out[written++] = QChar(mapped);
            ++i;
            continue;
        }
        const qsizetype end = endOfUnlistedRun(units, i, length, table);
        const QString piece = foldByFullRules(QStringView(units + i, end - i), turkic);
        folded.truncate(written);
        folded.append(piece);
        written = folded.size();
        folded.resize(written + (length - end));
        out = folded.data();
        i = end;
    }
    folded.truncate(written);
    return folded;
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

QString ReviewSearch::foldedByFullRules(const QString& text)
{
    return folding::foldByFullRules(text, folding::isTurkic());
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
    return tokens.isEmpty() || foldedTextMatches(foldedText(issue), tokens);
}

QString ReviewSearch::foldedText(const CoachingIssue& issue)
{
    const bool turkic = folding::isTurkic();
    QStringList fields { issue.title, issue.whatHappened, issue.whyItMatters, issue.evidence, issue.betterVersion,
        issue.practiceFocus };
    fields.append(issue.practiceExamples);
    for (QString& field : fields) {
        field = folding::foldText(field, turkic);
    }
    return fields.join(QLatin1Char(' '));
}

bool ReviewSearch::foldedTextMatches(const QString& foldedText, const QStringList& tokens)
{
    // A token holds no white space, so it occurs in the joined text exactly
    // when it occurs in one field.
    return std::all_of(
        tokens.begin(), tokens.end(), [&foldedText](const QString& token) { return foldedText.contains(token); });
}

ReviewSearch::Folding ReviewSearch::currentFolding()
{
    return folding::isTurkic() ? Folding::turkic : Folding::standard;
}

} // namespace Corvale
