#pragma once

#include <stdexcept>
#include <string>

namespace Corvale {

// Why the system speech analyzer could not start. The description is shown
// to the user as it is.
class TranscriptionError : public std::runtime_error {
public:
    enum class Kind {
        englishUnsupported,
        noCompatibleOfflineModel,
    };

    explicit TranscriptionError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    bool operator==(const TranscriptionError& other) const noexcept { return kind_ == other.kind_; }

    static std::string errorDescription(Kind kind);

private:
    Kind kind_;
};

} // namespace Corvale
