/*
 * Checks CloudReviewError's sentences, that CloudReviewService refuses to generate without a key,
 * and how parseResponse turns a provider answer into coaching issues or into an invalidResponse
 * error with a detail. answer wraps a content object as the string content of the first choice's
 * message. issue builds one issue with every field present, so each case changes only what it
 * tests. expectInvalidResponse runs parseResponse against fresh candidates and requires an
 * invalidResponse error with the given detail.
 */
#include "Corvale/coaching/CloudReviewService.h"
#include "Corvale/testing/CoroutineHarness.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

using namespace Corvale;

namespace {

using Json = nlohmann::json;

std::vector<CandidateMoment> candidates(int count)
{
    std::vector<CandidateMoment> result;
    for (int i = 0; i < count; ++i) {
        CandidateMoment candidate;
        candidate.id = Platform::Uuid::random();
        // Each excerpt differs by its index, so an issue's evidence shows which candidate its
        // evidence_index chose.
        candidate.redactedText = QStringLiteral("Excerpt %1 with [EMAIL] inside.").arg(i);
        result.push_back(candidate);
    }
    return result;
}

// evidence_index is a position in the candidate list passed to parseResponse.
Json issue(const std::string& type, std::int64_t priority, std::int64_t evidenceIndex)
{
    return Json {
        { "type", type },
        { "title", "先说结论" },
        { "priority", priority },
        { "what_happened", "回答先铺垫背景。" },
        { "why_it_matters", "听众更快抓住重点。" },
        { "better_version", "We should ship the fix today." },
        { "practice_focus", "先结论" },
        { "practice_examples", Json { "We should ship the fix today.", "The fix is ready to ship." } },
        { "evidence_index", evidenceIndex },
    };
}

// A provider answer whose first choice carries `content` as its message text.
QByteArray answer(const Json& content, const Json& choiceExtras = Json::object())
{
    // content is dumped to a string, so the message text is JSON held inside a JSON string.
    Json choice { { "message", { { "role", "assistant" }, { "content", content.dump() } } } };
    // update overwrites or adds keys, so extras such as finish_reason sit beside message in the
    // same choice.
    choice.update(choiceExtras);
    return QByteArray::fromStdString(Json { { "id", "x" }, { "choices", Json { choice } } }.dump());
}

QByteArray answerWithIssues(const Json& issues)
{
    return answer(Json { { "issues", issues } });
}

void expectInvalidResponse(
    const QByteArray& body, const QString& detail, std::int64_t maximumIssues = 8, int candidateCount = 3)
{
    try {
        CloudReviewService::parseResponse(body, candidates(candidateCount), maximumIssues);
        // Reached only when parseResponse returns. Any exception other than CloudReviewError
        // escapes and fails the test through gtest.
        ADD_FAILURE() << "parsed: " << body.toStdString();
    } catch (const CloudReviewError& error) {
        EXPECT_EQ(error.kind(), CloudReviewError::Kind::invalidResponse) << body.toStdString();
        EXPECT_EQ(error.detail(), detail) << body.toStdString();
    }
}

} // namespace

TEST(CloudReviewError, DescriptionsAreTheExactSentences)
{
    const std::vector<std::pair<CloudReviewError, QString>> cases {
        { CloudReviewError::dailyLimit(20), QStringLiteral("测试期云端每日最多请求 20 次。") },
        { CloudReviewError::invalidResponse(QStringLiteral("响应外层结构")),
            QStringLiteral("云端返回无法读取（响应外层结构）。") },
        { CloudReviewError::serviceUnavailable(503),
            QStringLiteral("云端请求失败（HTTP 503）。请检查测试密钥、账户额度和网络连接。") },
        { CloudReviewError::missingKey(), QStringLiteral("未配置测试期云端 API 密钥。") },
        { CloudReviewError::refused(), QStringLiteral("云端模型未生成复盘内容。") },
    };
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.localizedDescription(), description);
        // what() gives the same sentence, as UTF-8.
        EXPECT_EQ(std::string(error.what()), description.toStdString());
    }
    EXPECT_EQ(CloudReviewError::serviceUnavailable(429).number(), 429);
    // A negative limit is formatted as given.
    EXPECT_EQ(
        CloudReviewError::dailyLimit(-3).localizedDescription(), QStringLiteral("测试期云端每日最多请求 -3 次。"));
}

