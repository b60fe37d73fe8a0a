#pragma once

namespace Corvale {

// The application: one process per user, one coordinator for every window.
class CorvaleApp {
public:
    CorvaleApp() = delete;

    // Runs the application until it quits; the process's exit status.
    static int run(int argc, char** argv);
};

} // namespace Corvale
