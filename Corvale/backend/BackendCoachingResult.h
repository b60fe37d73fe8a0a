#pragma once

#include "Corvale/backend/BackendSegment.h"
#include "Corvale/model/CoachingEvidenceReference.h"
#include "Corvale/model/CoachingIssue.h"
#include "Platform/Uuid.h"
#include "Platform/json/Json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace Corvale {

// The strict form of a cloud review result, and the one place that decides
// whether such a result may be shown. A result is all or nothing: any issue
// that breaks a rule rejects the whole result; nothing is dropped, repaired
// or reordered. Every operation is a pure function, safe from any thread.
struct BackendCoachingResult {
    struct Issue {
        QString type;
        QString title;
        QString explanation;
        QString example;
        QString whyItMatters;
        QString practiceFocus;
        QStringList practiceExamples;
        double relevanceScore = 0;
        CoachingEvidenceReference evidence;

        // Every key; decoding requires all nine.
        Platform::json::Json toJson() const;
        static Issue fromJson(const Platform::json::Json& json);
    };

    static constexpr const char* schemaV2 = "coaching-review-v2";
    static constexpr int maximumIssues = 20;
    static constexpr int maximumSubmittedSegments = 5000;

    QString schemaVersion;
    std::vector<Issue> issues;

    Platform::json::Json toJson() const;
    static BackendCoachingResult fromJson(const Platform::json::Json& json);

    // Checks the whole result against the segments submitted for task
    // `taskID` of account `accountID` and converts every issue, in order, with
    // identifiers that depend only on account, task and the issue's key.
    // Fails with BackendClientError::invalidResponse and nothing else.
    std::vector<CoachingIssue> mappedIssues(
        const QString& accountID, const QString& taskID, const std::vector<BackendSegment>& submitted) const;

    // A version 8 UUID from the SHA-256 of the components, each written as its
    // UTF-8 byte length in decimal, ":" and its UTF-8 bytes.
    static Platform::Uuid stableID(const QStringList& components);

    // The submitted text as evidence offsets count it: NFC, control
    // characters but tab, line feed and carriage return removed, every run of
    // white space made one space, trimmed.
    static QString normalizedSource(const QString& text);

private:
    // Not empty after trimming, at most `limit` UTF-16 units, no C0 control
    // or DEL.
    static bool bounded(const QString& text, qsizetype limit);
    // Can be offered as an English sentence to practise aloud.
    static bool speakable(const QString& text);
    // 1 to 3 entries, each speakable, no two canonically equal.
    static bool practiceExamplesAcceptable(const QStringList& examples);
    // The evidence lies inside its segment's normalised text (canonical
    // segment id to text) and quotes exactly that range.
    static bool evidenceMatches(const CoachingEvidenceReference& evidence, const QHash<QString, QString>& sources);

    friend struct BackendCoachingResultTestAccess;
};

} // namespace Corvale
