#include "Platform/keychain/SecretServiceStore.h"

#include "Platform/keychain/SecretServiceProvider.h"
#include "Platform/keychain/SessionBusDaemon.h"

#include <libsecret/secret.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform::keychain {

namespace {

SecretSchema schemaWith(SecretSchemaFlags flags)
{
    SecretSchema value {};
    value.name = "com.corvale.GenericPassword";
    value.flags = flags;
    value.attributes[0].name = "service";
    value.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    value.attributes[1].name = "account";
    value.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return value;
}

// What items are made with: the schema's name goes into their attributes.
const SecretSchema* itemSchema()
{
    static const SecretSchema schema = schemaWith(SECRET_SCHEMA_NONE);
    return &schema;
}

// What searches match: "service" and "account" alone. A keyring that
// gnome-keyring loaded locked from its file (every keyring the login did not
// unlock) lists its items under the generic schema, with only hashed copies
// of their attributes: matched against the schema's name as well, the key
// kept there would not be found while it is locked, and would be taken for
// lost.
const SecretSchema* searchSchema()
{
    static const SecretSchema schema = schemaWith(SECRET_SCHEMA_DONT_MATCH_NAME);
    return &schema;
}

// What a desktop without a login keyring is given. gnome-keyring names a new
// collection (its object path and keyring file) after the label it is made
// with, and the desktop's login unlocks only the one named "login"; made
// under any other name it stays locked after every login and asks for its
// password at every start. So it is made as "login", which the user's
// prompter names when asking for the new keyring's password, and then
// shown under the label the desktop gives its login keyring.
constexpr const char* loginCollectionName = "login";
constexpr const char* defaultCollectionLabel = "登录";

// How often prepare() has the desktop ask for a new keyring. gnome-keyring
// reports a creation that failed after the user chose a password exactly as
// one the user dismissed: gcr 3's prompter (the desktop's on Debian 12,
// GNOME Shell's and gcr-prompter alike) derives another key for the
// password than gnome-keyring whenever their Diffie-Hellman secret starts
// with a zero byte, about 1 creation in 256, and gnome-keyring then cannot
// decrypt it ("Cannot import an invalid key"). Asked once more, the user
// is left without a keyring 1 time in 65536; a user who dismissed the
// prompt sees it a second time, and no more.
constexpr int creationPrompts = 2;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using CollectionRef = std::unique_ptr<SecretCollection, ObjectUnref>;

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

const char* objectPath(SecretCollection* collection)
{
    return g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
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
    // Also what a daemon that restarted answers: a name gone from the bus,
    // or a transfer session it never opened.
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

// One connection to the Secret Service: a proxy of its own, never libsecret's
// process-wide one, and no collection or item loaded ahead. libsecret keeps a
// loaded object's properties (an item's "Locked" among them) up to date only
// through change signals, which arrive only where a GLib main loop runs, and
// none runs on the threads that call the store: an item loaded while its
// keyring was locked would read as locked long after the user unlocked it.
// Made afresh at each search, items say what the service says now. The proxy
// also keeps the unique bus name of the daemon it first met, so a restarted
// keyring daemon is only reached by a new connection.
class Connection {
public:
    Connection()
    {
        ErrorGuard guard;
        service = secret_service_open_sync(
            SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &guard.error);
        if (service == nullptr) {
            throw KeychainError(KeychainError::Kind::notAvailable,
                std::string("connect: ") + (guard.error != nullptr ? guard.error->message : "no details"));
        }
    }

    ~Connection() { g_object_unref(service); }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SecretService* service = nullptr;

    // The collection under `alias`, or null when the alias names none.
    CollectionRef collectionFor(const char* alias)
    {
        ErrorGuard guard;
        SecretCollection* collection
            = secret_collection_for_alias_sync(service, alias, SECRET_COLLECTION_NONE, nullptr, &guard.error);
        if (guard.error != nullptr) {
            throwFrom(guard.error, alias);
        }
        return CollectionRef(collection);
    }

    // The session collection dies with the login session, and every file
    // sealed under a key kept there with it. A service that has none may
    // refuse to read the alias: that is no session collection either.
    bool isSessionCollection(SecretCollection* collection)
    {
        ErrorGuard guard;
        const CollectionRef session(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_SESSION, SECRET_COLLECTION_NONE, nullptr, &guard.error));
        return session && std::strcmp(objectPath(session.get()), objectPath(collection)) == 0;
    }

    // The default collection, unless there is none or the alias names the
    // session collection: null then.
    CollectionRef lastingDefaultCollection()
    {
        CollectionRef collection = collectionFor(SECRET_COLLECTION_DEFAULT);
        if (collection && isSessionCollection(collection.get())) {
            return nullptr;
        }
        return collection;
    }

    // One property of the object at `path`, read from the service at each
    // call: the cached properties follow the service's change signals only
    // where a main loop runs, and none runs on the threads that call this
    // store.
    VariantRef property(const char* path, const char* interface, const char* name)
    {
        ErrorGuard guard;
        GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
            g_dbus_proxy_get_name(G_DBUS_PROXY(service)), path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            &guard.error);
        if (reply == nullptr) {
            throwFrom(guard.error, name);
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return VariantRef(value);
    }

    bool isLockedAt(const char* path)
    {
        const VariantRef value = property(path, "org.freedesktop.Secret.Collection", "Locked");
        return !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value.get());
    }

