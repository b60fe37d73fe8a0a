#pragma once

#include <sys/stat.h>

// Sets the process's file-creation mask for the scope and puts the previous
// one back. The mask is process-wide: only for tests that start no threads
// creating files meanwhile.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : previous_(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(previous_); }

    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};
