#pragma once

#include "Platform/testing/HangGuard.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace Corvale::testing {

// One run of the application's executable, started at once with the given
// environment; what it logs (standard error and output) is collected line by
// line. Killed and reaped when the object goes, whatever it was left in.
class RunningCorvale {
public:
    // How long it waits for what it expects of the run: only a hung run
    // waits that long.
    static constexpr int deadlineMs = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());

    RunningCorvale(const QString& executable, const QProcessEnvironment& environment)
    {
        process_.setProgram(executable);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
    }

    ~RunningCorvale()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(deadlineMs);
        }
    }

    RunningCorvale(const RunningCorvale&) = delete;
    RunningCorvale& operator=(const RunningCorvale&) = delete;

    bool started() { return process_.waitForStarted(deadlineMs); }

    // The first line matching `pattern`, waiting for it until the deadline or
    // the process's end; none when it did not come.
    std::optional<QRegularExpressionMatch> waitForLine(const QRegularExpression& pattern)
    {
        const QDeadlineTimer deadline(deadlineMs);
        for (;;) {
            collect();
            for (const QString& line : lines_) {
                QRegularExpressionMatch match = pattern.match(line);
                if (match.hasMatch()) {
                    return match;
                }
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
                return std::nullopt;
            }
            process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
    }

    // Whether exactly `line` came.
    bool waitForLine(const QString& line)
    {
        return waitForLine(QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(line))))
            .has_value();
    }

    bool waitForExit()
    {
        const bool finished = process_.state() == QProcess::NotRunning || process_.waitForFinished(deadlineMs);
        collect();
        return finished;
    }

    // Quits it with SIGTERM, killing it when that does not end it within
    // `boundMs`; true when it ended normally with status 0.
    bool quit(int boundMs)
    {
        send(SIGTERM);
        const bool finished = process_.waitForFinished(boundMs);
        if (!finished) {
            process_.kill();
            process_.waitForFinished(deadlineMs);
        }
        collect();
        return finished && exitStatus() == QProcess::NormalExit && exitCode() == 0;
    }

    bool isRunning() const { return process_.state() == QProcess::Running; }

    void send(int signal) const { ::kill(static_cast<pid_t>(process_.processId()), signal); }
    // The process's id while it runs; 0 before and after.
    qint64 processId() const { return process_.processId(); }

    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    int exitCode() const { return process_.exitCode(); }
    int countOf(const QString& line) const { return static_cast<int>(lines_.count(line)); }
    const QStringList& lines() const { return lines_; }

    // Everything logged so far, for failure messages.
    std::string log() const { return lines_.join(QLatin1Char('\n')).toStdString(); }

private:
    void collect()
    {
        pending_ += process_.readAll();
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            lines_.append(QString::fromUtf8(pending_.left(end)));
            pending_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
};

} // namespace Corvale::testing
