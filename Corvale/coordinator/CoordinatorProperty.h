#pragma once

// Declarations of the coordinator's observed properties, one line each, so
// its header reads as the list of its state. Each declares the member
// `name_`, the getter `name()`, the setter and the NOTIFY signal
// `nameChanged()`, and leaves the class in `private:` access. Setters of the
// plain kinds store every value; they notify on a real change (ONCE) or on
// every assignment (ALWAYS, for lists that are never compared). A property
// with an observer (WITH_OBSERVER) gets its setter defined out of line.
// Public properties are Q_PROPERTYs; private ones are not read by views.
// A type containing a comma does not fit these macros.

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
    void setter(Type value) { assignObserved(name##_, std::move(value), &AppCoordinator::name##Changed); }             \
    CORVALE_OBSERVED_MEMBERS(Type, name)

#define CORVALE_OBSERVED_ALWAYS(Type, name, setter)                                                                    \
    Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)                                                  \
public:                                                                                                                \
    void setter(Type value) { assignNotifying(name##_, std::move(value), &AppCoordinator::name##Changed); }            \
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
    void setter(Type value) { assignObserved(name##_, std::move(value), &AppCoordinator::name##Changed); }             \
    CORVALE_PRIVATE_MEMBERS(Type, name)

#define CORVALE_PRIVATE_ALWAYS(Type, name, setter)                                                                     \
private:                                                                                                               \
    void setter(Type value) { assignNotifying(name##_, std::move(value), &AppCoordinator::name##Changed); }            \
    CORVALE_PRIVATE_MEMBERS(Type, name)
