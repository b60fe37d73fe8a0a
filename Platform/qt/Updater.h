#pragma once

#include "Platform/qt/UpdateCheckOutcome.h"

#include <QObject>

namespace Platform::qt {

// A running software updater: the application's one controller of update
// checks. It consults its UpdaterDelegate before every check and reports
// every check's end. GUI thread only.
class Updater : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Updater() override;

    // True when a check may start now (none is under way).
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
    // A check without user interaction.
    virtual void checkForUpdatesInBackground() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    // Once per check that was started or refused, on the GUI thread.
    void checkFinished(const Platform::qt::UpdateCheckOutcome& outcome);
};

} // namespace Platform::qt
