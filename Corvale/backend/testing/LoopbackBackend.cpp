/*
 * Runs a real HTTP server on a local port for tests, driven by per-target queues of scripted
 * answers. Every incoming request is recorded and answered with the next answer queued for its
 * exact target, or with a 404 when the queue is empty. An answer marked as a stall holds its
 * handler thread until a later release() or the destructor, and waitForStall lets a test wait
 * until a handler is held. transport() rewrites the fixed origin to the server's real address and
 * back, so clients configured through environment() reach this server.
 */
#include "Corvale/backend/testing/LoopbackBackend.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Corvale::testing {

// This state is shared with the server thread and with transports, and the mutex guards every
// field below it.
struct LoopbackBackend::Impl {
    httplib::Server server;
    std::thread thread;
    std::string address;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // Holds one FIFO queue of answers per exact request target, path and query together.
    std::map<std::string, std::deque<Answer>> scripts;
    std::vector<Request> requests;
    // Counts the handlers currently held by a stalled answer; waitForStall waits for it to rise
    // above zero.
    std::size_t stalledCount = 0;
    // Each release() lets go the answers stalled before it, not later ones.
    std::size_t releaseCount = 0;
    bool stopping = false;

    Answer nextAnswer(const httplib::Request& request)
    {
        // The copy is built outside the lock. The request is then recorded before its queue is
        // checked, so unscripted requests also appear in requests().
        Request recorded { request.method, request.target, {}, request.body };
        for (const auto& [name, value] : request.headers) {
            recorded.headers.add(name, value);
        }
        std::unique_lock lock(mutex);
        requests.push_back(std::move(recorded));
        auto& queue = scripts[request.target];
        // An empty queue answers 404 with the error code "NOT_FOUND", and the answer is not
        // consumed.
        if (queue.empty()) {
            return Answer::error(404, "NOT_FOUND");
        }
        Answer answer = std::move(queue.front());
        queue.pop_front();
        if (answer.stall) {
            ++stalledCount;
            changed.notify_all();
            // Only a release made after this point frees the handler. For example, if releaseCount
            // is 2 when it stalls, the next release() makes it 3 and the handler goes on.
            const std::size_t releasesBefore = releaseCount;
            changed.wait(lock, [&] { return stopping || releaseCount > releasesBefore; });
            --stalledCount;
        }
        return answer;
    }

    // Either streams the given number of filler bytes or sends the body as JSON, always with the
    // scripted status and headers.
    void handle(const httplib::Request& request, httplib::Response& response)
    {
        const Answer answer = nextAnswer(request);
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        if (answer.streamedBytes) {
            stream(*answer.streamedBytes, response);
            return;
        }
        response.set_content(answer.body, "application/json");
    }

    static void stream(std::size_t total, httplib::Response& response)
    {
        // Not a type the server library compresses: compressing megabytes
        // would only slow the tests down.
        response.set_chunked_content_provider(
            "application/octet-stream", [total](std::size_t offset, httplib::DataSink& sink) {
                // The provider is called with the number of bytes sent so far, and once the total
                // is reached it ends the answer.
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                // Sends chunks of 64 KiB. For example, a total of 100000 bytes goes out as 65536
                // bytes and then 34464 bytes, followed by done.
                static const std::string piece(64 * 1024, ' ');
                // False once the client has gone, which ends the answer.
                return sink.write(piece.data(), std::min(piece.size(), total - offset));
            });
    }
};

