#pragma once

#include "Corvale/capture/ParakeetWorker.h"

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
    // Returns the text, or throws to fail the chunk.
    using Reply = std::function<std::string()>;

    void script(std::string text)
    {
        std::lock_guard guard(mutex);
        replies.push_back([text = std::move(text)] { return text; });
    }

    void scriptFailure(std::function<void()> raise)
    {
        std::lock_guard guard(mutex);
        replies.push_back([raise = std::move(raise)]() -> std::string {
            raise();
            return {};
        });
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
        return [this](const std::vector<float>& samples, const Platform::CancellationToken&) {
            Reply reply = [] { return std::string(); };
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
            return reply();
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
