#pragma once

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

// The Secret Service as it is, asked over D-Bus past libsecret and its
// caches: what a test checks the store against, and what another program of
// the desktop does to the keyring meanwhile. Every failed call fails the
// test.
class ServiceView {
public:
    ServiceView();
    ~ServiceView();

    ServiceView(const ServiceView&) = delete;
    ServiceView& operator=(const ServiceView&) = delete;

    // The collection's object path, "/" when the alias names none.
    std::string aliasPath(const char* alias);
    std::vector<std::string> itemsIn(const std::string& collection);
    void setAlias(const char* alias, const std::string& collection);

    // As a screen lock does; locking never asks the user.
    void lock(const std::string& collection);
    // As the desktop's keyring manager does: the service asks its prompter
    // for the password. True when the collection is unlocked afterwards.
    bool unlock(const std::string& collection);

private:
    GVariant* call(
        const char* path, const char* interface, const char* method, GVariant* arguments, const char* replyType);
    // Runs the prompt at `path` and waits for its end; true unless dismissed.
    bool prompt(const std::string& path);

    GDBusConnection* bus_;
};