TEST(CloudReviewService, IsInertAndRefusesEveryReview)
{
    EXPECT_FALSE(CloudReviewService::isConfigured);
    EXPECT_STREQ(CloudReviewService::modelIdentifier, "gpt-5.6-sol");
    EXPECT_STREQ(CloudReviewService::modelDisplayName, "GPT-5.6 Sol");
    EXPECT_EQ(CloudReviewService::dailyRequestLimit, 20);
    // The endpoint must be a valid https URL on the chat completions path.
    EXPECT_EQ(CloudReviewService::endpoint().scheme(), QStringLiteral("https"));
    EXPECT_EQ(CloudReviewService::endpoint().path(), QStringLiteral("/v1/chat/completions"));
    EXPECT_TRUE(CloudReviewService::endpoint().isValid());

    try {
        // runTask drives the coroutine, which must end by throwing missingKey.
        runTask(CloudReviewService::generate(candidates(2)));
        FAIL() << "generate returned issues";
    } catch (const CloudReviewError& error) {
        EXPECT_EQ(error.kind(), CloudReviewError::Kind::missingKey);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("未配置测试期云端 API 密钥。"));
    }
}

TEST(CloudReviewService, MalformedAnswersFailWithTheirDetail)
{
    const Json oneIssue = Json { issue("clarity", 50, 0) };
    // Each variant breaks one field of an otherwise valid issue.
    const Json withoutEvidenceIndex = [] {
        Json issues { issue("clarity", 50, 0) };
        issues[0].erase("evidence_index");
        return issues;
    }();
    const Json fractionalPriority = [] {
        Json issues { issue("clarity", 50, 0) };
        issues[0]["priority"] = 50.5;
        return issues;
    }();
    const auto envelope = [](const Json& message) {
        return QByteArray::fromStdString(Json { { "choices", Json { { { "message", message } } } } }.dump());
    };
    // Unreadable JSON, a non-object body, missing or null choices, and a choice that does not
    // decode share one detail. An empty choices array and a length finish each have their own
    // detail. Empty, missing or null content shares one more. Content that is not an object with a
    // well-formed issues array, including a missing evidence_index or a fractional priority,
    // shares the last.
    const std::vector<std::pair<QByteArray, QString>> cases {
        { "not json", QStringLiteral("响应外层结构") },
        { "", QStringLiteral("响应外层结构") },
        { R"({"id": "x"})", QStringLiteral("响应外层结构") },
        { R"({"choices": null})", QStringLiteral("响应外层结构") },
        { R"({"choices": [{"finish_reason": "stop"}]})", QStringLiteral("响应外层结构") },
        { R"({"choices": [{"message": {"content": 5}}]})", QStringLiteral("响应外层结构") },
        // A later choice that does not decode fails the whole envelope.
        { R"({"choices": [{"message": {"content": "{}"}}, {"message": 1}]})", QStringLiteral("响应外层结构") },
        { "[]", QStringLiteral("响应外层结构") },
        { R"({"choices": []})", QStringLiteral("没有候选回复") },
        { answer(Json { { "issues", oneIssue } }, Json { { "finish_reason", "length" } }),
            QStringLiteral("输出被截断") },
        { envelope(Json { { "content", "" } }), QStringLiteral("回复内容为空") },
        { envelope(Json::object()), QStringLiteral("回复内容为空") },
        { envelope(Json { { "content", nullptr }, { "refusal", nullptr } }), QStringLiteral("回复内容为空") },
        { envelope(Json { { "content", "not json" } }), QStringLiteral("结构化字段") },
        { envelope(Json { { "content", "[]" } }), QStringLiteral("结构化字段") },
        { answer(Json { { "findings", oneIssue } }), QStringLiteral("结构化字段") },
        { answerWithIssues(withoutEvidenceIndex), QStringLiteral("结构化字段") },
        { answerWithIssues(fractionalPriority), QStringLiteral("结构化字段") },
    };
    for (const auto& [body, detail] : cases) {
        expectInvalidResponse(body, detail);
    }
}

