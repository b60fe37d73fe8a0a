#pragma once

#include <QString>

#include <utility>

namespace Corvale {

// What the last look at the disk found of the transducer's model files,
// which on Linux the user makes (they do not come with the application).
struct MurmuroModelsStatus {
    enum class Presence {
        // Not looked at yet: nothing is claimed either way.
        unchecked,
        present,
        missing,
    };

    Presence presence = Presence::unchecked;
    // While missing: what loading them would say, in Chinese, such as
    // "App 内置语音模型缺少 Encoder.mlmodelc。"; empty otherwise.
    QString problem;

    static MurmuroModelsStatus present() { return { Presence::present, {} }; }
    static MurmuroModelsStatus missing(QString problem) { return { Presence::missing, std::move(problem) }; }

    bool isPresent() const noexcept { return presence == Presence::present; }
    bool isMissing() const noexcept { return presence == Presence::missing; }

    bool operator==(const MurmuroModelsStatus&) const = default;
};

} // namespace Corvale
