#pragma once

// Whether this program was built with AddressSanitizer, whose allocator and
// reports take memory and time of their own: tests that bound either, or
// set a limit on a process's address space, say so with it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