    bool isLocked(SecretCollection* collection) { return isLockedAt(objectPath(collection)); }

    // Every collection's object path; none when the answer is not a list of
    // them.
    std::optional<std::vector<std::string>> collectionPathsIfListed()
    {
        const VariantRef paths = property(
            g_dbus_proxy_get_object_path(G_DBUS_PROXY(service)), "org.freedesktop.Secret.Service", "Collections");
        if (!g_variant_is_of_type(paths.get(), G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) {
            return std::nullopt;
        }
        std::vector<std::string> result;
        GVariantIter iterator;
        g_variant_iter_init(&iterator, paths.get());
        const gchar* path = nullptr;
        while (g_variant_iter_next(&iterator, "&o", &path)) {
            result.emplace_back(path);
        }
        return result;
    }

    std::vector<std::string> collectionPaths()
    {
        return collectionPathsIfListed().value_or(std::vector<std::string> {});
    }

    // An answer that is not a list of collections tells nothing: as locked.
    bool anyCollectionLocked()
    {
        const auto paths = collectionPathsIfListed();
        if (!paths) {
            return true;
        }
        for (const std::string& path : *paths) {
            if (isLockedAt(path.c_str())) {
                return true;
            }
        }
        return false;
    }

    // The default collection, which must exist, outlast the login session
    // and be unlocked before an empty search may count as "no such item" or
    // an item may be created. Asks nobody: prepare() does that.
    CollectionRef unlockedDefaultCollection()
    {
        CollectionRef collection = lastingDefaultCollection();
        if (!collection) {
            throw KeychainError(KeychainError::Kind::noDefaultKeychain, "no default collection");
        }
        if (isLocked(collection.get())) {
            throw KeychainError(KeychainError::Kind::interactionNotAllowed, "the default collection is locked");
        }
        return collection;
    }

    void requireDefinitelyAbsent() { unlockedDefaultCollection(); }

    // A login collection that is not the default (its alias was moved to
    // the session collection); null when there is none. gnome-keyring
    // answers the alias "login" with it; others answer nothing.
    CollectionRef loginCollection()
    {
        CollectionRef collection = collectionFor(loginCollectionName);
        if (collection && isSessionCollection(collection.get())) {
            return nullptr;
        }
        return collection;
    }

    // The lasting default collection, else the login collection named the
    // default again; null when there is neither.
    CollectionRef defaultOrLoginCollection()
    {
        CollectionRef collection = lastingDefaultCollection();
        if (!collection) {
            collection = loginCollection();
            if (collection) {
                makeDefault(collection.get());
            }
        }
        return collection;
    }

    // The desktop's prompter asks the user for the new keyring's password;
    // false when the service made none, with its reason in `why`. Made
    // without an alias and then named the default: gnome-keyring never
    // completes the prompt of a creation under an alias that already names
    // a collection (the session one, here).
    bool createDefaultCollection(std::string& why)
    {
        ErrorGuard guard;
        CollectionRef created(secret_collection_create_sync(
            service, loginCollectionName, nullptr, SECRET_COLLECTION_CREATE_NONE, nullptr, &guard.error));
        if (!created) {
            why = guard.error != nullptr ? guard.error->message : "the prompt was dismissed";
            return false;
        }
        // Only the label shown: a keyring that keeps its first one is no
        // worse off.
        secret_collection_set_label_sync(created.get(), defaultCollectionLabel, nullptr, nullptr);
        makeDefault(created.get());
        return true;
    }

    void makeDefault(SecretCollection* collection)
    {
        ErrorGuard guard;
        if (!secret_service_set_alias_sync(service, SECRET_COLLECTION_DEFAULT, collection, nullptr, &guard.error)) {
            throw KeychainError(KeychainError::Kind::noDefaultKeychain,
                std::string("name the default collection: ") + (guard.error != nullptr ? guard.error->message : ""));
        }
    }

    // The desktop's prompter asks the user for the keyring's password.
    void unlock(SecretCollection* collection)
    {
        GList* objects = g_list_append(nullptr, collection);
        ErrorGuard guard;
        const gint unlocked = secret_service_unlock_sync(service, objects, nullptr, nullptr, &guard.error);
        g_list_free(objects);
        if (unlocked < 1 || isLocked(collection)) {
            throw KeychainError(KeychainError::Kind::interactionNotAllowed,
                std::string("unlock the default collection: ")
                    + (guard.error != nullptr ? guard.error->message : "the user did not unlock it"));
        }
    }

    // The keyring's label, which the desktop shows; its path when it has
    // none the service would give.
    std::string labelAt(const char* path)
    {
        try {
            const VariantRef value = property(path, "org.freedesktop.Secret.Collection", "Label");
            if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
                const std::string label = g_variant_get_string(value.get(), nullptr);
                if (!label.empty()) {
                    return label;
                }
            }
        } catch (const KeychainError&) {
        }
        return path;
    }