TEST(CloudReviewService, RefusalWinsOverEveryLaterCheck)
{
    const auto refusal = [](const Json& refusalValue) {
        // Empty content with a length finish would otherwise count as truncated. A refusal string,
        // even an empty one, makes it refused, while a null refusal does not.
        Json choice { { "message", { { "content", "" }, { "refusal", refusalValue } } },
            { "finish_reason", "length" } };
        return QByteArray::fromStdString(Json { { "choices", Json { choice } } }.dump());
    };
    for (const Json& value : { Json("I can't help with that."), Json("") }) {
        try {
            CloudReviewService::parseResponse(refusal(value), candidates(1), 8);
            ADD_FAILURE() << "no refusal for " << value.dump();
        } catch (const CloudReviewError& error) {
            EXPECT_EQ(error.kind(), CloudReviewError::Kind::refused);
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("云端模型未生成复盘内容。"));
        }
    }
}

TEST(CloudReviewService, OtherFinishReasonsGoOnToTheContent)
{
    // None of these three reasons stops parsing, the content filter finish included; the issues
    // are still read.
    for (const Json& reason : { Json("stop"), Json(nullptr), Json("content_filter") }) {
        const auto issues = CloudReviewService::parseResponse(
            answer(Json { { "issues", Json { issue("grammar", 40, 1) } } }, Json { { "finish_reason", reason } }),
            candidates(2), 8);
        EXPECT_EQ(issues.size(), 1u) << reason.dump();
    }
    // An empty issues array is a valid answer with no issues.
    EXPECT_TRUE(CloudReviewService::parseResponse(answerWithIssues(Json::array()), candidates(2), 8).empty());
}

TEST(CloudReviewService, IssueCountIsBoundedByTheMaximum)
{
    Json four = Json::array();
    // Four distinct types, so keeping one issue per type cannot bring the count under the limit.
    for (const char* type : { "clarity", "grammar", "concision", "directness" }) {
        four.push_back(issue(type, 50, 0));
    }
    expectInvalidResponse(answerWithIssues(four), QStringLiteral("建议数量超过上限"), 3);
    four.erase(3);
    // Exactly the maximum is accepted.
    EXPECT_EQ(CloudReviewService::parseResponse(answerWithIssues(four), candidates(3), 3).size(), 3u);
}

TEST(CloudReviewService, OneOutOfRangeIssueFailsTheWholeAnswer)
{
    // Priority must be 1 to 100 and evidence_index 0 to 2 for three candidates. The type must be
    // an exact known snake_case name, so capitalised, unknown and camelCase spellings are refused.
    const std::vector<Json> badIssues {
        issue("clarity", 0, 0),
        issue("clarity", 101, 0),
        issue("clarity", 50, -1),
        issue("clarity", 50, 3),
        issue("Clarity", 50, 0),
        issue("clear_speech", 50, 0),
        issue("answerStructure", 50, 0),
    };
    for (const Json& bad : badIssues) {
        // The valid issue goes first, so the case shows that one bad issue later in the list fails
        // the whole answer.
        expectInvalidResponse(answerWithIssues(Json { issue("grammar", 60, 0), bad }), QStringLiteral("字段取值范围"));
    }
    // The bounds themselves are valid.
    const auto issues = CloudReviewService::parseResponse(
        answerWithIssues(Json { issue("clarity", 1, 0), issue("grammar", 100, 2) }), candidates(3), 8);
    EXPECT_EQ(issues.size(), 2u);
}

