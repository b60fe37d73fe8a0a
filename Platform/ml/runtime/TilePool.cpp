/*
 * Shares one task's tiles between the calling thread and sleeping helpers. run publishes a shared
 * Task through current_ and bumps generation_ to wake the helpers. The caller and the chosen
 * helpers claim tiles from nextTile in work and count finished ones in tilesEnded. The caller
 * waits until every tile has ended, then clears current_ and rethrows the first failure.
 */
#include "Platform/ml/runtime/TilePool.h"

#include <omp.h>

#include <algorithm>

namespace Platform::ml {

// tile refers to run's argument; run does not return before every claimed tile has ended, and a
// late helper claims a number past tiles and never calls it.
struct TilePool::Task {
    Task(int tiles, int helpers, const std::function<void(int)>& tile)
        : tiles(tiles)
        , helpers(helpers)
        , tile(tile)
    {
    }

    const int tiles;
    const int helpers;
    const std::function<void(int)>& tile;
    std::atomic<int> nextTile { 0 };
    std::atomic<int> tilesEnded { 0 };
    std::mutex failureMutex;
    std::exception_ptr failure;
};

namespace {

// The calling thread's OpenMP thread count is 1 while it works on tiles.
class OneOpenMpThread {
public:
    OneOpenMpThread()
        : saved_(omp_get_max_threads())
    {
        omp_set_num_threads(1);
    }
    ~OneOpenMpThread() { omp_set_num_threads(saved_); }
    OneOpenMpThread(const OneOpenMpThread&) = delete;
    OneOpenMpThread& operator=(const OneOpenMpThread&) = delete;

private:
    int saved_;
};

} // namespace

TilePool::TilePool(int helpers)
{
    for (int index = 0; index < helpers; ++index) {
        helpers_.emplace_back([this, index] { helperLoop(index); });
    }
}

TilePool::~TilePool()
{
    // stopping_ is set before the bump, so each woken helper sees it and returns.
    stopping_ = true;
    generation_.fetch_add(1);
    generation_.notify_all();
    for (auto& helper : helpers_) {
        helper.join();
    }
}

void TilePool::run(int tiles, int threads, const std::function<void(int)>& tile)
{
    if (tiles <= 0) {
        return;
    }
    std::unique_lock<std::mutex> running(runMutex_, std::try_to_lock);
    // Without the lock another task is running, so the caller does every tile alone. For 8
    // threads, 3 tiles and 7 helpers: min(8, 3) − 1 = 2 helpers.
    const int helpers = running.owns_lock() ? std::clamp(std::min(threads, tiles) - 1, 0, helperCount()) : 0;
    const auto task = std::make_shared<Task>(tiles, helpers, tile);
    if (helpers > 0) {
        current_.store(task);
        generation_.fetch_add(1);
        generation_.notify_all();
    }
    {
        const OneOpenMpThread single;
        work(*task);
    }
    // Helpers may still be on their last tile after the caller's loop finds none left; the wait
    // returns on any change, so the count is checked again.
    for (int ended = task->tilesEnded.load(); ended < tiles; ended = task->tilesEnded.load()) {
        task->tilesEnded.wait(ended);
    }
    if (helpers > 0) {
        current_.store(nullptr);
    }
    if (task->failure) {
        std::rethrow_exception(task->failure);
    }
}

void TilePool::helperLoop(int index)
{
    omp_set_num_threads(1);
    // What the generation was when the pool was made: a task may have been
    // handed out before this thread got to run.
    unsigned seen = 0;
    for (;;) {
        generation_.wait(seen);
        seen = generation_.load();
        if (stopping_) {
            return;
        }
        const std::shared_ptr<Task> task = current_.load();
        // Only helpers 0 … helpers − 1 join; the others go back to sleep.
        if (task && index < task->helpers) {
            work(*task);
        }
    }
}

void TilePool::work(Task& task)
{
    for (int tile = task.nextTile.fetch_add(1); tile < task.tiles; tile = task.nextTile.fetch_add(1)) {
        try {
            task.tile(tile);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(task.failureMutex);
            if (!task.failure) {
                task.failure = std::current_exception();
            }
        }
        // A tile that throws still counts as ended, so run's wait always finishes.
        if (task.tilesEnded.fetch_add(1) + 1 == task.tiles) {
            task.tilesEnded.notify_all();
        }
    }
}

} // namespace Platform::ml
