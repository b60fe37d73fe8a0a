#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// A desktop whose other programs want every core (a video call): `count`
// processes that spin on the CPUs this one may use for as long as the object
// lives.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Only spins: nothing a forked copy of a threaded process may not do.
                for (;;) {
                    asm volatile("" ::: "memory");
                }
            }
            if (pid > 0) {
                pids_.push_back(pid);
            }
        }
    }

    ~BusyLoops()
    {
        for (const pid_t pid : pids_) {
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : pids_) {
            waitpid(pid, nullptr, 0);
        }
    }

    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> pids_;
};