    // The locked collection at `path` stands in the way. prepare() unlocks
    // the default one; any other is named for the user to unlock.
    KeychainError lockedAt(const std::string& path, const char* detail)
    {
        const CollectionRef defaultCollection = collectionFor(SECRET_COLLECTION_DEFAULT);
        const bool isDefault = defaultCollection && path == objectPath(defaultCollection.get());
        return KeychainError(KeychainError::Kind::interactionNotAllowed, detail,
            isDefault ? std::nullopt : std::optional<std::string>(labelAt(path.c_str())));
    }

    // The label of the first locked collection; none when all are open.
    std::optional<std::string> firstLockedCollection()
    {
        for (const std::string& path : collectionPaths()) {
            if (isLockedAt(path.c_str())) {
                return labelAt(path.c_str());
            }
        }
        return std::nullopt;
    }
};

// The matching items, locked ones included; owns its references.
class Matches {
public:
    Matches(Connection& connection, const std::string& serviceName, const std::string& account)
    {
        GHashTable* attributes = attributesFor(serviceName, account);
        ErrorGuard guard;
        list_ = secret_service_search_sync(connection.service, searchSchema(), attributes,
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
    // secret, so it is not skipped in favour of an unlocked one. The items
    // were loaded by this search, so their lock state is the service's now.
    void requireUnlocked(Connection& connection) const
    {
        for (SecretItem* item : items_) {
            if (secret_item_get_locked(item)) {
                throw connection.lockedAt(collectionPathOf(item), "the item is locked");
            }
        }
    }

private:
    // An item's path is its collection's followed by one more element.
    static std::string collectionPathOf(SecretItem* item)
    {
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        return path.substr(0, path.rfind('/'));
    }

    GList* list_ = nullptr;
    std::vector<SecretItem*> items_;
};

} // namespace

struct SecretServiceStore::Impl {
    explicit Impl(ListsLockedItems listsLockedItems)
        : listsLockedItems(std::move(listsLockedItems))
    {
    }

    const ListsLockedItems listsLockedItems;
    // Serialises the operations, but never waits on the user: a prompt
    // runs under promptMutex alone, so the others meanwhile find the
    // collection missing or locked and say so at once.
    std::mutex mutex;
    // One prompt at a time: a second prepare() waits for the first.
    std::mutex promptMutex;
    // Replaced when it is found lost; under `mutex`. A prompt keeps the one
    // it started with alive.
    std::shared_ptr<Connection> connection;

    // The connection, made when there is none. Call under `mutex`.
    std::shared_ptr<Connection> current()
    {
        if (!connection) {
            connection = std::make_shared<Connection>();
        }
        return connection;
    }

    // `lost` failed as a connection whose daemon is gone does; the next use
    // connects afresh. Call under `mutex`.
    void forget(const std::shared_ptr<Connection>& lost)
    {
        if (connection == lost) {
            connection.reset();
        }
    }

