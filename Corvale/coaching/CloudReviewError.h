#pragma once

#include "Platform/KindedError.h"

#include <QString>

#include <cstdint>

namespace Corvale {

enum class CloudReviewErrorKind {
    dailyLimit,
    invalidResponse,
    serviceUnavailable,
    missingKey,
    refused,
};

// The failures of a direct cloud review. what() is the Chinese description
// in UTF-8; localizedDescription() is the same text.
class CloudReviewError : public Platform::KindedError<CloudReviewErrorKind> {
public:
    // The limit of requests per day.
    static CloudReviewError dailyLimit(std::int64_t limit);
    // `detail` is a short Chinese phrase naming what could not be read.
    static CloudReviewError invalidResponse(const QString& detail);
    // The HTTP status of the failed request.
    static CloudReviewError serviceUnavailable(std::int64_t status);
    static CloudReviewError missingKey();
    static CloudReviewError refused();

    // The limit of dailyLimit, the status of serviceUnavailable; 0 otherwise.
    std::int64_t number() const noexcept { return number_; }
    // The detail of invalidResponse; empty otherwise.
    const QString& detail() const noexcept { return detail_; }

    QString localizedDescription() const { return QString::fromUtf8(what()); }

private:
    CloudReviewError(Kind kind, std::int64_t number, QString detail);
    static QString description(Kind kind, std::int64_t number, const QString& detail);

    std::int64_t number_;
    QString detail_;
};

} // namespace Corvale
