#pragma once

namespace Corvale {

// A way that puts another session in the place of the one the workday holds,
// open or left behind by a withdrawn consent: what only memory holds of that
// one goes with it.
enum class SessionReplacement {
    // A start opens a new session.
    newSession,
    // The session on offer is taken up again.
    recovery,
};

} // namespace Corvale
