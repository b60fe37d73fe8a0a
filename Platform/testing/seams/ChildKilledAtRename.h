#pragma once

#include <cstddef>
#include <functional>

namespace Platform::testing {

// Leaves on disk what an atomic write leaves when its process dies between
// staging its new content and renaming it into place: runs `work` in a
// child process and kills the child with SIGKILL while it is held at its
// rename number `renamesLetThrough` (0: its first), before that rename
// happens. An AtomicFileBatch stages and flushes all its files before its
// first rename, so 0 leaves every file of the batch staged and n puts the
// first n in place first. The parent learns of the rename through a pipe,
// never by waiting on a clock.
//
// Needs the file-call seam: link the test program with
// corvale_use_file_call_seam(<target>). The child is a fork of the test
// process holding only the calling thread, so call this while no other
// thread holds a lock that `work` takes. The child ends with _exit, never
// returning into the test, and leaves the test's own objects (scratch
// folders) alone.
//
//     ASSERT_EQ(ChildKilledAtRename::run([&] { store.save(session); }),
//         ChildKilledAtRename::Outcome::killedAtRename);
class ChildKilledAtRename {
public:
    enum class Outcome {
        killedAtRename,
        // `work` returned before making that rename.
        finishedWithoutIt,
        // `work` threw, or the child ended in another way.
        failed,
    };

    static Outcome run(const std::function<void()>& work, std::size_t renamesLetThrough = 0);
};

} // namespace Platform::testing