    // Runs `operation` on the connection under `mutex`; when the connection
    // turns out lost (the keyring daemon restarted, say), once more on a new
    // one, so the first call after a restart already reaches the new daemon.
    template <typename Operation> auto run(Operation operation)
    {
        std::lock_guard lock(mutex);
        std::shared_ptr<Connection> used = current();
        try {
            return operation(*used);
        } catch (const KeychainError& error) {
            if (error.kind() != KeychainError::Kind::notAvailable) {
                throw;
            }
        }
        forget(used);
        return operation(*current());
    }
};

SecretServiceStore::SecretServiceStore(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

SecretServiceStore::~SecretServiceStore() = default;

bool SecretServiceStore::providerListsLockedItems()
{
    return gnomeKeyringProvidesSecrets(SessionBusDaemon());
}

std::unique_ptr<SecretServiceStore> SecretServiceStore::connect(ListsLockedItems listsLockedItems)
{
    auto impl = std::make_unique<Impl>(std::move(listsLockedItems));
    impl->connection = std::make_shared<Connection>();
    return std::unique_ptr<SecretServiceStore>(new SecretServiceStore(std::move(impl)));
}

std::optional<Bytes> SecretServiceStore::copy(const std::string& service, const std::string& account)
{
    return impl_->run([&](Connection& connection) -> std::optional<Bytes> {
        Matches matches(connection, service, account);
        if (matches.empty()) {
            connection.requireDefinitelyAbsent();
            return std::nullopt;
        }
        matches.requireUnlocked(connection);
        SecretValue* value = secret_item_get_secret(matches.items().front());
        if (value == nullptr) {
            throw KeychainError(KeychainError::Kind::internalComponentFailure, "the secret was not loaded");
        }
        gsize length = 0;
        const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
        Bytes result(data, data + length);
        secret_value_unref(value);
        return result;
    });
}

void SecretServiceStore::add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    impl_->run([&](Connection& connection) {
        Matches matches(connection, service, account);
        if (!matches.empty()) {
            throw KeychainError(KeychainError::Kind::duplicateItem);
        }
        const CollectionRef collection = connection.unlockedDefaultCollection();
        GHashTable* attributes = attributesFor(service, account);
        SecretValue* value = newValue(data);
        const std::string label = service + " (" + account + ")";
        ErrorGuard guard;
        SecretItem* item = secret_item_create_sync(collection.get(), itemSchema(), attributes, label.c_str(), value,
            SECRET_ITEM_CREATE_NONE, nullptr, &guard.error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (item == nullptr) {
            throwFrom(guard.error, "create");
        }
        g_object_unref(item);
    });
}

void SecretServiceStore::update(
    const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    impl_->run([&](Connection& connection) {
        Matches matches(connection, service, account);
        if (matches.empty()) {
            connection.requireDefinitelyAbsent();
            throw KeychainError(KeychainError::Kind::itemNotFound);
        }
        matches.requireUnlocked(connection);
        for (SecretItem* item : matches.items()) {
            SecretValue* value = newValue(data);
            ErrorGuard guard;
            const gboolean done = secret_item_set_secret_sync(item, value, nullptr, &guard.error);
            secret_value_unref(value);
            if (!done) {
                throwFrom(guard.error, "update");
            }
        }
    });
}

void SecretServiceStore::remove(const std::string& service, const std::string& account)
{
    impl_->run([&](Connection& connection) {
        Matches matches(connection, service, account);
        if (matches.empty()) {
            connection.requireDefinitelyAbsent();
            throw KeychainError(KeychainError::Kind::itemNotFound);
        }
        for (SecretItem* item : matches.items()) {
            ErrorGuard guard;
            if (!secret_item_delete_sync(item, nullptr, &guard.error)) {
                throwFrom(guard.error, "delete");
            }
        }
    });
}

bool SecretServiceStore::mayHideItems()
{
    // gnome-keyring searches locked collections too and reports their items
    // as locked, so what its search does not find is in no collection.
    if (impl_->listsLockedItems()) {
        return false;
    }
    return impl_->run([](Connection& connection) { return connection.anyCollectionLocked(); });
}

std::optional<std::string> SecretServiceStore::keyringHidingItems()
{
    return impl_->run([](Connection& connection) { return connection.firstLockedCollection(); });
}

void SecretServiceStore::prepare()
{
    std::lock_guard prompting(impl_->promptMutex);
    std::string why;
    for (int prompt = 1; prompt <= creationPrompts; ++prompt) {
        std::shared_ptr<Connection> connection;
        CollectionRef collection;
        const bool ready = impl_->run([&](Connection& used) {
            connection = impl_->connection;
            collection = used.defaultOrLoginCollection();
            return collection && !used.isLocked(collection.get());
        });
        if (ready) {
            return;
        }
        // The user may take minutes to answer: outside the lock, on the
        // connection the collection came from.
        try {
            if (collection) {
                connection->unlock(collection.get());
                return;
            }
            if (connection->createDefaultCollection(why)) {
                return;
            }
        } catch (const KeychainError& error) {
            if (error.kind() == KeychainError::Kind::notAvailable) {
                std::lock_guard lock(impl_->mutex);
                impl_->forget(connection);
            }
            throw;
        }
    }
    throw KeychainError(KeychainError::Kind::noDefaultKeychain, "create the default collection: " + why);
}

} // namespace Platform::keychain
