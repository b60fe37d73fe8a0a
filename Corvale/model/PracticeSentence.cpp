/*
 * Cleans a suggested sentence into something speakable. It trims the text, rejects anything with
 * Han characters, strips a known lead-in up to its colon and any surrounding quotation marks, then
 * requires at least two words.
 */
#include "Corvale/model/PracticeSentence.h"

#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

#include <QStringList>

#include <algorithm>

namespace Corvale {

namespace {

// Matched against the lowered text as prefixes only, so a lead-in in mid-sentence is kept.
const QStringList kLeadIns {
    QStringLiteral("you can say"),
    QStringLiteral("you could say"),
    QStringLiteral("try saying"),
    QStringLiteral("say this"),
    QStringLiteral("a better version is"),
    QStringLiteral("better version"),
    QStringLiteral("for example"),
};

bool containsHan(const QString& text)
{
    static const Platform::text::Regex han(u"[\\p{Han}]");
    return han.containsMatch(Platform::qt::u16(text));
}

QString trimQuotes(const QString& text)
{
    // The straight double quote plus curly double and single quotes; a straight apostrophe is not
    // stripped.
    static const QString quotes = QStringLiteral("\"\u201C\u201D\u2018\u2019");
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && quotes.contains(text[start])) {
        ++start;
    }
    while (end > start && quotes.contains(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

std::optional<QString> PracticeSentence::normalized(const QString& text)
{
    QString sentence = text.trimmed();
    if (sentence.isEmpty() || containsHan(sentence)) {
        return std::nullopt;
    }
    const QString lowered = sentence.toLower();
    const bool hasLeadIn = std::any_of(
        kLeadIns.begin(), kLeadIns.end(), [&](const QString& leadIn) { return lowered.startsWith(leadIn); });
    if (hasLeadIn) {
        // The first colon wins: "Try saying: Note: do it" keeps "Note: do it".
        const qsizetype colon = sentence.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            return std::nullopt;
        }
        sentence = sentence.mid(colon + 1).trimmed();
    }
    sentence = trimQuotes(sentence);
    // Checked after quote trimming, so a quoted single word such as “Okay” yields no value.
    if (Platform::qt::whitespaceSeparatedWordCount(sentence) < 2) {
        return std::nullopt;
    }
    return sentence;
}

} // namespace Corvale
