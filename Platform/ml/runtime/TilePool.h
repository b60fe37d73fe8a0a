#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::ml {

// Threads that share one task's tiles: each claims the next unclaimed tile
// until none is left, and the task is done when every tile is. A thread that
// another program keeps off its core delays the task by the one tile it holds
// at most; its other tiles go to whoever is running. (An OpenMP region hands
// each thread a fixed share and waits at its end for the slowest, which on a
// desktop in a video call is a thread that has not run for a whole time
// slice.)
//
// The calling thread works on tiles too. One task runs at a time; a task
// started while another runs is done by its caller alone rather than wait.
// Tiles run with one OpenMP thread each, so the matrix library they call
// stays single-threaded inside them.
class TilePool {
public:
    // Starts `helpers` threads, which sleep until a task comes.
    explicit TilePool(int helpers);
    ~TilePool();
    TilePool(const TilePool&) = delete;
    TilePool& operator=(const TilePool&) = delete;

    // Runs tile(0) … tile(tiles − 1) on the caller and at most `threads` − 1
    // helpers, and returns when all are done. The first exception a tile
    // throws is rethrown here once every tile has ended.
    void run(int tiles, int threads, const std::function<void(int)>& tile);

    int helperCount() const { return static_cast<int>(helpers_.size()); }

private:
    struct Task;

    void helperLoop(int index);
    static void work(Task& task);

    std::vector<std::thread> helpers_;
    // Held by the caller whose task the helpers may join.
    std::mutex runMutex_;
    // A helper that wakes late may still hold an earlier task; it finds no
    // tile left there, so a task never shares its counters with the next.
    std::atomic<std::shared_ptr<Task>> current_;
    // Bumped to hand the helpers a task, or to stop them.
    std::atomic<unsigned> generation_ { 0 };
    std::atomic<bool> stopping_ { false };
};

} // namespace Platform::ml
