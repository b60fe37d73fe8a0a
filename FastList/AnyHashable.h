#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace fastlist {

// A value of any equality-comparable type with its type erased. Two values
// are equal when they have the same type and compare equal as that type; an
// int 1 and a long 1 are different values.
class AnyHashable {
public:
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>,
                 AnyHashable> && std::equality_comparable<std::remove_cvref_t<T>>) explicit AnyHashable(T&& value)
        : value_(std::make_shared<const Holder<std::remove_cvref_t<T>>>(std::forward<T>(value)))
    {
    }

    friend bool operator==(const AnyHashable& left, const AnyHashable& right)
    {
        return left.value_ == right.value_ || left.value_->equals(*right.value_);
    }

    // The value when it has type T, else null.
    template <class T> const T* get() const
    {
        const auto* holder = dynamic_cast<const Holder<T>*>(value_.get());
        return holder != nullptr ? &holder->value : nullptr;
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual bool equals(const Base& other) const = 0;
    };

    template <class T> struct Holder final : Base {
        template <class U>
        explicit Holder(U&& value)
            : value(std::forward<U>(value))
        {
        }

        bool equals(const Base& other) const override
        {
            const auto* same = dynamic_cast<const Holder*>(&other);
            return same != nullptr && static_cast<bool>(same->value == value);
        }

        T value;
    };

    std::shared_ptr<const Base> value_;
};

} // namespace fastlist
