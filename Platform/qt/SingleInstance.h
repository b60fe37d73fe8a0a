#pragma once

#include "Platform/FileLock.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace Platform::qt {

// Keeps one running instance per name and folder. The first process to
// claim holds "<folder>/<name>.lock" and listens on "<folder>/<name>.socket";
// a later one hands over to it by sending an activation message and leaves.
// Lives on the thread whose event loop delivers activationRequested.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    SingleInstance(QString name, std::filesystem::path folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance (it then listens for
    // activations for its lifetime); false when another process already is,
    // after asking that one to come forward (waiting at most about two
    // seconds for the message to be written). A primary that cannot listen,
    // or a second instance that cannot reach the first, only logs it: the
    // lock alone decides who runs. Makes the folder private (0700), creating
    // it when missing.
    // Throws std::filesystem::filesystem_error when the folder or the lock
    // file cannot be made or locked. Called at most once.
    bool claim();

    // Where the lock and socket of a user's session belong: $XDG_RUNTIME_DIR
    // when it is an absolute path to a private folder of this user, else
    // "corvale-<uid>" under the temporary directory, created 0700. Throws
    // std::filesystem::filesystem_error when that folder cannot be made or is
    // not a private folder of this user (another user could have put it
    // there to receive our activations).
    static std::filesystem::path defaultFolder();

Q_SIGNALS:
    // Another start of the application asked this one to come forward; once
    // per message received.
    void activationRequested();

private:
    std::filesystem::path pathEndingIn(const char* extension) const;
    void listen();
    void accept();
    void readMessages(QLocalSocket* socket);
    void activateRunningInstance() const;

    QString name_;
    std::filesystem::path folder_;
    // Declared before the server, so it is released only after the server
    // has closed: closing removes the socket path, which must not be a
    // successor's.
    std::optional<FileLock> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace Platform::qt
