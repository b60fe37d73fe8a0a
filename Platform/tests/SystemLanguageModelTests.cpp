/*
 * Runs LanguageModelSession against QueuedModel, a SystemLanguageModel whose generate records each
 * request and answers from a scripted queue, and against the default model. Reading is the typed
 * result: its schema goes into each request, and its constructor reads the decoded content. The
 * tests cover availability checks, which request fields reach the model, how earlier turns carry
 * into later requests, which answers are rejected as decoding failures, recovery after a thrown
 * answer, cancellation, and the JSON form of a schema.
 */
#include "Platform/LanguageModelSession.h"
#include "Platform/SystemLanguageModel.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

using Platform::CancellationError;
using Platform::CancellationSource;
using Platform::GeneratedContent;
using Platform::GenerationOptions;
using Platform::GenerationSchema;
using Platform::LanguageModelSession;
using Platform::SystemLanguageModel;

namespace {

using GenerationError = LanguageModelSession::GenerationError;

// Answers from a queue and keeps every request it was asked.
class QueuedModel final : public SystemLanguageModel {
public:
    // What availability() reports; tests set it to unavailable to show that the session then never
    // reaches generate.
    Availability availabilityValue = Availability::available();
    // Answers are functions rather than strings so that one can throw; each generate call uses the
    // front one.
    std::deque<std::function<std::string()>> answers;
    std::vector<Request> requests;

    Availability availability() const override { return availabilityValue; }

protected:
    // The request is recorded before the queue is checked, so even a call that finds no scripted
    // answer and throws logic_error shows up in requests.
    std::string generate(const Request& request, const Platform::CancellationToken&) override
    {
        requests.push_back(request);
        if (answers.empty()) {
            throw std::logic_error("no answer scripted");
        }
        // The answer is popped before it runs, so an answer that throws is still used up and the
        // next call gets the next one.
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer();
    }
};

// Its schema lists count before label; the schema test expects that order in x-order and required.
struct Reading {
    std::int64_t count = 0;
    std::string label;

    static GenerationSchema generationSchema()
    {
        return GenerationSchema::object(std::nullopt,
            { GenerationSchema::property("count", "How many", GenerationSchema::integer()),
                GenerationSchema::property("label", std::nullopt, GenerationSchema::string()) });
    }

    // Each field is read by name from the decoded content, so the schema property names and these
    // keys must match.
    explicit Reading(const GeneratedContent& content)
        : count(content.value<std::int64_t>("count"))
        , label(content.value<std::string>("label"))
    {
    }
};

// The text is copied into the lambda, so the answer does not depend on the caller's string.
std::function<std::string()> says(std::string text)
{
    return [text] { return text; };
}

} // namespace

TEST(SystemLanguageModel, DefaultModelIsNeverEligibleOnLinux)
{
    // Asked twice, the default model must be the same pointer, i.e. one shared instance.
    const auto model = SystemLanguageModel::defaultModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model, SystemLanguageModel::defaultModel());
    EXPECT_FALSE(model->isAvailable());
    EXPECT_EQ(model->availability().unavailableReason(), SystemLanguageModel::UnavailableReason::deviceNotEligible);

    // An unavailable model must fail with assetsUnavailable and add no turn to the transcript.
    LanguageModelSession session(model, "Be brief.");
    try {
        session.respond<Reading>("Count.");
        FAIL() << "an unavailable model answered";
    } catch (const GenerationError& error) {
        EXPECT_EQ(error.kind(), GenerationError::Kind::assetsUnavailable);
    }
    EXPECT_TRUE(session.transcript().empty());
}

TEST(SystemLanguageModel, UnavailableScriptedModelIsNotAsked)
{
    auto model = std::make_shared<QueuedModel>();
    model->availabilityValue
        = SystemLanguageModel::Availability::unavailable(SystemLanguageModel::UnavailableReason::modelNotReady);
    // An answer is queued so that an empty request list proves generate was skipped, not that it
    // had nothing to answer.
    model->answers.push_back(says(R"({"count": 1, "label": "x"})"));
    LanguageModelSession session(model, "Be brief.");
    EXPECT_THROW(session.respond<Reading>("Count."), GenerationError);
    EXPECT_TRUE(model->requests.empty());
}

