#include "Platform/qt/SingleInstance.h"

#include "Platform/Environment.h"
#include "Platform/Paths.h"
#include "Platform/PrivateDirectories.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace Platform::qt {

namespace {

Q_LOGGING_CATEGORY(singleInstanceLog, "corvale.platform.singleinstance")

// One message per connection, a line so that a partial write is never taken
// for a whole one.
constexpr char activationMessage[] = "activate\n";
constexpr qint64 longestMessage = 64;
constexpr int handOverBoundMilliseconds = 2000;

[[noreturn]] void throwFolderError(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::system_category()));
}

bool isPrivateFolderOfThisUser(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

std::optional<std::filesystem::path> usableRuntimeFolder()
{
    const std::optional<std::string> value = Environment::value("XDG_RUNTIME_DIR");
    if (!value || value->empty()) {
        return std::nullopt;
    }
    const std::filesystem::path folder(*value);
    struct stat status { };
    if (!folder.is_absolute() || ::stat(folder.c_str(), &status) != 0 || !isPrivateFolderOfThisUser(status)
        || ::access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::nullopt;
    }
    return folder;
}

// The shared temporary directory lets anyone create our folder's name first,
// so what is there must be a real folder of ours (never a symbolic link)
// before anything goes into it.
std::filesystem::path privateTemporaryFolder()
{
    const std::filesystem::path folder
        = Paths::temporaryDirectory() / ("corvale-" + std::to_string(static_cast<unsigned long>(::geteuid())));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throwFolderError("Cannot create folder", folder);
    }
    struct stat status { };
    if (::lstat(folder.c_str(), &status) != 0) {
        throwFolderError("Cannot inspect folder", folder);
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        throw std::filesystem::filesystem_error(
            "Not a folder of this user", folder, std::make_error_code(std::errc::permission_denied));
    }
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        throwFolderError("Cannot make folder private", folder);
    }
    return folder;
}

QString socketPathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

SingleInstance::SingleInstance(QString name, std::filesystem::path folder, QObject* parent)
    : QObject(parent)
    , name_(std::move(name))
    , folder_(std::move(folder))
{
}

SingleInstance::~SingleInstance()
{
    if (server_) {
        // Accepted sockets announce their end while the server destroys
        // them; this instance no longer reads them.
        for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
            socket->disconnect(this);
        }
    }
    // Explicit, although the members' order gives the same: the socket path
    // goes before the lock that guards it.
    server_.reset();
    lock_.reset();
}

std::filesystem::path SingleInstance::defaultFolder()
{
    if (auto runtime = usableRuntimeFolder()) {
        return *runtime;
    }
    return privateTemporaryFolder();
}

bool SingleInstance::claim()
{
    createPrivateDirectories(folder_);
    lock_ = FileLock::tryLock(pathEndingIn(".lock"));
    if (!lock_) {
        activateRunningInstance();
        return false;
    }
    listen();
    return true;
}

std::filesystem::path SingleInstance::pathEndingIn(const char* extension) const
{
    return folder_ / (name_.toStdString() + extension);
}

void SingleInstance::listen()
{
    const QString socketPath = socketPathText(pathEndingIn(".socket"));
    // Holding the lock proves that no live instance listens there: a socket
    // left behind is from one that died without closing it.
    QLocalServer::removeServer(socketPath);
    server_ = std::make_unique<QLocalServer>();
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!server_->listen(socketPath)) {
        qCWarning(singleInstanceLog) << "cannot listen for activations at" << socketPath << ":"
                                     << server_->errorString();
        server_.reset();
    }
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The server owns accepted sockets, so they go with it.
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readMessages(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) {
            readMessages(socket);
        }
    }
}

void SingleInstance::readMessages(QLocalSocket* socket)
{
    const QPointer<SingleInstance> self(this);
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(longestMessage);
        // A longer line comes in pieces, and its last piece could read like
        // a message: nothing of ours is that long, so the sender is dropped.
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        if (line == activationMessage) {
            Q_EMIT activationRequested();
            // A receiver may have destroyed this instance, and the socket with it.
            if (self.isNull()) {
                return;
            }
        }
    }
    // Nothing but short lines is ever sent: a long run without an end of line
    // is not ours.
    if (socket->bytesAvailable() > longestMessage) {
        socket->abort();
    }
}

void SingleInstance::activateRunningInstance() const
{
    const QString socketPath = socketPathText(pathEndingIn(".socket"));
    const QDeadlineTimer deadline(handOverBoundMilliseconds);
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::WriteOnly);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        qCWarning(singleInstanceLog) << "cannot reach the running instance at" << socketPath << ":"
                                     << socket.errorString();
        return;
    }
    socket.write(activationMessage, sizeof activationMessage - 1);
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
    }
    if (socket.bytesToWrite() > 0) {
        qCWarning(singleInstanceLog) << "the running instance did not take the activation:" << socket.errorString();
    }
    socket.disconnectFromServer();
}

} // namespace Platform::qt
