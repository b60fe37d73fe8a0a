#include "Corvale/backend/VerificationCodeCooldown.h"

namespace Corvale {

namespace {

// The Unicode White_Space set.
bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x0085 || u == 0x00A0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

QString trimmedOfWhiteSpace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isWhiteSpace(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

VerificationCodeCooldown& VerificationCodeCooldown::shared()
{
    // Never destroyed: it must outlive every screen that reads it at exit.
    static auto* instance = new VerificationCodeCooldown();
    return *instance;
}

QString VerificationCodeCooldown::key(const QString& email, const QString& scope)
{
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
    const auto removed = std::erase_if(deadlines_, [now](const auto& item) { return item.second <= now; });
    if (removed > 0) {
        Q_EMIT deadlinesChanged();
    }
    const auto found = deadlines_.find(entry);
    const TimePoint current = found == deadlines_.end() ? distantPast() : found->second;
    deadlines_[entry] = until >= current ? until : current;
    Q_EMIT deadlinesChanged();
}

} // namespace Corvale
