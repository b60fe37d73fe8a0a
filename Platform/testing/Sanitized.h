#pragma once

// Whether this program was built with the sanitizers (make sanitize), whose
// allocator, checks and reports take memory and time of their own: tests
// that bound either, or set a limit on a process's address space, say so
// with it.
#if defined(CORVALE_SANITIZED)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
