/*
 * Encodes and decodes cloud coaching-review results as JSON. It also checks a decoded result
 * against the segments that were submitted, then turns its issues into CoachingIssue values.
 * mappedIssues drives the check: it builds a table of normalised segment texts keyed by NFC id,
 * checks each issue's texts, practice examples, score and evidence range against that table, and
 * derives a UUID from account, task and the issue's key. Any failed check throws invalidResponse
 * through reject(), so a caller gets every issue or an exception. Ids, types, keys and quotes are
 * compared in NFC, so canonically equivalent text built from different code points compares equal.
 */
#include "Corvale/backend/BackendCoachingResult.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendWireDecoding.h"
#include "Platform/crypto/Sha256.h"
#include "Platform/qt/TextView.h"
#include "Platform/qt/WhiteSpace.h"
#include "Platform/text/Regex.h"

#include <QHash>
#include <QSet>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cmath>
#include <string>

namespace Corvale {

namespace json = Platform::json;
using Platform::qt::isWhiteSpace;
using Platform::qt::trimmedOfWhiteSpace;
using Platform::qt::u16;
using Platform::text::Regex;

namespace {

[[noreturn]] void reject()
{
    throw BackendClientError(BackendClientError::Kind::invalidResponse);
}

// String equality of this check is canonical equivalence.
QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// The locale-independent Unicode default lower-casing (root locale).
QString lowercased(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    // The first call only measures the result. ICU reports the needed length with
    // U_BUFFER_OVERFLOW_ERROR, so that status is not a failure here; any other failure falls back
    // to Qt's lower-casing.
    const int32_t needed = u_strToLower(nullptr, 0, source, length, "", &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return text.toLower();
    }
    // Lower-casing can change the length (U+0130 lowers to two UTF-16 units), so the buffer is
    // sized from the measured length, not from the source.
    QString lowered(needed, Qt::Uninitialized);
    // ICU functions do nothing when handed a status that already holds an error, so the overflow
    // status left by the measuring call must be cleared.
    status = U_ZERO_ERROR;
    u_strToLower(reinterpret_cast<UChar*>(lowered.data()), needed, source, length, "", &status);
    return U_FAILURE(status) ? text.toLower() : lowered;
}

bool isControlOrDelete(QChar c)
{
    // Only U+0000 to U+001F and U+007F; C1 controls (U+0080 to U+009F) are not matched.
    return c.unicode() <= 0x1F || c.unicode() == 0x7F;
}

// The controls normalisation deletes: C0 and DEL, but tab, line feed and
// carriage return, which become spaces with the other white space.
bool isDeletedControl(QChar c)
{
    return isControlOrDelete(c) && c != u'\t' && c != u'\n' && c != u'\r';
}

// The identity of an issue: the compact JSON array of its evidence position
// and its trimmed, lower-cased title. Non-ASCII characters are written as
// themselves in UTF-8 and "/" as "\/", so the same issue gives the same bytes
// (and so the same identifier) on every device.
QString issueKey(const CoachingEvidenceReference& evidence, const QString& title)
{
    // The offsets are written as decimal strings, so all five array elements are JSON strings. For
    // example, evidence ("s1", 0, 4, 9) with title " Tense " gives ["s1","0","4","9","tense"].
    const QString components[] = {
        evidence.sourceID,
        QString::number(evidence.partIndex),
        QString::number(evidence.start),
        QString::number(evidence.end),
        lowercased(trimmedOfWhiteSpace(title)),
    };
    json::Json key = json::Json::array();
    for (const QString& component : components) {
        key.push_back(component.toStdString());
    }
    return QString::fromStdString(json::write(key));
}

QStringList textList(const json::Json& object, const std::string& key)
{
    QStringList texts;
    for (const std::string& text : json::require<std::vector<std::string>>(object, key)) {
        texts.append(QString::fromStdString(text));
    }
    return texts;
}

// Finite, 0 to 100 inclusive; -0.0 counts as 0.
bool scoreAcceptable(double score)
{
    return std::isfinite(score) && score >= 0 && score <= 100;
}

// Built once per mappedIssues call and read only by evidenceMatches.
struct SourceTable {
    // Canonical segment id to normalised text.
    QHash<QString, QString> texts;

