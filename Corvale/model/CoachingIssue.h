#pragma once

#include "Corvale/model/CoachingEvidenceReference.h"
#include "Corvale/model/IssueType.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Corvale {

// One review finding, shown to the user as a card.
class CoachingIssue {
public:
    // Every producer builds issues here. practiceExamples is normalised: an
    // empty list becomes {betterVersion}; more than three are cut to three.
    CoachingIssue(Platform::Uuid id, IssueType type, QString title, QString whatHappened, QString whyItMatters,
        QString betterVersion, QString practiceFocus, QString evidence, double relevanceScore = 0,
        QStringList practiceExamples = {}, std::optional<CoachingEvidenceReference> evidenceReference = std::nullopt);

    Platform::Uuid id;
    IssueType type;
    QString title;
    QString whatHappened;
    QString whyItMatters;
    // The suggested better phrasing, in English.
    QString betterVersion;
    QString practiceFocus;
    // The user's own words that show the issue.
    QString evidence;
    // 0 to 100, set by the producer.
    double relevanceScore = 0;
    QStringList practiceExamples;
    std::optional<CoachingEvidenceReference> evidenceReference;

    bool operator==(const CoachingIssue&) const = default;

    // The sentence the practice speech reads aloud for this card.
    QString spokenBetterVersion() const;

    // Every key; "evidenceReference" only when present.
    Platform::json::Json toJson() const;
    // Every key but "evidenceReference" is required; the stored examples are
    // kept exactly as written (no normalisation).
    static CoachingIssue fromJson(const Platform::json::Json& json);

private:
    struct Decoded { };
    CoachingIssue(Decoded, Platform::Uuid id, IssueType type);
};

} // namespace Corvale
