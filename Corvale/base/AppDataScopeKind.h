#pragma once

#include <QString>

#include <optional>

namespace Corvale {

// Where the application keeps its local data. This build is fixed to
// production; nothing at run time switches it.
enum class AppDataScopeKind {
    development,
    production,
};

QString sessionDirectoryName(AppDataScopeKind kind);
QString sessionEncryptionService(AppDataScopeKind kind);
std::optional<QString> preferencesSuiteName(AppDataScopeKind kind);

} // namespace Corvale