    static SourceTable from(const std::vector<BackendSegment>& submitted)
    {
        SourceTable table;
        table.texts.reserve(static_cast<qsizetype>(submitted.size()));
        for (const BackendSegment& segment : submitted) {
            const QString id = canonical(segment.id);
            // Ids are compared after NFC, so a precomposed and a decomposed "é" id count as the
            // same segment. Evidence could not tell the two apart, so the whole result is
            // rejected.
            if (table.texts.contains(id)) {
                reject();
            }
            // Evidence offsets index this normalised text, not the raw segment text.
            table.texts.insert(id, BackendCoachingResult::normalizedSource(segment.text));
        }
        return table;
    }
};

} // namespace

json::Json BackendCoachingResult::Issue::toJson() const
{
    json::Json examples = json::Json::array();
    for (const QString& example : practiceExamples) {
        examples.push_back(example.toStdString());
    }
    // The keys are the ones fromJson requires.
    return {
        { "type", type.toStdString() },
        { "title", title.toStdString() },
        { "explanation", explanation.toStdString() },
        { "example", example.toStdString() },
        { "whyItMatters", whyItMatters.toStdString() },
        { "practiceFocus", practiceFocus.toStdString() },
        { "practiceExamples", std::move(examples) },
        { "relevanceScore", relevanceScore },
        { "evidence", evidence.toJson() },
    };
}

BackendCoachingResult::Issue BackendCoachingResult::Issue::fromJson(const json::Json& object)
{
    // Positional initialisation follows the member order of Issue; reordering those members would
    // silently swap same-typed text fields.
    return {
        wire::requireText(object, "type"),
        wire::requireText(object, "title"),
        wire::requireText(object, "explanation"),
        wire::requireText(object, "example"),
        wire::requireText(object, "whyItMatters"),
        wire::requireText(object, "practiceFocus"),
        textList(object, "practiceExamples"),
        json::require<double>(object, "relevanceScore"),
        CoachingEvidenceReference::fromJson(wire::requireObject(object, "evidence")),
    };
}

json::Json BackendCoachingResult::toJson() const
{
    json::Json list = json::Json::array();
    for (const Issue& issue : issues) {
        list.push_back(issue.toJson());
    }
    return { { "schemaVersion", schemaVersion.toStdString() }, { "issues", std::move(list) } };
}

BackendCoachingResult BackendCoachingResult::fromJson(const json::Json& object)
{
    BackendCoachingResult result;
    // The version is only read here and compared with schemaV2 in mappedIssues, so decoding
    // accepts any version string.
    result.schemaVersion = wire::requireText(object, "schemaVersion");
    for (const json::Json& issue : wire::requireArray(object, "issues")) {
        result.issues.push_back(Issue::fromJson(issue));
    }
    return result;
}

QString BackendCoachingResult::normalizedSource(const QString& text)
{
    const QString composed = canonical(text);
    QString collapsed;
    collapsed.reserve(composed.size());
    bool inWhiteSpace = false;
    for (const QChar c : composed) {
        // A deleted control leaves inWhiteSpace as it was. So "a \x01 b" becomes "a b": the
        // control does not split the run of white space.
        if (isDeletedControl(c)) {
            continue;
        }
        if (isWhiteSpace(c)) {
            if (!inWhiteSpace) {
                collapsed.append(u' ');
            }
            inWhiteSpace = true;
            continue;
        }
        collapsed.append(c);
        inWhiteSpace = false;
    }
    return trimmedOfWhiteSpace(collapsed);
}

bool BackendCoachingResult::bounded(const QString& text, qsizetype limit)
{
    // Unlike normalizedSource, tab, line feed and carriage return also fail here, so multi-line
    // text is refused. The limit counts UTF-16 units, not characters.
    return !trimmedOfWhiteSpace(text).isEmpty() && text.size() <= limit
        && std::none_of(text.begin(), text.end(), isControlOrDelete);
}

bool BackendCoachingResult::speakable(const QString& text)
{
    static const Regex hanOrQuoted(u"\\p{Han}|^[\"\u201C\u201D\u2018\u2019]|[\"\u201C\u201D\u2018\u2019]$");
    static const Regex leadIn(
        u"^(?:you (?:can|could) say|try saying|say this|a better version|better version|for example)\\b",
        Regex::caseInsensitive);
    static const Regex englishWord(u"[A-Za-z]+(?:['\u2019-][A-Za-z]+)*");
    return bounded(text, 1200) && trimmedOfWhiteSpace(text).size() == text.size()
        && !hanOrQuoted.containsMatch(u16(text)) && !leadIn.containsMatch(u16(text))
        && englishWord.numberOfMatches(u16(text)) >= 2;
}

bool BackendCoachingResult::practiceExamplesAcceptable(const QStringList& examples)
{
    // Every entry is checked as speakable before duplicates are looked for. Duplicates are found
    // on the NFC form, so two spellings of the same text count as one.
    if (examples.isEmpty() || examples.size() > 3 || !std::all_of(examples.begin(), examples.end(), speakable)) {
        return false;
    }
    QSet<QString> seen;
    for (const QString& example : examples) {
        const QString text = canonical(example);
        if (seen.contains(text)) {
            return false;
        }
        seen.insert(text);
    }
    return true;
}

bool BackendCoachingResult::evidenceMatches(
    const CoachingEvidenceReference& evidence, const QHash<QString, QString>& sources)
{
    const auto source = sources.constFind(canonical(evidence.sourceID));
    // start < end refuses an empty range. end is counted in UTF-16 units of the normalised source.
    // partIndex is only checked for being non-negative. For example, with source "Hello world" (11
    // units), start 6 and end 11 give the slice "world".
    if (source == sources.constEnd() || evidence.partIndex < 0 || evidence.start < 0 || evidence.start >= evidence.end
        || evidence.end > source->size() || !bounded(evidence.quote, 1200)) {
        return false;
    }
    // A range that splits a surrogate pair yields a lone surrogate, which no
    // decoded quote holds, so it simply does not match.
    const QString slice = source->mid(evidence.start, evidence.end - evidence.start);
    // Both sides are compared in NFC, so the quote may use different composition than the source.
    return canonical(slice) == canonical(evidence.quote);
}

Platform::Uuid BackendCoachingResult::stableID(const QStringList& components)
{
    std::string bytes;
    // The length prefix keeps the concatenation unambiguous: ["ab","c"] gives "2:ab1:c" while
    // ["a","bc"] gives "1:a2:bc".
    for (const QString& component : components) {
        const QByteArray utf8 = component.toUtf8();
        bytes += std::to_string(utf8.size());
        bytes += ':';
        bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    Platform::Bytes digest = Platform::crypto::Sha256::hash(bytes);
    // The high nibble of byte 6 becomes 8, the version. The top two bits of byte 8 become binary
    // 10, the RFC 4122 variant.
    digest[6] = static_cast<std::uint8_t>(0x80 | (digest[6] & 0x0F));
    digest[8] = static_cast<std::uint8_t>(0x80 | (digest[8] & 0x3F));
    // Only the first 16 of the 32 digest bytes are used. Their 32 hex digits are split 8-4-4-4-12.
    const std::string hex = Platform::crypto::Sha256::hex(std::span(digest.data(), 16));
    const std::string text = hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-'
        + hex.substr(16, 4) + '-' + hex.substr(20, 12);
    return *Platform::Uuid::fromString(text);
}

std::vector<CoachingIssue> BackendCoachingResult::mappedIssues(
    const QString& accountID, const QString& taskID, const std::vector<BackendSegment>& submitted) const
{
    // These limits (20 issues, 5000 segments) and the empty account and task ids are checked
    // before any per-issue work.
    if (canonical(schemaVersion) != QLatin1String(schemaV2) || accountID.isEmpty() || taskID.isEmpty()
        || issues.size() > static_cast<std::size_t>(maximumIssues)
        || submitted.size() > static_cast<std::size_t>(maximumSubmittedSegments)) {
        reject();
    }
    const SourceTable sources = SourceTable::from(submitted);
    std::vector<CoachingIssue> mapped;
    mapped.reserve(issues.size());
    QSet<QString> keys;
    for (const Issue& issue : issues) {
        const auto type = IssueType::fromCloudIdentifier(canonical(issue.type));
        // The length limits in UTF-16 units are: title 120, explanation 600, whyItMatters 400 and
        // practiceFocus 300. The example must be speakable, which bounds it to 1200.
        if (!type || !bounded(issue.title, 120) || !bounded(issue.explanation, 600) || !bounded(issue.whyItMatters, 400)
            || !bounded(issue.practiceFocus, 300) || !speakable(issue.example)
            || !practiceExamplesAcceptable(issue.practiceExamples) || !scoreAcceptable(issue.relevanceScore)
            || !evidenceMatches(issue.evidence, sources.texts)) {
            reject();
        }
        const QString key = issueKey(issue.evidence, issue.title);
        // Duplicates are tested on the NFC key, while stableID hashes the key as built. Two issues
        // whose keys differ only in composition are therefore rejected as duplicates, not given
        // two ids.
        const QString canonicalKey = canonical(key);
        if (keys.contains(canonicalKey)) {
            reject();
        }
        keys.insert(canonicalKey);
        // The argument order is CoachingIssue's constructor order, not Issue's: whyItMatters comes
        // before example here.
        mapped.emplace_back(stableID({ accountID, taskID, key }), *type, issue.title, issue.explanation,
            issue.whyItMatters, issue.example, issue.practiceFocus, issue.evidence.quote, issue.relevanceScore,
            issue.practiceExamples, issue.evidence);
    }
    return mapped;
}

} // namespace Corvale
