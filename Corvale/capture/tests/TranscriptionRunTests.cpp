/*
 * Checks TranscriptionRun's ordering on a real executor: what runs, what reaches the receiver, and
 * in what order, across closing, cancelling, detaching and an executor that refuses or drops work.
 * Every run comes from makeRun(), whose receiver appends update texts, stop reasons and "end" to
 * `received`, while jobs append their names to `ran`. Holding jobs park the executor's thread on
 * two semaphores so a test can act while a job is mid-flight. settle() then waits for the run and
 * runs pending Qt events before any expectation reads `received`.
 */
#include "Corvale/capture/TranscriptionRun.h"
#include "Platform/testing/HangGuard.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

namespace Corvale {
namespace {

using namespace std::chrono_literals;

class TranscriptionRunTest : public ::testing::Test {
protected:
    // What reached the receiver, in order: update texts, "stopped: " and the
    // reason, and "end".
    std::vector<std::string> received;
    QObject receiverObject;
    // Both start at zero. A holding job releases `started` once it owns the executor's thread and
    // then blocks on `letGo`, so the test knows the job has begun and chooses when it ends.
    std::binary_semaphore started { 0 };
    std::binary_semaphore letGo { 0 };
    std::vector<std::string> ran; // by the jobs, one at a time
    Platform::qt::Executor engine { QStringLiteral("test-engine"), 1 };

    std::shared_ptr<TranscriptionRun> makeRun()
    {
        TranscriptionRun::Receiver receiver { &receiverObject,
            [this](const TranscriptUpdate& update) { received.push_back(update.text.toStdString()); },
            [this] { received.push_back("end"); },
            [this](std::exception_ptr why) {
                // The reason arrives as an exception_ptr, and rethrowing is how its message is
                // read, giving entries such as "stopped: process crashed".
                try {
                    std::rethrow_exception(why);
                } catch (const std::exception& error) {
                    received.push_back(std::string("stopped: ") + error.what());
                }
            } };
        // job("ending") is the run's ending work: the tests expect it after every queued job, even
        // after a cancel, but not on an executor that refuses work.
        return std::make_shared<TranscriptionRun>(engine, std::move(receiver), job("ending"));
    }

    // Reports the recogniser stopped, once the test lets go when `held`.
    TranscriptionRun::Job stoppingJob(bool held = false)
    {
        // With `held`, the job blocks like holdingJob(), so a test can cancel the run before the
        // recogniser stop is reported.
        return [this, held](TranscriptionRun& run) {
            if (held) {
                started.release();
                letGo.acquire();
            }
            ran.push_back("stopping");
            run.reportRecognizerStopped(std::make_exception_ptr(std::runtime_error("process crashed")));
        };
    }

    TranscriptionRun::Job job(std::string name)
    {
        return [this, name](TranscriptionRun& run) {
            ran.push_back(name);
            run.deliver(TranscriptUpdate { 0, 1, QString::fromStdString(name), true });
        };
    }

    // Holds the executor's thread until the test lets go.
    TranscriptionRun::Job holdingJob()
    {
        return [this](TranscriptionRun& run) {
            started.release();
            letGo.acquire();
            ran.push_back("held");
            run.deliver(TranscriptUpdate { 0, 1, "held", true });
        };
    }

