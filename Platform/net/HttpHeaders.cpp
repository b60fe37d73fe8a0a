/*
 * Keeps header fields as an ordered list of name/value pairs. Names are matched with an ASCII-only
 * case fold, so set, remove and value treat "ETag" and "etag" as the same field.
 */
#include "Platform/net/HttpHeaders.h"

#include <algorithm>

namespace Platform::net {

namespace {

// Only A to Z are folded and every other byte passes unchanged, so the comparison does not depend
// on the locale.
char asciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool HttpHeaders::namesEqual(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

void HttpHeaders::add(std::string name, std::string value)
{
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(const std::string& name, std::string value)
{
    // Removing first means set also drops any duplicates added earlier with add, leaving exactly
    // one field of that name at the end of the list.
    remove(name);
    add(name, std::move(value));
}

void HttpHeaders::remove(std::string_view name)
{
    std::erase_if(fields_, [name](const Field& field) { return namesEqual(field.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const
{
    for (const Field& field : fields_) {
        if (namesEqual(field.first, name)) {
            return field.second;
        }
    }
    return std::nullopt;
}

} // namespace Platform::net