TEST(CloudReviewService, BuildsIssuesFromValidAnswers)
{
    const auto sent = candidates(3);
    Json item = issue("answer_structure", 73, 2);
    // Four examples with padding and a lead-in, to show that examples are neither trimmed nor
    // rewritten.
    item["practice_examples"] = Json { "  Ship it today.  ", "You could say: ship it", "Two", "Three" };
    const auto issues = CloudReviewService::parseResponse(answerWithIssues(Json { item }), sent, 8);
    ASSERT_EQ(issues.size(), 1u);
    const CoachingIssue& built = issues[0];
    EXPECT_EQ(built.type, IssueType::answerStructure);
    EXPECT_EQ(built.title, QStringLiteral("先说结论"));
    EXPECT_EQ(built.whatHappened, QStringLiteral("回答先铺垫背景。"));
    EXPECT_EQ(built.whyItMatters, QStringLiteral("听众更快抓住重点。"));
    EXPECT_EQ(built.practiceFocus, QStringLiteral("先结论"));
    EXPECT_EQ(built.betterVersion, QStringLiteral("We should ship the fix today."));
    // evidence_index 2 picks the third candidate's redacted text.
    EXPECT_EQ(built.evidence, sent[2].redactedText);
    // Priority 73 becomes the relevance score 73.0.
    EXPECT_EQ(built.relevanceScore, 73.0);
    // Examples come as written, only cut to three.
    EXPECT_EQ(built.practiceExamples,
        (QStringList {
            QStringLiteral("  Ship it today.  "), QStringLiteral("You could say: ship it"), QStringLiteral("Two") }));
    EXPECT_FALSE(built.evidenceReference.has_value());

    Json bare = issue("grammar", 10, 0);
    bare["practice_examples"] = Json::array();
    // Quotes around the better version are removed, and with no examples given, that version
    // becomes the only example.
    bare["better_version"] = "\"Please send it by Friday.\"";
    const auto withoutExamples = CloudReviewService::parseResponse(answerWithIssues(Json { bare }), sent, 8);
    ASSERT_EQ(withoutExamples.size(), 1u);
    EXPECT_EQ(withoutExamples[0].betterVersion, QStringLiteral("Please send it by Friday."));
    EXPECT_EQ(withoutExamples[0].practiceExamples, QStringList { QStringLiteral("Please send it by Friday.") });
}

TEST(CloudReviewService, BetterVersionFallsBackToTheFirstSpeakableExample)
{
    // A better version the service does not count as speakable is replaced by the first example it
    // does count. A "You could say:" lead-in and the quotes are stripped from that example, and
    // "Yes." is passed over.
    const std::vector<std::tuple<std::string, Json, QString>> cases {
        { "更直接地说", Json { "好的", "You could say: \"Let us ship it now.\"" },
            QStringLiteral("Let us ship it now.") },
        { "Try saying this", Json { "Yes.", "The plan works." }, QStringLiteral("The plan works.") },
        // Nothing speakable anywhere: the better version stays as written.
        { "改进", Json { "好" }, QStringLiteral("改进") },
    };
    for (const auto& [betterVersion, examples, expected] : cases) {
        Json item = issue("clarity", 50, 0);
        item["better_version"] = betterVersion;
        item["practice_examples"] = examples;
        const auto issues = CloudReviewService::parseResponse(answerWithIssues(Json { item }), candidates(1), 8);
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].betterVersion, expected) << betterVersion;
    }
}

TEST(CloudReviewService, KeepsTheStrongestIssueOfEachType)
{
    const auto sent = candidates(3);
    // Of the two clarity issues, the one with priority 90 is kept, with its own evidence from
    // candidate 1.
    const auto higher = CloudReviewService::parseResponse(
        answerWithIssues(Json { issue("clarity", 70, 0), issue("grammar", 20, 1), issue("clarity", 90, 1) }), sent, 8);
    ASSERT_EQ(higher.size(), 2u);
    // Types are gathered in a set, so the test does not depend on output order.
    std::set<IssueType::Case> types;
    for (const CoachingIssue& kept : higher) {
        types.insert(kept.type);
        if (kept.type == IssueType::clarity) {
            EXPECT_EQ(kept.relevanceScore, 90.0);
            EXPECT_EQ(kept.evidence, sent[1].redactedText);
        }
    }
    EXPECT_EQ(types, (std::set<IssueType::Case> { IssueType::clarity, IssueType::grammar }));

    // On a tie, the earlier issue stays, with candidate 0's evidence.
    const auto tie = CloudReviewService::parseResponse(
        answerWithIssues(Json { issue("clarity", 80, 0), issue("clarity", 80, 2) }), sent, 8);
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].evidence, sent[0].redactedText);
}
