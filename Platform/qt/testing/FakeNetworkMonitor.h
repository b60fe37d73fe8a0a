#pragma once

#include "Platform/qt/NetworkMonitor.h"

#include <memory>

namespace Platform::qt {

// A monitor that reports only what the test tells it to. Its handler stays
// reachable through a shared state, so the test can report after handing the
// monitor over.
class FakeNetworkMonitor final : public NetworkMonitor {
public:
    struct State {
        int starts = 0;
        Handler handler;
    };

    explicit FakeNetworkMonitor(std::shared_ptr<State> state)
        : state_(std::move(state))
    {
    }

    void start(Handler handler) override;

private:
    std::shared_ptr<State> state_;
};

} // namespace Platform::qt
