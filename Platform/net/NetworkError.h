#pragma once

#include <stdexcept>
#include <string>

namespace Platform::net {

// A transfer that failed below HTTP: no connection, no answer in time, or a
// broken exchange. Cancellation is not one of these; it surfaces as
// Platform::CancellationError. what() names the failure and the URL.
class NetworkError : public std::runtime_error {
public:
    enum class Kind {
        timedOut,
        cannotConnect,
        other,
    };

    NetworkError(Kind kind, std::string url, const std::string& description);

    Kind kind() const noexcept { return kind_; }
    const std::string& url() const noexcept { return url_; }
    std::string localizedDescription() const { return what(); }

private:
    Kind kind_;
    std::string url_;
};

} // namespace Platform::net
