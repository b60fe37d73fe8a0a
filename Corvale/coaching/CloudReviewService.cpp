/*
 * Turns a chat-completion response body into coaching issues. The outer envelope is decoded first,
 * then the first choice's message content, which is itself JSON and is decoded as the review
 * payload of issues. Each issue is checked against the candidate list it points into before any of
 * them is converted. Converted issues are reduced to one per issue type, and every failure on the
 * way surfaces as a CloudReviewError.
 */
#include "Corvale/coaching/CloudReviewService.h"

#include "Corvale/model/PracticeSentence.h"
#include "Platform/json/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace Corvale {

namespace json = Platform::json;

namespace {

// The provider's answer, decoded strictly: required keys must be present and
// non-null, optional ones may be missing or null, every present value must
// have its type; unknown keys are ignored.

using json::requireArray;
using json::requireMember;

// Both fields may be absent or null; parseResponse treats a present refusal as final before it
// looks at the content.
struct Message {
    std::optional<std::string> content;
    std::optional<std::string> refusal;

    static Message decode(const json::Json& object)
    {
        return Message {
            json::optional<std::string>(object, "content"),
            json::optional<std::string>(object, "refusal"),
        };
    }
};

struct Choice {
    Message message;
    std::optional<std::string> finishReason;

    static Choice decode(const json::Json& object)
    {
        return Choice { Message::decode(requireMember(object, "message")),
            json::optional<std::string>(object, "finish_reason") };
    }
};

struct CompletionEnvelope {
    std::vector<Choice> choices;

    static CompletionEnvelope decode(const json::Json& object)
    {
        CompletionEnvelope envelope;
        // One malformed choice fails the whole envelope, not just that choice.
        for (const json::Json& choice : requireArray(object, "choices")) {
            envelope.choices.push_back(Choice::decode(choice));
        }
        return envelope;
    }
};

struct Issue {
    std::string type;
    std::string title;
    std::string whatHappened;
    std::string whyItMatters;
    std::string betterVersion;
    std::string practiceFocus;
    std::vector<std::string> practiceExamples;
    std::int64_t priority = 0;
    std::int64_t evidenceIndex = 0;

    // All nine keys are required, so one absent, null or mistyped field makes decodeText return
    // none for the entire payload.
    static Issue decode(const json::Json& object)
    {
        return Issue {
            json::require<std::string>(object, "type"),
            json::require<std::string>(object, "title"),
            json::require<std::string>(object, "what_happened"),
            json::require<std::string>(object, "why_it_matters"),
            json::require<std::string>(object, "better_version"),
            json::require<std::string>(object, "practice_focus"),
            json::require<std::vector<std::string>>(object, "practice_examples"),
            json::require<std::int64_t>(object, "priority"),
            json::require<std::int64_t>(object, "evidence_index"),
        };
    }
};

struct ReviewPayload {
    std::vector<Issue> issues;

