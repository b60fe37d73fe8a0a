#pragma once

namespace Corvale {

// Where the workday stands. Only the coordinator moves it, on the GUI
// thread; every move tells the menu-bar item, also a move to the same state.
enum class WorkdayState {
    // The workplace-use attestation is missing or outdated: capture cannot start.
    setupRequired,
    // No session is open.
    ready,
    capturing,
    // Capture stopped inside the session; it may resume or finish.
    paused,
    // The session's turns are offered for review.
    selectingTurns,
    // While capture winds down (isFinalizingCapture) or a review runs.
    finishing,
    // A review of the session is archived and shown.
    completed,
};

} // namespace Corvale
