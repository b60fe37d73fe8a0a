#pragma once

#include "Platform/Clock.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>

namespace Corvale {

class BackendClient;

// Until when no new e-mail code may be requested for an address on a
// backend. One in-memory table for the whole process, so a code requested on
// one screen holds back the other; a relaunch starts empty. GUI thread only.
class VerificationCodeCooldown final : public QObject {
    Q_OBJECT

public:
    using TimePoint = Platform::Clock::TimePoint;

    static constexpr std::chrono::seconds resendInterval { 60 };

    VerificationCodeCooldown() = default;

    // A time earlier than any real time: the deadline of an address never
    // reserved, which allows a request at any `now`.
    static TimePoint distantPast() noexcept { return TimePoint::min(); }

    // `scope` is the backend's base URL, or "unconfigured"; it is used as
    // given, while the address is trimmed of white space and lower-cased.
    // Reading never removes an entry, not even an expired one.
    TimePoint deadline(const QString& email, const QString& scope) const;

    // Drops every entry that has run out by `now` (a deadline equal to `now`
    // included), then stores the later of `until` and the key's current
    // deadline, so a shorter reservation never shortens a longer one.
    void reserve(const QString& email, const QString& scope, TimePoint until, TimePoint now);

    static QString key(const QString& email, const QString& scope);

    // The scope of `client`'s backend: its base URL, or "unconfigured"
    // without a client. Every screen that counts down asks with this, so
    // they share one deadline per backend and address.
    static QString scope(const BackendClient* client);

Q_SIGNALS:
    // After every reserve; pruning alone notifies only when it removed something.
    void deadlinesChanged();

private:
    std::map<QString, TimePoint> deadlines_;
};

} // namespace Corvale
