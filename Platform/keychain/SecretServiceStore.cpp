#include "Platform/keychain/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <mutex>
#include <vector>

namespace Platform::keychain {

namespace {

const SecretSchema* itemSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema value {};
        value.name = "com.corvale.GenericPassword";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0].name = "service";
        value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        value.attributes[1].name = "account";
        value.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return value;
    }();
    return &schema;
}

struct ErrorGuard {
    GError* error = nullptr;
    ~ErrorGuard()
    {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};

KeychainError::Kind kindOf(const GError* error)
{
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) {
            return KeychainError::Kind::interactionNotAllowed;
        }
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
            return KeychainError::Kind::itemNotFound;
        }
    }
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        return KeychainError::Kind::notAvailable;
    }
    return KeychainError::Kind::internalComponentFailure;
}

[[noreturn]] void throwFrom(const GError* error, const char* operation)
{
    const std::string message = error != nullptr ? error->message : "no details";
    throw KeychainError(error != nullptr ? kindOf(error) : KeychainError::Kind::internalComponentFailure,
        std::string(operation) + ": " + message);
}

GHashTable* attributesFor(const std::string& service, const std::string& account)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(service.c_str()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.c_str()));
    return attributes;
}

SecretValue* newValue(std::span<const std::uint8_t> data)
{
    const gchar* bytes = data.empty() ? "" : reinterpret_cast<const gchar*>(data.data());
    return secret_value_new(bytes, static_cast<gssize>(data.size()), "application/octet-stream");
}

// The matching items, locked ones included; owns its references.
class Matches {
public:
    Matches(SecretService* service, const std::string& serviceName, const std::string& account)
    {
        GHashTable* attributes = attributesFor(serviceName, account);
        ErrorGuard guard;
        list_ = secret_service_search_sync(service, itemSchema(), attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &guard.error);
        g_hash_table_unref(attributes);
        if (guard.error != nullptr) {
            throwFrom(guard.error, "search");
        }
        for (GList* node = list_; node != nullptr; node = node->next) {
            items_.push_back(SECRET_ITEM(node->data));
        }
    }

    ~Matches() { g_list_free_full(list_, g_object_unref); }

    Matches(const Matches&) = delete;
    Matches& operator=(const Matches&) = delete;

    bool empty() const { return items_.empty(); }
    const std::vector<SecretItem*>& items() const { return items_; }

    // Every match must be readable: a locked duplicate could hold the real
    // secret, so it is not skipped in favour of an unlocked one.
    void requireUnlocked() const
    {
        for (SecretItem* item : items_) {
            if (secret_item_get_locked(item)) {
                throw KeychainError(KeychainError::Kind::interactionNotAllowed, "the item is locked");
            }
        }
    }

private:
    GList* list_ = nullptr;
    std::vector<SecretItem*> items_;
};

} // namespace

struct SecretServiceStore::Impl {
    SecretService* service = nullptr;
    std::mutex mutex;

    ~Impl()
    {
        if (service != nullptr) {
            g_object_unref(service);
        }
    }

    // The default collection, which must exist and be unlocked before an
    // empty search may count as "no such item" or an item may be created.
    SecretCollection* unlockedDefaultCollection()
    {
        ErrorGuard guard;
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
            SECRET_COLLECTION_NONE, nullptr, &guard.error);
        if (guard.error != nullptr) {
            throwFrom(guard.error, "default collection");
        }
        if (collection == nullptr) {
            throw KeychainError(KeychainError::Kind::notAvailable, "no default collection");
        }
        if (secret_collection_get_locked(collection)) {
            g_object_unref(collection);
            throw KeychainError(KeychainError::Kind::interactionNotAllowed, "the default collection is locked");
        }
        return collection;
    }

    void requireDefinitelyAbsent()
    {
        g_object_unref(unlockedDefaultCollection());
    }
};

SecretServiceStore::SecretServiceStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SecretServiceStore::~SecretServiceStore() = default;

std::unique_ptr<SecretServiceStore> SecretServiceStore::connect()
{
    auto impl = std::make_unique<Impl>();
    ErrorGuard guard;
    impl->service = secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr,
        &guard.error);
    if (impl->service == nullptr) {
        throw KeychainError(KeychainError::Kind::notAvailable,
            std::string("connect: ") + (guard.error != nullptr ? guard.error->message : "no details"));
    }
    return std::unique_ptr<SecretServiceStore>(new SecretServiceStore(std::move(impl)));
}

std::optional<Bytes> SecretServiceStore::copy(const std::string& service, const std::string& account)
{
    std::lock_guard lock(impl_->mutex);
    Matches matches(impl_->service, service, account);
    if (matches.empty()) {
        impl_->requireDefinitelyAbsent();
        return std::nullopt;
    }
    matches.requireUnlocked();
    SecretValue* value = secret_item_get_secret(matches.items().front());
    if (value == nullptr) {
        throw KeychainError(KeychainError::Kind::internalComponentFailure, "the secret was not loaded");
    }
    gsize length = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
    Bytes result(data, data + length);
    secret_value_unref(value);
    return result;
}

void SecretServiceStore::add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(impl_->mutex);
    Matches matches(impl_->service, service, account);
    if (!matches.empty()) {
        throw KeychainError(KeychainError::Kind::duplicateItem);
    }
    SecretCollection* collection = impl_->unlockedDefaultCollection();
    GHashTable* attributes = attributesFor(service, account);
    SecretValue* value = newValue(data);
    const std::string label = service + " (" + account + ")";
    ErrorGuard guard;
    SecretItem* item = secret_item_create_sync(collection, itemSchema(), attributes, label.c_str(), value,
        SECRET_ITEM_CREATE_NONE, nullptr, &guard.error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    if (item == nullptr) {
        throwFrom(guard.error, "create");
    }
    g_object_unref(item);
}

void SecretServiceStore::update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    std::lock_guard lock(impl_->mutex);
    Matches matches(impl_->service, service, account);
    if (matches.empty()) {
        impl_->requireDefinitelyAbsent();
        throw KeychainError(KeychainError::Kind::itemNotFound);
    }
    matches.requireUnlocked();
    for (SecretItem* item : matches.items()) {
        SecretValue* value = newValue(data);
        ErrorGuard guard;
        const gboolean done = secret_item_set_secret_sync(item, value, nullptr, &guard.error);
        secret_value_unref(value);
        if (!done) {
            throwFrom(guard.error, "update");
        }
    }
}

void SecretServiceStore::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(impl_->mutex);
    Matches matches(impl_->service, service, account);
    if (matches.empty()) {
        impl_->requireDefinitelyAbsent();
        throw KeychainError(KeychainError::Kind::itemNotFound);
    }
    for (SecretItem* item : matches.items()) {
        ErrorGuard guard;
        if (!secret_item_delete_sync(item, nullptr, &guard.error)) {
            throwFrom(guard.error, "delete");
        }
    }
}

} // namespace Platform::keychain
