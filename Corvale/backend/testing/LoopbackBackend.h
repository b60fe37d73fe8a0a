#pragma once

#include "Corvale/backend/BackendClient.h"
#include "Corvale/backend/BackendEnvironment.h"
#include "Platform/net/HttpHeaders.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Corvale::testing {

// The backend on 127.0.0.1 (ephemeral port, plain HTTP) for tests. Each
// request gets the next answer scripted for its target (path and query as
// sent); a target without a script gets 404 {"error":{"code":"NOT_FOUND"}}.
// Every request is recorded.
//
// Clients reach it through environment() and transport(): the environment is
// the production backend at `origin`, and the transport sends each request
// through BackendClient::send to the loopback port instead, reporting the
// answer as coming from `origin`, so the client's own URL checks hold.
//
// Requests are handled on the server's own threads; every member is safe to
// call while they run. The destructor releases stalled answers and stops.
class LoopbackBackend {
public:
    static constexpr const char* origin = "https://api.corvale.test";

    struct Answer {
        int status = 200;
        std::string body = "{}";
        std::vector<std::pair<std::string, std::string>> headers;
        // Holds the answer back until release() or the server stops.
        bool stall = false;
        // Instead of `body`: this many spaces, made as they are sent and sent
        // in pieces without a length (as "application/octet-stream"), until
        // the client stops reading.
        std::optional<std::size_t> streamedBytes;

        static Answer json(int status, std::string body);
        static Answer streamed(int status, std::size_t bytes);
        // {"error":{"code":<code>}} with the status.
        static Answer error(int status, const std::string& code);
        static Answer stalled();
        static Answer stalled(Answer answer);
        Answer& withHeader(std::string name, std::string value);
    };

    struct Request {
        std::string method;
        // Path and query as sent.
        std::string target;
        Platform::net::HttpHeaders headers;
        std::string body;
    };

    LoopbackBackend();
    ~LoopbackBackend();

    LoopbackBackend(const LoopbackBackend&) = delete;
    LoopbackBackend& operator=(const LoopbackBackend&) = delete;

    // "http://127.0.0.1:<port>".
    const std::string& address() const;

    static BackendEnvironment environment();
    BackendClient::Transport transport() const;

    // Queues `answer` for the next request to `target`; several queue up in order.
    void script(const std::string& target, Answer answer);

    std::vector<Request> requests() const;
    std::size_t requestCount(const std::string& target) const;

    // Lets go every answer stalled so far; later stalls hold again.
    void release();
    // Blocks until some request is being held by a stalled answer.
    void waitForStall();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace Corvale::testing
