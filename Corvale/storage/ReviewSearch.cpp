#include "Corvale/storage/ReviewSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <vector>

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

// Read at every call: the user may change the locale while the app runs.
uint32_t caseFoldingOptions()
{
    const char* language = icu::Locale::getDefault().getLanguage();
    const bool turkic = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
    return turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT;
}

// Case folding first, so that marks that folding itself produces (the dot of
// a folded "İ") are removed with the others after the decomposition.
icu::UnicodeString fold(icu::UnicodeString text)
{
    text.foldCase(caseFoldingOptions());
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

std::vector<icu::UnicodeString> tokens(const icu::UnicodeString& text)
{
    std::vector<icu::UnicodeString> pieces;
    icu::UnicodeString current;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (!current.isEmpty()) {
                pieces.push_back(current);
                current.remove();
            }
        } else {
            current.append(c);
        }
        i += U16_LENGTH(c);
    }
    if (!current.isEmpty()) {
        pieces.push_back(current);
    }
    return pieces;
}

QString searchableText(const CoachingIssue& issue)
{
    QStringList parts { issue.title, issue.whatHappened, issue.whyItMatters, issue.evidence, issue.betterVersion,
        issue.practiceFocus };
    parts.append(issue.practiceExamples);
    return parts.join(QLatin1Char(' '));
}

} // namespace
} // namespace Corvale::review_search_folding

namespace Corvale {

namespace folding = review_search_folding;

QString ReviewSearch::folded(const QString& text)
{
    return folding::toQString(folding::fold(folding::toUnicode(text)));
}

bool ReviewSearch::matches(const CoachingIssue& issue, const QString& query)
{
    const auto queryTokens = folding::tokens(folding::fold(folding::toUnicode(query)));
    if (queryTokens.empty()) {
        return true;
    }
    const icu::UnicodeString text = folding::fold(folding::toUnicode(folding::searchableText(issue)));
    for (const auto& token : queryTokens) {
        if (text.indexOf(token) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace Corvale