TEST(SystemLanguageModel, TypedRespondDecodesAndPassesTheWholeRequest)
{
    auto model = std::make_shared<QueuedModel>();
    // An unknown "extra" property is ignored; the next answer's 4.0 decodes as the integer 4,
    // while 1.5 is rejected further down.
    model->answers.push_back(says(R"({"count": 3, "label": "three", "extra": true})"));
    model->answers.push_back(says(R"({"count": 4.0, "label": "four"})"));
    LanguageModelSession session(model, "Be brief.");

    // The true here is what appears as includeSchemaInPrompt in the first request; the second call
    // passes false.
    const auto first = session.respond<Reading>("One?", true, GenerationOptions {});
    EXPECT_EQ(first.content.count, 3);
    EXPECT_EQ(first.content.label, "three");
    const auto second = session.respond<Reading>("Two?", false);
    EXPECT_EQ(second.content.count, 4);

    ASSERT_EQ(model->requests.size(), 2u);
    const auto& request = model->requests[0];
    EXPECT_EQ(request.instructions, "Be brief.");
    EXPECT_EQ(request.prompt, "One?");
    EXPECT_TRUE(request.includeSchemaInPrompt);
    EXPECT_EQ(request.schema, Reading::generationSchema());
    EXPECT_EQ(request.options, GenerationOptions {});
    EXPECT_TRUE(request.transcript.empty());
    // The session carries its earlier turn into the next request.
    ASSERT_EQ(model->requests[1].transcript.size(), 1u);
    EXPECT_EQ(model->requests[1].transcript[0].prompt, "One?");
    EXPECT_FALSE(model->requests[1].includeSchemaInPrompt);
    EXPECT_EQ(session.transcript().size(), 2u);
}

TEST(SystemLanguageModel, AnswersThatDoNotFitTheTypeFailAsDecodingFailures)
{
    // Each answer fails differently: not JSON, label missing, count a string, count fractional,
    // count null, an array instead of an object, text after the object.
    const std::vector<std::string> answers {
        "not json",
        R"({"count": 1})",
        R"({"count": "1", "label": "x"})",
        R"({"count": 1.5, "label": "x"})",
        R"({"count": null, "label": "x"})",
        R"([1, "x"])",
        R"({"count": 1, "label": "x"} trailing)",
    };
    for (const std::string& answer : answers) {
        // A fresh model and session per answer, so one failure leaves no state for the next.
        auto model = std::make_shared<QueuedModel>();
        model->answers.push_back(says(answer));
        LanguageModelSession session(model, "");
        try {
            session.respond<Reading>("?");
            ADD_FAILURE() << "accepted: " << answer;
        } catch (const GenerationError& error) {
            EXPECT_EQ(error.kind(), GenerationError::Kind::decodingFailure) << answer;
        }
    }
}

TEST(SystemLanguageModel, FailuresLeaveTheTranscriptAndTheSessionUsable)
{
    auto model = std::make_shared<QueuedModel>();
    // The first answer throws runtime_error, which must come out of respond unchanged, not wrapped
    // in GenerationError.
    model->answers.push_back([]() -> std::string { throw std::runtime_error("model crashed"); });
    model->answers.push_back(says(R"({"count": 2, "label": "ok"})"));
    LanguageModelSession session(model, "");

    EXPECT_THROW(session.respond<Reading>("first"), std::runtime_error);
    EXPECT_FALSE(session.isResponding());
    EXPECT_TRUE(session.transcript().empty());
    EXPECT_EQ(session.respond<Reading>("second").content.count, 2);
    // The failed turn was not kept, so the second request carries no earlier turn.
    EXPECT_TRUE(model->requests[1].transcript.empty());
}

TEST(SystemLanguageModel, CancelledTokenStopsBeforeTheModelIsAsked)
{
    auto model = std::make_shared<QueuedModel>();
    model->answers.push_back(says(R"({"count": 2, "label": "ok"})"));
    LanguageModelSession session(model, "");
    CancellationSource source;
    source.cancel();
    // The token is cancelled before respond, so it must throw without recording a request.
    EXPECT_THROW(session.respond<Reading>("?", true, {}, source.token()), CancellationError);
    EXPECT_TRUE(model->requests.empty());
}

TEST(SystemLanguageModel, SchemaKeepsPropertyOrderAndDescriptions)
{
    // The outer object has no description, so its JSON must have no description key.
    const auto schema = GenerationSchema::object(std::nullopt,
        { GenerationSchema::property("items", "All of them", GenerationSchema::array(Reading::generationSchema())) });
    const auto json = schema.jsonSchema();
    EXPECT_FALSE(json.contains("description"));
    EXPECT_EQ(json["properties"]["items"]["description"], "All of them");
    const auto& item = json["properties"]["items"]["items"];
    EXPECT_EQ(item["x-order"], (Platform::json::Json { "count", "label" }));
    EXPECT_EQ(item["required"], (Platform::json::Json { "count", "label" }));
    EXPECT_EQ(item["properties"]["count"]["type"], "integer");
    EXPECT_EQ(item["properties"]["count"]["description"], "How many");
    EXPECT_FALSE(item["properties"]["label"].contains("description"));
    EXPECT_EQ(item["additionalProperties"], false);

    // Equality compares structure: the array schemas differ only in their element type.
    EXPECT_FALSE(schema == Reading::generationSchema());
    EXPECT_TRUE(
        GenerationSchema::array(GenerationSchema::string()) == GenerationSchema::array(GenerationSchema::string()));
    EXPECT_FALSE(
        GenerationSchema::array(GenerationSchema::string()) == GenerationSchema::array(GenerationSchema::integer()));
}
