#pragma once

#include <QString>

namespace Corvale {

// One element of the terms' scrolling column, top to bottom.
struct LegalNoticeElement {
    enum class Kind {
        // A heading over a body.
        section,
        // The cloud service card, collapsed.
        cloudServiceDetails,
        // The link to the regulator's complaint page; `heading` is its title.
        complaintLink,
        // "联系支持", `body`, and the support address as a mail link.
        support,
        // The button that opens the licence texts; `heading` is its title.
        thirdPartyLicenses,
    };

    Kind kind = Kind::section;
    QString heading;
    QString body;

    bool operator==(const LegalNoticeElement& other) const = default;
};

} // namespace Corvale
