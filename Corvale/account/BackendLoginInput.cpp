#include "Corvale/account/BackendLoginInput.h"

#include "Platform/qt/TextView.h"
#include "Platform/text/Regex.h"

namespace Corvale::BackendLoginInput {

namespace {

constexpr qsizetype maximumEmailLength = 254;

// The whole field must match, searched without locale or case folding; the
// text is trimmed first, so "$" never stops before a trailing line break.
std::optional<QString> accepted(const QString& trimmed, const Platform::text::Regex& pattern)
{
    if (trimmed.isEmpty() || !pattern.containsMatch(Platform::qt::u16(trimmed))) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace

std::optional<QString> emailAddress(const QString& raw)
{
    static const Platform::text::Regex address(u"^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$");
    // QString::trimmed drops exactly the Unicode separators and the control
    // line breaks, as the field's rule asks.
    const QString trimmed = raw.trimmed();
    if (trimmed.size() > maximumEmailLength) {
        return std::nullopt;
    }
    return accepted(trimmed, address);
}

std::optional<QString> verificationCode(const QString& raw)
{
    static const Platform::text::Regex sixDigits(u"^[0-9]{6}$");
    return accepted(raw.trimmed(), sixDigits);
}

QString codeFieldText(const QString& typed)
{
    constexpr qsizetype codeLength = 6;
    QString digits;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9' && digits.size() < codeLength) {
            digits.append(c);
        }
    }
    return digits;
}

} // namespace Corvale::BackendLoginInput
