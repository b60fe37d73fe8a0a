/*
 * Runs prompts against the session's model one at a time. respond() claims an atomic busy flag,
 * checks cancellation and availability, and sends the instructions with a snapshot of earlier
 * exchanges. It then parses the answer and only afterwards appends the exchange under the
 * transcript mutex; a scoped guard releases the flag on every exit.
 */
#include "Platform/LanguageModelSession.h"

namespace Platform {

namespace {

// Clears the session's busy flag on every way out of respond().
class RespondingScope {
public:
    explicit RespondingScope(std::atomic<bool>& flag)
        : flag_(flag)
    {
    }
    ~RespondingScope() { flag_ = false; }
    RespondingScope(const RespondingScope&) = delete;
    RespondingScope& operator=(const RespondingScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

} // namespace

LanguageModelSession::GenerationError::GenerationError(Kind kind, std::string debugDescription)
    : std::runtime_error(description(kind))
    , kind_(kind)
    , debugDescription_(std::move(debugDescription))
{
}

std::string LanguageModelSession::GenerationError::description(Kind kind)
{
    switch (kind) {
    case Kind::assetsUnavailable:
        return "The language model is not available on this device.";
    case Kind::decodingFailure:
        return "The language model's answer did not match the requested structure.";
    case Kind::concurrentRequests:
        return "The session is already answering another prompt.";
    }
    // Reached only for a Kind value outside the enum.
    return "The language model could not answer.";
}

LanguageModelSession::LanguageModelSession(std::shared_ptr<SystemLanguageModel> model, std::string instructions)
    : model_(std::move(model))
    , instructions_(std::move(instructions))
{
    if (!model_) {
        model_ = SystemLanguageModel::defaultModel();
    }
}

std::vector<SystemLanguageModel::Exchange> LanguageModelSession::transcript() const
{
    std::lock_guard lock(transcriptMutex_);
    return transcript_;
}

GeneratedContent LanguageModelSession::respond(const std::string& prompt, const GenerationSchema& schema,
    bool includeSchemaInPrompt, const GenerationOptions& options, const CancellationToken& token)
{
    // exchange returns the previous value, so of two racing callers exactly one sees false and
    // goes on; the other throws before any scope exists, which leaves the flag to the first
    // caller.
    if (responding_.exchange(true)) {
        throw GenerationError(GenerationError::Kind::concurrentRequests);
    }
    RespondingScope scope(responding_);
    token.throwIfCancelled();
    if (!model_->isAvailable()) {
        throw GenerationError(GenerationError::Kind::assetsUnavailable);
    }

    // transcript() locks only briefly and returns a copy, so the request carries the exchanges as
    // they stood before this prompt.
    SystemLanguageModel::Request request { instructions_, transcript(), prompt, schema, includeSchemaInPrompt,
        options };
    // The model's call is not made under the transcript lock: it may take
    // seconds, and transcript() must stay answerable meanwhile.
    std::string answer = model_->generate(request, token);
    // A cancellation that arrives while the model answers discards the answer, which then never
    // reaches the transcript.
    token.throwIfCancelled();

    GeneratedContent content = [&] {
        try {
            return GeneratedContent::fromJsonText(answer);
        } catch (const json::DecodingError& error) {
            // Parse failures are rethrown as decodingFailure, and the parser's message is kept as
            // debugDescription.
            throw GenerationError(GenerationError::Kind::decodingFailure, error.what());
        }
    }();
    std::lock_guard lock(transcriptMutex_);
    transcript_.push_back(SystemLanguageModel::Exchange { prompt, std::move(answer) });
    return content;
}

} // namespace Platform
