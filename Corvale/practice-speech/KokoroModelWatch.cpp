#include "Corvale/practice-speech/KokoroModelWatch.h"

#include "Corvale/practice-speech/PracticeSpeechLog.h"
#include "Platform/DescribeException.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace Corvale {

namespace {

QStringList existingFolders(const KokoroModelWatch::FolderList& folders)
{
    QStringList found;
    try {
        for (const std::filesystem::path& folder : folders()) {
            found << QString::fromStdString(folder.string());
        }
    } catch (...) {
        // An unreadable resource folder: nothing to watch there, and the
        // next start looks again.
        qCWarning(practiceSpeechLog).noquote() << "looking for the Kokoro model's folders failed:"
                                               << QString::fromStdString(Platform::describeCurrentException());
    }
    return found;
}

} // namespace

KokoroModelWatch::KokoroModelWatch(Platform::qt::Executor& io, FolderList folders, QObject* parent)
    : QObject(parent)
    , io_(io)
    , folders_(std::move(folders))
{
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        changed_ = true;
        rearm();
    });
    connect(&look_, &QFutureWatcherBase::finished, this, &KokoroModelWatch::lookEnded);
    QMetaObject::invokeMethod(this, &KokoroModelWatch::rearm, Qt::QueuedConnection);
}

// A converter writes many files: changes that come while a look runs make
// one more look, not one each. The change is told only once the watch
// covers what exists after it, so whatever the listener then finds on disk,
// a later change is told too.
void KokoroModelWatch::rearm()
{
    QThreadPool* pool = io_.pool();
    if (!folders_ || pool == nullptr) {
        return;
    }
    if (looking_) {
        lookAgain_ = true;
        return;
    }
    looking_ = true;
    look_.setFuture(QtConcurrent::run(pool, [folders = folders_] { return existingFolders(folders); }));
}

void KokoroModelWatch::lookEnded()
{
    looking_ = false;
    // A look the executor dropped unrun at its shutdown has no result.
    if (look_.isCanceled()) {
        return;
    }
    watch(look_.result());
    if (std::exchange(lookAgain_, false)) {
        rearm();
    } else if (std::exchange(changed_, false)) {
        Q_EMIT folderChanged();
    }
}

// Folders that stay are kept, so no change in them goes unseen meanwhile.
void KokoroModelWatch::watch(const QStringList& folders)
{
    QStringList gone;
    for (const QString& folder : watcher_.directories()) {
        if (!folders.contains(folder)) {
            gone << folder;
        }
    }
    if (!gone.isEmpty()) {
        watcher_.removePaths(gone);
    }
    QStringList added;
    for (const QString& folder : folders) {
        if (!watcher_.directories().contains(folder)) {
            added << folder;
        }
    }
    if (!added.isEmpty()) {
        watcher_.addPaths(added);
    }
    Q_EMIT rearmed();
}

} // namespace Corvale
