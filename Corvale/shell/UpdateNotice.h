#pragma once

#include "Platform/qt/UpdateCheckOutcome.h"

#include <QString>

#include <optional>

namespace Corvale {

// What the user is told about an update check, in Chinese. A check the user
// asked for always gets an answer; a background check speaks only when it
// found a verified update.
struct UpdateNotice {
    enum class Severity {
        information,
        warning,
    };

    Severity severity = Severity::information;
    QString title;
    QString message;

    static std::optional<UpdateNotice> forOutcome(const Platform::qt::UpdateCheckOutcome& outcome);

    bool operator==(const UpdateNotice& other) const = default;
};

} // namespace Corvale
