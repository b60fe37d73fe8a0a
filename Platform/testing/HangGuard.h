#pragma once

#include <chrono>

// How long a test waits for what it expects before it takes the wait for a
// hang: half of CTest's time-out for an entry (CORVALE_TEST_TIMEOUT in
// cmake/CorvaleTargets.cmake). A busy two-core machine may take many times a
// quiet one's time for a step, never that long, and a wait that gives up
// first still names what it waited for, where CTest's time-out only ends the
// program. A test whose subject is a time bound sets that bound itself.
inline constexpr std::chrono::seconds kHangGuard { 120 };