LoopbackBackend::Answer LoopbackBackend::Answer::json(int status, std::string body)
{
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

LoopbackBackend::Answer LoopbackBackend::Answer::streamed(int status, std::size_t bytes)
{
    Answer answer;
    answer.status = status;
    answer.streamedBytes = bytes;
    return answer;
}

LoopbackBackend::Answer LoopbackBackend::Answer::error(int status, const std::string& code)
{
    // The body has the form {"error":{"code":"<code>"}}, with the code spliced in as it is given.
    return json(status, R"({"error":{"code":")" + code + R"("}})");
}

LoopbackBackend::Answer LoopbackBackend::Answer::stalled()
{
    return stalled(Answer {});
}

LoopbackBackend::Answer LoopbackBackend::Answer::stalled(Answer answer)
{
    answer.stall = true;
    return answer;
}

LoopbackBackend::Answer& LoopbackBackend::Answer::withHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

LoopbackBackend::LoopbackBackend()
    : impl_(std::make_shared<Impl>())
{
    // The handlers capture a raw pointer. That is sound because impl_ lives until the destructor
    // has joined the server thread.
    auto handler = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
        impl->handle(request, response);
    };
    // This pattern matches every path, so all five methods reach handle().
    const std::string anyPath = ".*";
    impl_->server.Get(anyPath, handler);
    impl_->server.Post(anyPath, handler);
    impl_->server.Put(anyPath, handler);
    impl_->server.Delete(anyPath, handler);
    impl_->server.Patch(anyPath, handler);
    // The port is picked by the system on loopback only, and the address is fixed here before any
    // request arrives.
    const int port = impl_->server.bind_to_any_port("127.0.0.1");
    impl_->address = "http://127.0.0.1:" + std::to_string(port);
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // The socket already listens, so early requests wait in its backlog; but
    // stop() only ends a server that runs, so the destructor needs it running.
    while (!impl_->server.is_running()) {
        std::this_thread::yield();
    }
}

LoopbackBackend::~LoopbackBackend()
{
    {
        // stopping is set and the waiters are woken before stop(). Otherwise stop() and join()
        // could wait forever on a handler held by a stalled answer.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    impl_->server.stop();
    impl_->thread.join();
}

const std::string& LoopbackBackend::address() const
{
    return impl_->address;
}

BackendEnvironment LoopbackBackend::environment()
{
    // The client is configured with `origin`, which transport() maps to this server's real
    // address.
    return BackendEnvironment::configured(Platform::AppInfo(Platform::AppInfo::Json {
        { BackendEnvironment::backendURLKey, origin },
        { BackendEnvironment::backendEnvironmentKey, "production" },
    }));
}

BackendClient::Transport LoopbackBackend::transport() const
{
    // The transport may outlive a test's backend object only as long as the
    // client does, which never outlives the test; the shared state keeps the
    // address valid regardless.
    return [impl = impl_](const Platform::net::HttpRequest& request, const Platform::CancellationToken& cancellation) {
        // The prefix is rewritten both ways. For example, origin + "/path" is sent to address +
        // "/path", and the response URL is mapped back so the client sees origin again.
        const std::string from = origin;
        Platform::net::HttpRequest redirected = request;
        if (redirected.url.starts_with(from)) {
            redirected.url = impl->address + redirected.url.substr(from.size());
        }
        Platform::net::HttpResponse response = BackendClient::send(redirected, cancellation);
        if (response.url.starts_with(impl->address)) {
            response.url = from + response.url.substr(impl->address.size());
        }
        return response;
    };
}

void LoopbackBackend::script(const std::string& target, Answer answer)
{
    std::lock_guard lock(impl_->mutex);
    // Answers for one target are served in the order they were scripted, and each is used once.
    impl_->scripts[target].push_back(std::move(answer));
}

std::vector<LoopbackBackend::Request> LoopbackBackend::requests() const
{
    std::lock_guard lock(impl_->mutex);
    // Returns a copy taken under the lock, so a test can read it while handlers keep recording.
    return impl_->requests;
}

std::size_t LoopbackBackend::requestCount(const std::string& target) const
{
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
        [&](const Request& request) { return request.target == target; }));
}

void LoopbackBackend::release()
{
    std::lock_guard lock(impl_->mutex);
    // Frees every handler stalled before this call. An answer that stalls afterwards needs another
    // release().
    ++impl_->releaseCount;
    impl_->changed.notify_all();
}

void LoopbackBackend::waitForStall()
{
    std::unique_lock lock(impl_->mutex);
    // Returns at once if a handler is already stalled, and does not count or consume the stall it
    // sees.
    impl_->changed.wait(lock, [this] { return impl_->stalledCount > 0; });
}

} // namespace Corvale::testing