    static ReviewPayload decode(const json::Json& object)
    {
        ReviewPayload payload;
        for (const json::Json& issue : requireArray(object, "issues")) {
            payload.issues.push_back(Issue::decode(issue));
        }
        return payload;
    }
};

// Any failure to read the text as the record, malformed JSON included.
template <typename Record> std::optional<Record> decodeText(const std::string& text)
{
    // Only decoding and JSON library exceptions become none; any other exception propagates to the
    // caller.
    try {
        return Record::decode(json::parse(text));
    } catch (const json::DecodingError&) {
        return std::nullopt;
    } catch (const json::Json::exception&) {
        return std::nullopt;
    }
}

QString text(const std::string& utf8)
{
    // The bytes are read as UTF-8.
    return QString::fromStdString(utf8);
}

// The spoken-sentence rule of a coaching issue, applied to the answer's own
// fields: the better version when it is a speakable sentence, else the first
// example that is, else the better version as written.
QString chosenBetterVersion(const Issue& issue)
{
    // For example, if the better version is not a speakable sentence but the second example is,
    // the normalized second example is returned.
    if (const auto sentence = PracticeSentence::normalized(text(issue.betterVersion))) {
        return *sentence;
    }
    for (const std::string& example : issue.practiceExamples) {
        if (const auto sentence = PracticeSentence::normalized(text(example))) {
            return *sentence;
        }
    }
    return text(issue.betterVersion);
}

bool isValid(const Issue& issue, std::size_t candidateCount)
{
    // For example, with 5 candidates, evidence indexes 0 to 4 and priorities 1 to 100 pass, and
    // any type the cloud identifier table does not know fails.
    return IssueType::fromCloudIdentifier(text(issue.type)).has_value() && issue.priority >= 1 && issue.priority <= 100
        && issue.evidenceIndex >= 0 && static_cast<std::size_t>(issue.evidenceIndex) < candidateCount;
}

CoachingIssue makeIssue(const Issue& issue, const std::vector<CandidateMoment>& candidates)
{
    QStringList examples;
    for (const std::string& example : issue.practiceExamples) {
        examples.append(text(example));
    }
    // The type lookup is dereferenced and the candidate is indexed without checks, so this must
    // only run on issues that passed isValid. The evidence is the candidate's redacted excerpt,
    // never the raw turn.
    return CoachingIssue(Platform::Uuid::random(), *IssueType::fromCloudIdentifier(text(issue.type)), text(issue.title),
        text(issue.whatHappened), text(issue.whyItMatters), chosenBetterVersion(issue), text(issue.practiceFocus),
        candidates[static_cast<std::size_t>(issue.evidenceIndex)].redactedText, static_cast<double>(issue.priority),
        std::move(examples), std::nullopt);
}

// One issue per type: a later one replaces the kept one only with a strictly
// higher relevance, in the kept one's place.
void keepStrongestOfType(std::vector<CoachingIssue>& kept, CoachingIssue issue)
{
    for (CoachingIssue& existing : kept) {
        if (existing.type == issue.type) {
            // An equal score keeps the earlier issue, so the first of two tied issues survives.
            if (issue.relevanceScore > existing.relevanceScore) {
                existing = std::move(issue);
            }
            return;
        }
    }
    kept.push_back(std::move(issue));
}

} // namespace

const QUrl& CloudReviewService::endpoint()
{
    static const QUrl url(QStringLiteral("https://api.openai.com/v1/chat/completions"));
    return url;
}

QCoro::Task<std::vector<CoachingIssue>> CloudReviewService::generate(std::vector<CandidateMoment> candidates)
{
    (void)candidates;
    throw CloudReviewError::missingKey();
    co_return std::vector<CoachingIssue> {};
}

std::vector<CoachingIssue> CloudReviewService::parseResponse(
    const QByteArray& body, const std::vector<CandidateMoment>& candidates, std::int64_t maximumIssues)
{
    // Malformed JSON and an envelope without a valid `choices` array both end up here.
    const auto envelope = decodeText<CompletionEnvelope>(body.toStdString());
    if (!envelope) {
        throw CloudReviewError::invalidResponse(QStringLiteral("响应外层结构"));
    }
    if (envelope->choices.empty()) {
        throw CloudReviewError::invalidResponse(QStringLiteral("没有候选回复"));
    }
    const Choice& choice = envelope->choices.front();
    // A refusal wins over the finish reason and the content, so a refusal that also has text still
    // throws refused.
    if (choice.message.refusal) {
        throw CloudReviewError::refused();
    }
    // An absent finish reason compares unequal to "length" and passes.
    if (choice.finishReason == "length") {
        throw CloudReviewError::invalidResponse(QStringLiteral("输出被截断"));
    }
    if (!choice.message.content || choice.message.content->empty()) {
        throw CloudReviewError::invalidResponse(QStringLiteral("回复内容为空"));
    }
    const auto payload = decodeText<ReviewPayload>(*choice.message.content);
    if (!payload) {
        throw CloudReviewError::invalidResponse(QStringLiteral("结构化字段"));
    }
    // The count is checked before deduplication. With a limit of 5, six issues are rejected even
    // if two of them share a type.
    if (static_cast<std::int64_t>(payload->issues.size()) > maximumIssues) {
        throw CloudReviewError::invalidResponse(QStringLiteral("建议数量超过上限"));
    }
    // Every issue is validated before any is converted, so one out-of-range issue rejects the
    // whole answer.
    for (const Issue& issue : payload->issues) {
        if (!isValid(issue, candidates.size())) {
            throw CloudReviewError::invalidResponse(QStringLiteral("字段取值范围"));
        }
    }
    std::vector<CoachingIssue> kept;
    for (const Issue& issue : payload->issues) {
        keepStrongestOfType(kept, makeIssue(issue, candidates));
    }
    return kept;
}

} // namespace Corvale
