/*
 * Maps each access status to its case name for logs and test output; a value outside the four
 * cases falls back to "unavailable".
 */
#include "Corvale/storage/LocalDataAccessStatus.h"

namespace Corvale {

std::string caseName(LocalDataAccessStatus status)
{
    switch (status) {
    case LocalDataAccessStatus::allowed:
        return "allowed";
    case LocalDataAccessStatus::needsClaim:
        return "needsClaim";
    case LocalDataAccessStatus::differentAccount:
        return "differentAccount";
    case LocalDataAccessStatus::unavailable:
        return "unavailable";
    }
    return "unavailable";
}

} // namespace Corvale
