/*
 * Returns the operator's and outside parties' contact details as fixed literals from static
 * functions, built afresh on each call.
 */
#include "Corvale/shell/LegalContacts.h"

namespace Corvale {

QString LegalContacts::operatorName()
{
    return QStringLiteral("Corvale 示例运营有限公司");
}

QString LegalContacts::postalAddress()
{
    return QStringLiteral("示例省示例市示例大道 1 号 100 室（邮编 000000）");
}

QString LegalContacts::supportEmail()
{
    return QStringLiteral("support@corvale.example");
}

QUrl LegalContacts::supportMailURL()
{
    // Built from supportEmail(), so the link and the shown address cannot drift apart.
    return QUrl(QStringLiteral("mailto:") + supportEmail());
}

QUrl LegalContacts::regulatorComplaintPage()
{
    return QUrl(QStringLiteral("https://privacy-regulator.example/complaints/how-to-file"));
}

QUrl LegalContacts::providerDataUsagePage()
{
    return QUrl(QStringLiteral("https://provider-docs.example/data-usage-and-retention"));
}

} // namespace Corvale
