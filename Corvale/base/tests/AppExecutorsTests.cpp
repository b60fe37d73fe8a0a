#include "Corvale/base/AppExecutors.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/net/CurlHttpTransport.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/testing/PreloadedModels.h"

#include <QTemporaryDir>
#include <QThreadPool>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace Corvale {
namespace {

using namespace std::chrono_literals;
using Platform::qt::runOffThread;

// An HTTP server on 127.0.0.1 whose answers wait until the test lets them go,
// as a backend that takes its time would.
class StalledServer {
public:
    StalledServer()
    {
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            released_.wait();
            response.set_content("late", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::jthread([this] { server_.listen_after_bind(); });
    }
    ~StalledServer()
    {
        release();
        server_.stop();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }
    void release()
    {
        if (!releasedOnce_) {
            releasedOnce_ = true;
            release_.set_value();
        }
    }

private:
    httplib::Server server_;
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool releasedOnce_ = false;
    int port_ = 0;
    std::jthread thread_;
};

// Two HTTP calls that hang and a model load at once, with the machine's
// general-purpose pool cut to the two threads of a two-core computer: the
// load finishes while both calls still wait, because each kind of work has
// threads of its own.
TEST(AppExecutors, AModelLoadIsNotHeldUpByHangingRequests)
{
    const int previousGlobalThreads = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    AppExecutors executors;
    StalledServer server;
    Platform::net::CurlHttpTransport transport;
    Platform::net::HttpRequest request;
    request.url = server.url();
    // The calls end only when the server lets them go: a load held up behind
    // them then fails the wait for it, however long a busy machine takes.
    request.timeoutInterval = std::chrono::duration<double>(2 * kHangGuard).count();

    auto send = [&] { return runOffThread(executors.io, [&] { return transport.send(request, {}).statusCode; }); };
    QCoro::Task<long> first = send();
    QCoro::Task<long> second = send();

    QTemporaryDir folder;
    const std::filesystem::path model = std::filesystem::path(folder.path().toStdString()) / "Echo.mlmodelc";
    Platform::ml::ScriptModelWriter::write(
        model, "def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    return inputs\n");
    Platform::testing::preloadModelsUnder(model);
    const auto loaded
        = runTask(runOffThread(executors.engine, [&] { return Platform::ml::Model::load(model) != nullptr; }));

    EXPECT_TRUE(loaded);
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    server.release();
    EXPECT_EQ(runTask(std::move(first)), 200);
    EXPECT_EQ(runTask(std::move(second)), 200);
    QThreadPool::globalInstance()->setMaxThreadCount(previousGlobalThreads);
}

// Quitting waits a bounded time for work that ignores its cancellation and
// leaves it running; work handed over afterwards is refused. The work is held
// until the quit has returned, so only a quit that leaves it returns at all,
// however slow the machine.
TEST(AppExecutors, ShutdownIsBoundedAndRefusesLaterWork)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto executors = std::make_unique<AppExecutors>();
    std::promise<void> started;
    QCoro::Task<> stuck = runOffThread(executors->engine, [released, &started] {
        started.set_value();
        released.wait();
    });
    // Work not yet started when the executor shuts down is dropped, not
    // waited for.
    started.get_future().wait();

    // The quit runs on a thread of its own so that one waiting for the work
    // fails here instead of hanging the test.
    auto quitting = std::async(std::launch::async, [&executors] { executors->shutdown(); });
    const bool returned = quitting.wait_for(kHangGuard) == std::future_status::ready;
    if (!returned) {
        release.set_value();
        quitting.wait();
    }
    ASSERT_TRUE(returned) << "the quit waited for work that ignores its cancellation";
    EXPECT_THROW(runTask(runOffThread(executors->io, [] {})), Platform::CancellationError);

    executors.reset();
    release.set_value();
    runTask(std::move(stuck));
}

} // namespace
} // namespace Corvale

// Storage work is the user's speech: quitting lets what is queued finish even
// when it outlasts the bound that cancelled work gets.
TEST(AppExecutors, ShutdownFinishesSlowStorageWork)
{
    std::atomic<int> written = 0;
    auto executors = std::make_unique<AppExecutors>();
    const auto slowWrite = [&written] {
        std::this_thread::sleep_for(AppExecutors::shutdownBound);
        ++written;
    };
    QCoro::Task<> first = runOffThread(executors->storage, slowWrite);
    QCoro::Task<> second = runOffThread(executors->storage, slowWrite);

    executors->shutdown();
    EXPECT_EQ(written, 2);

    executors.reset();
    runTask(std::move(first));
    runTask(std::move(second));
}
