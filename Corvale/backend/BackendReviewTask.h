#pragma once

#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/model/CoachingEvidenceReference.h"
#include "Platform/json/Json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace Corvale {

// One cloud review task as the backend reports it. The workflow keeps the
// latest answer in its journal in this same coded form. Decoding checks JSON
// types only; the users of each field apply their own rules.
struct BackendReviewTask {
    // Where a finding sits in the submitted text: the same five keys as the
    // strict reference.
    using Evidence = CoachingEvidenceReference;

    struct Issue {
        QString title;
        QString explanation;
        QString example;
        Evidence evidence;
        // The fields below may be absent here; the strict cloud result
        // requires them all.
        std::optional<QString> type = std::nullopt;
        std::optional<QString> whyItMatters = std::nullopt;
        std::optional<QString> practiceFocus = std::nullopt;
        std::optional<QStringList> practiceExamples = std::nullopt;
        std::optional<double> relevanceScore = std::nullopt;

        Platform::json::Json toJson() const;
        static Issue fromJson(const Platform::json::Json& json);
    };

    struct Result {
        bool localOnly = false;
        std::vector<Issue> issues;
        std::optional<QString> schemaVersion = std::nullopt;

        // The strict cloud result. Fails with BackendClientError::invalidResponse
        // for a local-only result or a schema other than "coaching-review-v2",
        // and with Platform::json::DecodingError (or EncodingError for a
        // non-finite score) when an issue lacks a field the strict form needs.
        BackendCoachingResult coachingResult() const;

        Platform::json::Json toJson() const;
        static Result fromJson(const Platform::json::Json& json);
    };

    QString id;
    QString state;
    QString provider;
    bool localOnly = false;
    // The backend no longer holds the result.
    bool resultExpired = false;
    std::optional<QString> errorCode;
    std::optional<Result> result;
    std::optional<QString> modelID = std::nullopt;
    std::optional<std::int64_t> analyzedSegmentCount = std::nullopt;

    // The task has ended: "succeeded", "failed" or "cancelled", exactly.
    bool isTerminal() const;
    // The display name of the reviewing model; never empty.
    QString modelLabel() const;

    // The label when the model id is absent or not a plain identifier.
    static QString fallbackModelLabel();

    // Absent optionals are left out, never written as null.
    Platform::json::Json toJson() const;
    static BackendReviewTask fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
