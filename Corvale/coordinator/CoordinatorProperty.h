#pragma once

// Declarations of the coordinator's observed properties, one line each, so
// its header reads as the list of its state. Each declares the member
// `name_`, the getter `name()`, the setter and the NOTIFY signal
// `nameChanged()`, and leaves the class in `private:` access. Setters of the
// plain kinds store every value; they notify on a real change (ONCE) or on
// every assignment (ALWAYS, for lists that are never compared). A property
// with an observer (WITH_OBSERVER) gets its setter defined out of line.
// Public properties are Q_PROPERTYs; private ones are not read by views.
// A type containing a comma does not fit these macros. They serve any
// QObject of the coordinator's.

#include <type_traits>
#include <utility>

namespace Corvale {

// Stores `value`; notifies only when it differs from the stored value.
template <typename Owner, typename T, typename U>
bool assignObserved(Owner& owner, T& field, U&& value, void (Owner::*changed)())
{
    if (field == value) {
        field = std::forward<U>(value);
        return false;
    }
    field = std::forward<U>(value);
    Q_EMIT(owner.*changed)();
    return true;
}

// Stores `value` and notifies.
template <typename Owner, typename T, typename U>
void assignNotifying(Owner& owner, T& field, U&& value, void (Owner::*changed)())
{
    field = std::forward<U>(value);
    Q_EMIT(owner.*changed)();
}

} // namespace Corvale

#define CORVALE_PROPERTY_OWNER std::remove_cvref_t<decltype(*this)>

#define CORVALE_OBSERVED_MEMBERS(Type, name)                                                                           \
public:                                                                                                                \
    const Type& name() const noexcept { return name##_; }                                                              \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:                                                                                                               \
    Type name##_;

#define CORVALE_OBSERVED_ONCE(Type, name, setter)                                                                      \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        Corvale::assignObserved(*this, name##_, std::move(value), &CORVALE_PROPERTY_OWNER::name##Changed);             \
    }                                                                                                                  \
    CORVALE_OBSERVED_MEMBERS(Type, name)

#define CORVALE_OBSERVED_ALWAYS(Type, name, setter)                                                                    \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        Corvale::assignNotifying(*this, name##_, std::move(value), &CORVALE_PROPERTY_OWNER::name##Changed);            \
    }                                                                                                                  \
    CORVALE_OBSERVED_MEMBERS(Type, name)

#define CORVALE_OBSERVED_WITH_OBSERVER(Type, name, setter)                                                             \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    void setter(Type value);                                                                                           \
    CORVALE_OBSERVED_MEMBERS(Type, name)

#define CORVALE_PRIVATE_MEMBERS(Type, name)                                                                            \
public:                                                                                                                \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:                                                                                                               \
    const Type& name() const noexcept { return name##_; }                                                              \
    Type name##_;

#define CORVALE_PRIVATE_ONCE(Type, name, setter)                                                                       \
private:                                                                                                               \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        Corvale::assignObserved(*this, name##_, std::move(value), &CORVALE_PROPERTY_OWNER::name##Changed);             \
    }                                                                                                                  \
    CORVALE_PRIVATE_MEMBERS(Type, name)

#define CORVALE_PRIVATE_ALWAYS(Type, name, setter)                                                                     \
private:                                                                                                               \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        Corvale::assignNotifying(*this, name##_, std::move(value), &CORVALE_PROPERTY_OWNER::name##Changed);            \
    }                                                                                                                  \
    CORVALE_PRIVATE_MEMBERS(Type, name)

// The façade's forwards of a property a concern object owns: its getter and
// its setter. Observers connect to the concern object's signal.
#define CORVALE_FORWARD_PROPERTY(object, Type, name, setter)                                                           \
public:                                                                                                                \
    const Type& name() const noexcept { return object.name(); }                                                        \
    void setter(Type value) { object.setter(std::move(value)); }                                                       \
                                                                                                                       \
private:
