/*
 * Keeps the identities in the defaults as a JSON array of strings: load reads them into a sorted
 * set, and add and remove each reload, change one identity and write the whole array back.
 */
#include "Corvale/coordinator/ClosedAccountCleanupList.h"

#include <string>
#include <vector>

namespace Corvale {

std::set<QString> ClosedAccountCleanupList::load(const Platform::Defaults& defaults)
{
    std::set<QString> identities;
    // A missing value gives an empty set; repeated stored strings collapse into one entry.
    for (const std::string& identity : defaults.stringArrayForKey(key).value_or(std::vector<std::string> {})) {
        identities.insert(QString::fromStdString(identity));
    }
    return identities;
}

void ClosedAccountCleanupList::add(const QString& ownerIdentity, Platform::Defaults& defaults)
{
    std::set<QString> identities = load(defaults);
    // An identity already present leaves the set unchanged, yet the array is still rewritten.
    identities.insert(ownerIdentity);
    store(identities, defaults);
}

void ClosedAccountCleanupList::remove(const QString& ownerIdentity, Platform::Defaults& defaults)
{
    std::set<QString> identities = load(defaults);
    // Erasing an absent identity does nothing, and the unchanged list is stored again.
    identities.erase(ownerIdentity);
    store(identities, defaults);
}

void ClosedAccountCleanupList::store(const std::set<QString>& identities, Platform::Defaults& defaults)
{
    // Iterating the std::set writes the array sorted and free of duplicates.
    Platform::Defaults::Json array = Platform::Defaults::Json::array();
    for (const QString& identity : identities) {
        array.push_back(identity.toStdString());
    }
    defaults.set(array, key);
}

} // namespace Corvale
