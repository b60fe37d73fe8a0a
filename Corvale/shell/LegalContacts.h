#pragma once

#include <QString>
#include <QUrl>

namespace Corvale {

// The operator's and the outside parties' addresses the terms show: the
// one place they are kept. Placeholders of this project, under the reserved
// ".example" names, until an operator puts in its own.
struct LegalContacts {
    LegalContacts() = delete;

    // The operator's legal name.
    static QString operatorName();
    // The operator's postal address, on one line.
    static QString postalAddress();
    static QString supportEmail();
    // "mailto:" and the support address.
    static QUrl supportMailURL();
    // The privacy regulator's page on how to file a complaint.
    static QUrl regulatorComplaintPage();
    // The language-model provider's page on data usage and retention.
    static QUrl providerDataUsagePage();
};

} // namespace Corvale
