#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::net {

// HTTP header fields in the order given. Names compare without regard to
// ASCII letter case, as HTTP requires.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    // Appends a field, keeping any earlier one of the same name.
    void add(std::string name, std::string value);
    // Replaces every field of that name by one.
    void set(const std::string& name, std::string value);
    void remove(std::string_view name);

    // The first field of that name.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }

    const std::vector<Field>& fields() const noexcept { return fields_; }
    bool empty() const noexcept { return fields_.empty(); }
    void clear() noexcept { fields_.clear(); }

    static bool namesEqual(std::string_view a, std::string_view b) noexcept;

private:
    std::vector<Field> fields_;
};

} // namespace Platform::net
