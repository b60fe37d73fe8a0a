#pragma once

#include <stdexcept>
#include <string>

namespace Platform {

// An error of the platform layer identified by a domain and a code, with a
// human-readable description (what() returns the description).
class PlatformError : public std::runtime_error {
public:
    PlatformError(std::string domain, long code, const std::string& description)
        : std::runtime_error(description)
        , domain_(std::move(domain))
        , code_(code)
    {
    }

    const std::string& domain() const noexcept { return domain_; }
    long code() const noexcept { return code_; }
    std::string localizedDescription() const { return what(); }

private:
    std::string domain_;
    long code_;
};

} // namespace Platform
