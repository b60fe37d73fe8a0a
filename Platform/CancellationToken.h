#pragma once

#include <exception>
#include <stop_token>

namespace Platform {

// Thrown when a cooperative cancellation point finds its token cancelled.
// Deliberately not derived from any of the error enumerations, so callers can
// tell "the user stopped it" from "it failed".
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError"; }

    // Whether `failure` is one.
    static bool isIn(const std::exception_ptr& failure)
    {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

// A read-only view of a cancellation request. A default-constructed token can
// never be cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token)
        : token_(std::move(token))
    {
    }

    bool isCancelled() const noexcept { return token_.stop_requested(); }

    void throwIfCancelled() const
    {
        if (isCancelled()) {
            throw CancellationError();
        }
    }

    const std::stop_token& stopToken() const noexcept { return token_; }

private:
    std::stop_token token_;
};

// The owner's side: hands out tokens and cancels them all at once.
class CancellationSource {
public:
    CancellationToken token() const { return CancellationToken(source_.get_token()); }
    void cancel() noexcept { source_.request_stop(); }
    bool isCancelled() const noexcept { return source_.stop_requested(); }

private:
    std::stop_source source_;
};

} // namespace Platform
