#pragma once

#include "Corvale/capture/ParakeetWorker.h"
#include "Corvale/testing/HeldBounds.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

namespace Corvale::fakes {

// A recogniser for the live transcription tests. Answers each chunk with the
// next scripted reply (an empty reply when the script has run out) and
// remembers the samples it was given. While `holding` is set, a recognition
// waits inside the call until the test lets it go, so a test can act while
// a chunk is "being recognised".
class ScriptedTranscriber {
public:
    // Returns the text, or throws to fail the chunk; given the call's token.
    using Reply = std::function<std::string(const Platform::CancellationToken&)>;

    void script(std::string text)
    {
        scriptReply([text = std::move(text)](const Platform::CancellationToken&) { return text; });
    }

    void scriptFailure(std::function<void()> raise)
    {
        scriptReply([raise = std::move(raise)](const Platform::CancellationToken&) -> std::string {
            raise();
            return {};
        });
    }

    // A recognition that never answers (HeldBounds::neverAnswer).
    void scriptHang(testing::HeldBounds& bounds)
    {
        scriptReply(
            [&bounds](const Platform::CancellationToken& cancellation) { return bounds.neverAnswer(cancellation); });
    }

    void scriptReply(Reply reply)
    {
        std::lock_guard guard(mutex);
        replies.push_back(std::move(reply));
    }

    std::vector<std::vector<float>> received()
    {
        std::lock_guard guard(mutex);
        return chunks;
    }

    std::vector<std::size_t> receivedSampleCounts()
    {
        std::vector<std::size_t> counts;
        for (const auto& chunk : received()) {
            counts.push_back(chunk.size());
        }
        return counts;
    }

    ParakeetWorker::Transcriber transcriber()
    {
        return [this](const std::vector<float>& samples, const Platform::CancellationToken& cancellation) {
            Reply reply = [](const Platform::CancellationToken&) { return std::string(); };
            {
                std::lock_guard guard(mutex);
                chunks.push_back(samples);
                if (!replies.empty()) {
                    reply = std::move(replies.front());
                    replies.pop_front();
                }
            }
            // Read before telling the test, so that a test which sets
            // `holding` once it has seen this call holds only the next one.
            const bool hold = holding.load();
            entered.release();
            if (hold) {
                letGo.acquire();
            }
            return reply(cancellation);
        };
    }

    std::atomic<bool> holding { false };
    // Released as each recognition begins.
    std::counting_semaphore<64> entered { 0 };
    // Released by the test to end one held recognition.
    std::counting_semaphore<64> letGo { 0 };

private:
    std::mutex mutex;
    std::deque<Reply> replies;
    std::vector<std::vector<float>> chunks;
};

} // namespace Corvale::fakes
