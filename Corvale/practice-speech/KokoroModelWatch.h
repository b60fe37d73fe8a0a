#pragma once

#include "Platform/qt/Executor.h"

#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QObject>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <vector>

namespace Corvale {

// Tells when the folders the Kokoro model may appear in change, so that a
// model the user makes (or removes) while the application runs is looked
// for again, and only then: not on every sentence.
//
// GUI thread. Which folders exist is found on `io`, never on the GUI thread;
// after every change the watch moves to the folders that exist then, so a
// folder made on the way to the model is watched in turn.
class KokoroModelWatch : public QObject {
    Q_OBJECT

public:
    // The folders on the way to the model that exist now, outermost first.
    // Blocks on the file system.
    using FolderList = std::function<std::vector<std::filesystem::path>()>;

    // Starts watching on a later turn of the event loop; `io` must outlive
    // the watch.
    KokoroModelWatch(Platform::qt::Executor& io, FolderList folders, QObject* parent = nullptr);

    // What is watched now; empty until the first look came back.
    QStringList watchedFolders() const { return watcher_.directories(); }

Q_SIGNALS:
    // Something inside a watched folder was added, removed or renamed; told
    // once the watch has moved to the folders that exist after the change.
    void folderChanged();
    // The watch moved to the folders that exist now.
    void rearmed();

private:
    void rearm();
    void lookEnded();
    void watch(const QStringList& folders);

    Platform::qt::Executor& io_;
    const FolderList folders_;
    QFileSystemWatcher watcher_;
    // Tells the end of a look on the GUI thread. Not a continuation with
    // this watch as its context: Qt posts that from the io thread, and one
    // posted while the watch went reached freed memory. A future watcher
    // stops taking reports, under the future's lock, before it goes.
    QFutureWatcher<QStringList> look_;
    bool looking_ = false;
    bool lookAgain_ = false;
    bool changed_ = false;
};

} // namespace Corvale
