/*
 * Turns an exception_ptr into log text by rethrowing it and catching it by type, with every
 * failure caught inside, so the noexcept function never lets an exception escape.
 */
#include "Platform/DescribeException.h"

namespace Platform {

std::string describeException(const std::exception_ptr& error) noexcept
{
    if (!error) {
        return "no exception";
    }
    try {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            return caught.what();
        } catch (...) {
            return "an exception that is not a std::exception";
        }
    } catch (...) {
        // Building the text itself failed (out of memory).
        return {};
    }
}

} // namespace Platform
