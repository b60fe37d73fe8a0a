#pragma once

#include "Corvale/coaching/CandidateMoment.h"
#include "Corvale/coaching/CloudReviewError.h"
#include "Corvale/model/CoachingIssue.h"

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <vector>

namespace Corvale {

// A client for reviewing candidates directly with an outside provider's
// chat-completions model, without the backend. Inert in this build: no key
// is ever configured, so generate() fails at once and sends nothing. Its
// labels are shown by other screens, and its strict answer parser is kept
// working for the day a request path exists.
class CloudReviewService {
public:
    CloudReviewService() = delete;

    static constexpr const char modelIdentifier[] = "gpt-5.6-sol";
    static constexpr const char modelDisplayName[] = "GPT-5.6 Sol";
    static constexpr std::int64_t dailyRequestLimit = 20;
    static constexpr bool isConfigured = false;

    // The provider's chat-completions endpoint (HTTPS, path
    // "/v1/chat/completions"), made once on first use.
    static const QUrl& endpoint();

    // Always fails with CloudReviewError::missingKey(), without a request.
    // Not bound to the GUI thread.
    static QCoro::Task<std::vector<CoachingIssue>> generate(std::vector<CandidateMoment> candidates);

    // Turns a provider answer into at most one issue per type, or fails with
    // one CloudReviewError (never a partial list). `candidates` are the ones
    // sent, in the order the answer's evidence indices count them. Pure; no
    // caller in this build.
    static std::vector<CoachingIssue> parseResponse(
        const QByteArray& body, const std::vector<CandidateMoment>& candidates, std::int64_t maximumIssues);
};

} // namespace Corvale
