/*
 * Maps a data scope kind to the names its local data goes by: the session folder name, the session
 * encryption service name and the preferences suite name. Every kind other than development gets
 * the production names.
 */
#include "Corvale/base/AppDataScopeKind.h"

namespace Corvale {

QString sessionDirectoryName(AppDataScopeKind kind)
{
    return kind == AppDataScopeKind::development ? QStringLiteral("Corvale-Debug")
                                                 : QStringLiteral("Corvale-Production");
}

QString sessionEncryptionService(AppDataScopeKind kind)
{
    return kind == AppDataScopeKind::development ? QStringLiteral("com.corvale.app.debug.local-encryption")
                                                 : QStringLiteral("com.corvale.app.local-encryption.production");
}

std::optional<QString> preferencesSuiteName(AppDataScopeKind kind)
{
    // Development yields no suite name at all.
    if (kind == AppDataScopeKind::development) {
        return std::nullopt;
    }
    return QStringLiteral("com.corvale.app.production");
}

} // namespace Corvale