    void settle(const std::shared_ptr<TranscriptionRun>& run)
    {
        // join() returns false when the work is not done by the deadline. ASSERT_TRUE in a helper
        // only leaves the helper, so the test goes on and fails on its expectations.
        ASSERT_TRUE(run->join(std::chrono::steady_clock::now() + kHangGuard)) << "the run's work never returned";
        QCoreApplication::processEvents();
    }
};

TEST_F(TranscriptionRunTest, ClosingRunsTheQueuedJobsThenTheEndingAndReportsTheEndLast)
{
    const auto run = makeRun();
    EXPECT_TRUE(run->post(job("one")));
    EXPECT_TRUE(run->post(job("two")));
    run->close();
    EXPECT_FALSE(run->post(job("late"))) << "no job after the input closed";
    settle(run);

    EXPECT_EQ(ran, (std::vector<std::string> { "one", "two", "ending" }));
    EXPECT_EQ(received, (std::vector<std::string> { "one", "two", "ending", "end" }));
}

TEST_F(TranscriptionRunTest, CancellingDropsWhatHasNotBegunAndDeliversNothingMoreButStillRunsTheEnding)
{
    const auto run = makeRun();
    run->post(holdingJob());
    run->post(job("queued"));
    // Waiting on `started` puts the cancel between the held job's start and its delivery, so its
    // update and the queued job are both lost.
    started.acquire();
    run->cancel();
    EXPECT_FALSE(run->post(job("late")));
    letGo.release();
    settle(run);

    EXPECT_EQ(ran, (std::vector<std::string> { "held", "ending" }));
    EXPECT_TRUE(received.empty());
}

// The owner must learn in order what the run recognised before its
// recogniser stopped, and nothing of a run it has cancelled: that stop is
// not the next run's.
TEST_F(TranscriptionRunTest, AStoppedRecognizerIsReportedAmongTheUpdatesInOrderUnlessTheRunWasCancelled)
{
    {
        SCOPED_TRACE("a running run");
        const auto run = makeRun();
        run->post(job("before"));
        run->post(stoppingJob());
        run->post(job("after"));
        run->close();
        settle(run);
        EXPECT_EQ(
            received, (std::vector<std::string> { "before", "stopped: process crashed", "after", "ending", "end" }));
    }
    // Both blocks share the fixture, so its records are cleared between them.
    received.clear();
    ran.clear();
    {
        SCOPED_TRACE("a run cancelled while its recognition ran");
        const auto run = makeRun();
        run->post(stoppingJob(true));
        started.acquire();
        run->cancel();
        letGo.release();
        settle(run);
        EXPECT_EQ(ran, (std::vector<std::string> { "stopping", "ending" }));
        EXPECT_TRUE(received.empty());
    }
}

TEST_F(TranscriptionRunTest, ADetachedReceiverGetsNothingFromWorkStillRunning)
{
    const auto run = makeRun();
    run->post(holdingJob());
    run->close();
    started.acquire();
    // A deadline of now makes join() a non-blocking probe: false while the held job still occupies
    // the thread.
    EXPECT_FALSE(run->join(std::chrono::steady_clock::now())) << "the held job is still running";
    run->detach();
    letGo.release();
    settle(run);

    EXPECT_EQ(ran, (std::vector<std::string> { "held", "ending" }));
    EXPECT_TRUE(received.empty());
}

// At quit the executor takes no more work and drops what is queued; a run
// waiting on it must still end, or whoever awaits its end would wait for
// ever.
TEST_F(TranscriptionRunTest, WorkTheExecutorWillNotRunEndsTheRun)
{
    {
        SCOPED_TRACE("an executor shut down before the run closed");
        const auto run = makeRun();
        // Shut down with drop before anything is posted, the executor refuses the run's work:
        // post() fails and neither job nor ending runs, yet the run still reports "end".
        engine.shutdown(5s, Platform::qt::Executor::QueuedWork::drop);
        run->post(job("refused"));
        run->close();
        settle(run);
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(received, (std::vector<std::string> { "end" }));
    }
    {
        SCOPED_TRACE("the run's turn dropped from the executor's queue");
        Platform::qt::Executor busy(QStringLiteral("busy-engine"), 1);
        TranscriptionRun::Receiver receiver { &receiverObject, [](const TranscriptUpdate&) {},
            [this] { received.push_back("second end"); }, [](std::exception_ptr) {} };
        const auto run = std::make_shared<TranscriptionRun>(busy, std::move(receiver), job("ending"));
        // A task started directly on the pool takes its only thread, so the run's work waits in
        // the pool's queue until clear() removes it.
        busy.pool()->start([this] {
            started.release();
            letGo.acquire();
        });
        started.acquire();
        run->post(job("queued"));
        run->close();
        busy.pool()->clear();
        letGo.release();
        settle(run);
        EXPECT_TRUE(ran.empty());
        // `received` was not cleared after the first block, so its "end" stays first.
        EXPECT_EQ(received, (std::vector<std::string> { "end", "second end" }));
    }
}

} // namespace
} // namespace Corvale
