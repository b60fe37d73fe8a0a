#pragma once

#include "Corvale/base/DiagnosticLogStore.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/testing/TestExecutors.h"
#include "Platform/Clock.h"

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

namespace Corvale::testing {

// The diagnostic events recorded while it lives, in a store of its own.
class RecordedEvents {
public:
    RecordedEvents()
    {
        Diagnostics::setServices(Diagnostics::Services { store_, clock_, [] { return Diagnostics::BundleVersion {}; },
            [] { return Diagnostics::OperatingSystemVersion {}; }, &executors().storage });
    }
    ~RecordedEvents() { Diagnostics::setServices(std::nullopt); }

    RecordedEvents(const RecordedEvents&) = delete;
    RecordedEvents& operator=(const RecordedEvents&) = delete;

    // The codes in the order they were recorded.
    QStringList codes() const
    {
        // The report's event lines follow its header and one empty line.
        const QString report = store_->report(clock_->now());
        const QString events = report.section(QStringLiteral("\n\n"), 1);
        QStringList codes;
        for (const QString& line : events.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            codes.append(line.section(QLatin1Char(' '), -1));
        }
        return codes;
    }

    int count(const QString& code) const { return static_cast<int>(codes().count(code)); }

private:
    QTemporaryDir directory_;
    std::shared_ptr<Platform::ManualClock> clock_ = std::make_shared<Platform::ManualClock>(
        std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 3 / 2)));
    std::shared_ptr<DiagnosticLogStore> store_
        = std::make_shared<DiagnosticLogStore>(std::filesystem::path(directory_.path().toStdString()));
};

} // namespace Corvale::testing
