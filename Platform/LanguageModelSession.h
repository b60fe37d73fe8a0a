#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/GeneratedContent.h"
#include "Platform/GenerationOptions.h"
#include "Platform/GenerationSchema.h"
#include "Platform/SystemLanguageModel.h"

#include <atomic>
#include <concepts>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Platform {

// A type a guided generation can produce: it names its schema and is made
// from the generated content, failing with json::DecodingError when a
// property is missing or mistyped.
template <typename T>
concept Generable = requires(const GeneratedContent& content)
{
    {
        T::generationSchema()
        } -> std::convertible_to<GenerationSchema>;
    T(content);
};

// A conversation with a language model under fixed instructions. Each
// respond() sees the instructions and every earlier exchange of this session;
// a new session starts with none. One request at a time: a second respond()
// while one runs fails with concurrentRequests. No tool calling: the stand-in
// model has no tools to offer.
class LanguageModelSession {
public:
    class GenerationError : public std::runtime_error {
    public:
        enum class Kind {
            // The model is not available on this device.
            assetsUnavailable,
            // The answer did not match the requested schema.
            decodingFailure,
            // The session was already answering another prompt.
            concurrentRequests,
        };

        // what() is the kind's description; `debugDescription` says what
        // exactly went wrong, for logs.
        explicit GenerationError(Kind kind, std::string debugDescription = {});
        Kind kind() const noexcept { return kind_; }
        const std::string& debugDescription() const noexcept { return debugDescription_; }

        static std::string description(Kind kind);

    private:
        Kind kind_;
        std::string debugDescription_;
    };

    template <typename Content> struct Response {
        Content content;
        GeneratedContent rawContent;
    };

    LanguageModelSession(std::shared_ptr<SystemLanguageModel> model, std::string instructions);

    LanguageModelSession(const LanguageModelSession&) = delete;
    LanguageModelSession& operator=(const LanguageModelSession&) = delete;

    const std::string& instructions() const noexcept { return instructions_; }
    std::vector<SystemLanguageModel::Exchange> transcript() const;
    bool isResponding() const noexcept { return responding_; }

    // Blocks until the model has answered `prompt` in the shape of `schema`.
    // Fails with GenerationError (assetsUnavailable when the model is not
    // available, decodingFailure when the answer is not one JSON value),
    // with CancellationError when `token` is cancelled, or with the model's
    // own error. Only an answered prompt joins the transcript.
    GeneratedContent respond(const std::string& prompt, const GenerationSchema& schema, bool includeSchemaInPrompt,
        const GenerationOptions& options = {}, const CancellationToken& token = {});

    // The same, decoded strictly into `Content`; a content that does not
    // convert fails with GenerationError(decodingFailure).
    template <Generable Content>
    Response<Content> respond(const std::string& prompt, bool includeSchemaInPrompt = true,
        const GenerationOptions& options = {}, const CancellationToken& token = {})
    {
        GeneratedContent raw = respond(prompt, Content::generationSchema(), includeSchemaInPrompt, options, token);
        try {
            Content content(raw);
            return Response<Content> { std::move(content), std::move(raw) };
        } catch (const json::DecodingError& error) {
            throw GenerationError(GenerationError::Kind::decodingFailure, error.what());
        }
    }

private:
    std::shared_ptr<SystemLanguageModel> model_;
    std::string instructions_;
    mutable std::mutex transcriptMutex_;
    std::vector<SystemLanguageModel::Exchange> transcript_;
    std::atomic<bool> responding_ { false };
};

} // namespace Platform
