#pragma once

#include <QString>

#include <optional>

namespace Corvale {

// The checks of the two sign-in fields. Both take the raw text of a field
// and give the value to store and send, or none when the field is not
// acceptable yet.
namespace BackendLoginInput {

// The address trimmed of white space and newlines at both ends, its letter
// case kept; none when empty, longer than 254 UTF-16 units, or not of the
// form "local@domain.tld" without white space or a second "@".
std::optional<QString> emailAddress(const QString& raw);

// The code trimmed of white space and newlines at both ends; none unless it
// is exactly six ASCII digits.
std::optional<QString> verificationCode(const QString& raw);

// What the code field keeps of typed or pasted text: its ASCII digits in
// order, at most the first six.
QString codeFieldText(const QString& typed);

} // namespace BackendLoginInput

} // namespace Corvale
