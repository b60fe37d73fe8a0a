/*
 * Keeps, per backend scope and address, the deadline before which no new verification code may be
 * requested. Entries are keyed by scope and a normalised address. Reading a deadline never changes
 * the table. reserve prunes expired entries, stores the later of the two deadlines and signals the
 * change.
 */
#include "Corvale/backend/VerificationCodeCooldown.h"

#include "Corvale/backend/BackendClient.h"

#include "Platform/qt/WhiteSpace.h"

namespace Corvale {

using Platform::qt::trimmedOfWhiteSpace;

QString VerificationCodeCooldown::key(const QString& email, const QString& scope)
{
    // Trimming and lower-casing the address makes spellings that differ only in case or
    // surrounding space share one entry within a scope.
    return scope + u':' + trimmedOfWhiteSpace(email).toLower();
}

VerificationCodeCooldown::TimePoint VerificationCodeCooldown::deadline(const QString& email, const QString& scope) const
{
    const auto found = deadlines_.find(key(email, scope));
    return found == deadlines_.end() ? distantPast() : found->second;
}

void VerificationCodeCooldown::reserve(const QString& email, const QString& scope, TimePoint until, TimePoint now)
{
    const QString entry = key(email, scope);
    // Expired entries are pruned first, so the table does not grow without bound. The prune
    // signals only when it removed something, and the signal below always fires as well.
    const auto removed = std::erase_if(deadlines_, [now](const auto& item) { return item.second <= now; });
    if (removed > 0) {
        Q_EMIT deadlinesChanged();
    }
    const auto found = deadlines_.find(entry);
    const TimePoint current = found == deadlines_.end() ? distantPast() : found->second;
    // This keeps the later of the two deadlines. For example, with a current deadline of now+90s
    // and an `until` of now+60s, the stored deadline stays at now+90s.
    deadlines_[entry] = until >= current ? until : current;
    Q_EMIT deadlinesChanged();
}

QString VerificationCodeCooldown::scope(const BackendClient* client)
{
    return client ? client->environment().baseURL() : QStringLiteral("unconfigured");
}

} // namespace Corvale
