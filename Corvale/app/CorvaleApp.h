#pragma once

namespace Corvale {

// The application: one process per user, whose one coordinator serves the
// main window and the Settings window; the workday is checkpointed whenever
// the application stops being the active one and before it quits.
class CorvaleApp {
public:
    CorvaleApp() = delete;

    // Runs the application until it quits and returns the process's exit
    // status. A second start only brings the running instance's main window
    // forward and returns 0.
    static int run(int argc, char** argv);
};

} // namespace Corvale
