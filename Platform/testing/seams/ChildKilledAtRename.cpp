#include "Platform/testing/seams/ChildKilledAtRename.h"

#include "Platform/testing/seams/FileCallSeam.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Platform::testing {

namespace {

// In the child: runs `work` and tells the parent, through `reached`, when
// it is about to make the chosen rename; there it waits to be killed.
[[noreturn]] void runChild(const std::function<void()>& work, std::size_t renamesLetThrough, int reached)
{
    std::size_t renames = 0;
    const FileCallSeam seam([&](const FileCallSeam::Call& call) {
        if (call.kind == FileCallSeam::Call::Kind::rename && renames++ == renamesLetThrough) {
            const char byte = 'r';
            if (::write(reached, &byte, 1) != 1) {
                ::_exit(3);
            }
            for (;;) {
                ::pause();
            }
        }
        return 0;
    });
    try {
        work();
    } catch (...) {
        ::_exit(1);
    }
    ::_exit(0);
}

// Whether the child said it reached the rename; false when it ended first.
bool childReachedRename(int reached)
{
    char byte = 0;
    for (;;) {
        const ssize_t count = ::read(reached, &byte, 1);
        if (count >= 0 || errno != EINTR) {
            return count == 1;
        }
    }
}

int waitForEnd(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

} // namespace

ChildKilledAtRename::Outcome ChildKilledAtRename::run(const std::function<void()>& work, std::size_t renamesLetThrough)
{
    int reached[2];
    if (::pipe2(reached, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::system_category(), "pipe2");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(reached[0]);
        ::close(reached[1]);
        throw std::system_error(error, std::system_category(), "fork");
    }
    if (child == 0) {
        ::close(reached[0]);
        runChild(work, renamesLetThrough, reached[1]);
    }
    // Closed here so that the child's end alone keeps the pipe open: its
    // exit then reads as the end of the pipe.
    ::close(reached[1]);
    const bool atRename = childReachedRename(reached[0]);
    ::close(reached[0]);
    if (atRename) {
        ::kill(child, SIGKILL);
    }
    const int status = waitForEnd(child);
    if (atRename) {
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? Outcome::killedAtRename : Outcome::failed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::finishedWithoutIt : Outcome::failed;
}

} // namespace Platform::testing
