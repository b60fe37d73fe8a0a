#pragma once

#include "Corvale/model/ProgressMetricKind.h"

#include <QString>

namespace Corvale {

// How the dashboard names a tracked rate in its row.
struct ProgressMetricPresentation {
    QString label {};
    QString symbol {};
    // The rate's unit, shown under its latest value.
    QString unit {};

    bool operator==(const ProgressMetricPresentation&) const = default;

    static ProgressMetricPresentation of(ProgressMetricKind metric);
};

} // namespace Corvale
