#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/GenerationOptions.h"
#include "Platform/GenerationSchema.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class LanguageModelSession;

// The operating system's on-device language model. Linux has none:
// defaultModel() always reports itself unavailable because the device is not
// eligible. The interface exists so the callers' rule fallbacks have a real
// seam, and so tests can script a model's answers.
//
// Implementations are shared between threads: availability() may be asked
// from any thread, and generate() runs on whichever thread a session's
// respond() is called on.
class SystemLanguageModel {
public:
    enum class UnavailableReason {
        deviceNotEligible,
        appleIntelligenceNotEnabled,
        modelNotReady,
        // A reason this build does not know by name.
        other,
    };

    class Availability {
    public:
        static Availability available() { return Availability(std::nullopt); }
        static Availability unavailable(UnavailableReason reason) { return Availability(reason); }

        bool isAvailable() const noexcept { return !reason_; }
        // None while available.
        std::optional<UnavailableReason> unavailableReason() const noexcept { return reason_; }

        bool operator==(const Availability&) const = default;

    private:
        explicit Availability(std::optional<UnavailableReason> reason)
            : reason_(reason)
        {
        }
        std::optional<UnavailableReason> reason_;
    };

    // One earlier turn of a session, carried into its next request.
    struct Exchange {
        std::string prompt;
        // The answer's JSON text.
        std::string response;

        bool operator==(const Exchange&) const = default;
    };

    // Everything a guided generation is asked with.
    struct Request {
        std::string instructions;
        // The session's earlier turns, oldest first; empty for a new session.
        std::vector<Exchange> transcript;
        std::string prompt;
        GenerationSchema schema;
        bool includeSchemaInPrompt = true;
        GenerationOptions options;
    };

    virtual ~SystemLanguageModel() = default;

    virtual Availability availability() const = 0;
    bool isAvailable() const { return availability().isAvailable(); }

    // The system's model: on Linux always unavailable (deviceNotEligible).
    // One shared instance for the process.
    static std::shared_ptr<SystemLanguageModel> defaultModel();

protected:
    friend class LanguageModelSession;

    // One guided generation: the answer as JSON text that should match
    // `request.schema` (a session's typed respond() holds it to that). May
    // block; stops early with CancellationError when `token` is cancelled.
    // Any other failure is the model's own exception.
    virtual std::string generate(const Request& request, const CancellationToken& token) = 0;
};

} // namespace Platform
