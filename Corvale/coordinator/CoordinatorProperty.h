#pragma once

// Declarations of the coordinator's observed properties, one line each, so
// its header reads as the list of its state. Each declares the member
// `name_`, the getter `name()`, the setter and the NOTIFY signal
// `nameChanged()`, and leaves the class in `private:` access. Setters of the
// plain kinds store every value; they notify on a real change (ONCE) or on
// every assignment (ALWAYS, for lists that are never compared). A property
// with an observer (WITH_OBSERVER) gets its setter defined out of line.
//
// Every property has one writer, the object that declares it: the setter is
// private, and the other objects ask the owner through its operations.
// EDITABLE properties are the user's choices, which the settings widgets
// assign through their public setter; PRIVATE ones are not read by views.
// The Q_PROPERTYs keep their WRITE, which only the meta-object reaches, so
// that the observation rule is tested over every property at once. A type containing a comma does
// not fit these macros. They serve any QObject of the coordinator's.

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
    const Type& name() const noexcept                                                                                  \
    {                                                                                                                  \
        return name##_;                                                                                                \
    }                                                                                                                  \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:                                                                                                               \
    Type name##_;

#define CORVALE_ONCE_SETTER(Type, name, setter)                                                                        \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        Corvale::assignObserved(*this, name##_, std::move(value), &CORVALE_PROPERTY_OWNER::name##Changed);             \
    }

#define CORVALE_ALWAYS_SETTER(Type, name, setter)                                                                      \
    void setter(Type value)                                                                                            \
    {                                                                                                                  \
        Corvale::assignNotifying(*this, name##_, std::move(value), &CORVALE_PROPERTY_OWNER::name##Changed);            \
    }

#define CORVALE_OBSERVED_ONCE(Type, name, setter)                                                                      \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
    CORVALE_OBSERVED_MEMBERS(Type, name)                                                                               \
    CORVALE_ONCE_SETTER(Type, name, setter)

#define CORVALE_OBSERVED_ALWAYS(Type, name, setter)                                                                    \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
    CORVALE_OBSERVED_MEMBERS(Type, name)                                                                               \
    CORVALE_ALWAYS_SETTER(Type, name, setter)

#define CORVALE_OBSERVED_WITH_OBSERVER(Type, name, setter)                                                             \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
    CORVALE_OBSERVED_MEMBERS(Type, name)                                                                               \
    void setter(Type value);

#define CORVALE_EDITABLE_ONCE(Type, name, setter)                                                                      \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    CORVALE_ONCE_SETTER(Type, name, setter)                                                                            \
    CORVALE_OBSERVED_MEMBERS(Type, name)

#define CORVALE_EDITABLE_WITH_OBSERVER(Type, name, setter)                                                             \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    void setter(Type value);                                                                                           \
    CORVALE_OBSERVED_MEMBERS(Type, name)

#define CORVALE_PRIVATE_MEMBERS(Type, name)                                                                            \
public:                                                                                                                \
    Q_SIGNAL void name##Changed();                                                                                     \
                                                                                                                       \
private:                                                                                                               \
    const Type& name() const noexcept                                                                                  \
    {                                                                                                                  \
        return name##_;                                                                                                \
    }                                                                                                                  \
    Type name##_;

#define CORVALE_PRIVATE_ONCE(Type, name, setter)                                                                       \
    CORVALE_PRIVATE_MEMBERS(Type, name)                                                                                \
    CORVALE_ONCE_SETTER(Type, name, setter)

#define CORVALE_PRIVATE_ALWAYS(Type, name, setter)                                                                     \
    CORVALE_PRIVATE_MEMBERS(Type, name)                                                                                \
    CORVALE_ALWAYS_SETTER(Type, name, setter)

// The façade's forward of a property a concern object owns: its getter.
// Observers connect to the concern object's signal.
#define CORVALE_FORWARD_PROPERTY(object, Type, name)                                                                   \
public:                                                                                                                \
    const Type& name() const noexcept                                                                                  \
    {                                                                                                                  \
        return object.name();                                                                                          \
    }                                                                                                                  \
                                                                                                                       \
private:
