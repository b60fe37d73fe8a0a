#pragma once

#include <QString>

namespace Corvale {

// The dashboard's overall verdict on the counted reviews.
class ProgressDirection {
public:
    enum Case {
        // Too few reviews to judge.
        collecting,
        improving,
        steady,
        fluctuating,
    };

    constexpr ProgressDirection(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    QString title() const;
    // One sentence that explains the title.
    QString detail() const;

private:
    Case value_;
};

} // namespace Corvale
