#pragma once

#include <QString>

namespace Corvale {

// One row of a settings picker: the text it shows and the value choosing it
// assigns (its tag).
template <typename Tag> struct SettingsPickerRow {
    Tag tag {};
    QString title;

    bool operator==(const SettingsPickerRow&) const = default;
};

} // namespace Corvale
