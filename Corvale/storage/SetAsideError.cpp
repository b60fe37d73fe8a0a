/*
 * Builds the Chinese message a user sees when files sealed under a lost master key could not be
 * moved aside. The message names the destination and gives a short reason picked from the errno
 * value, and the raw code is kept for callers.
 */
#include "Corvale/storage/SetAsideError.h"

#include <cerrno>

namespace Corvale {

namespace {

// The system's reason in a few words a user can act on.
std::string reasonFor(int systemError)
{
    // Related codes share a phrase: EACCES with EPERM, and ENOSPC with EDQUOT. Any other code
    // falls back to a generic phrase followed by its number, so 123 gives that phrase then "123".
    switch (systemError) {
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case ENOSPC:
    case EDQUOT:
        return "磁盘空间不足";
    case EROFS:
        return "磁盘是只读的";
    case EXDEV:
        return "文件不在同一个磁盘上";
    case EBUSY:
        return "文件正被占用";
    default:
        return "系统错误 " + std::to_string(systemError);
    }
}

} // namespace

SetAsideError::SetAsideError(const std::filesystem::path& destination, int systemError)
    : std::runtime_error(describe(destination, systemError))
    , systemError_(systemError)
{
}

std::string SetAsideError::describe(const std::filesystem::path& destination, int systemError)
{
    return "系统密钥环里已没有本机加密密钥。之前加密保存的文件需要先原样移到“" + destination.string()
        + "”，但移动失败（" + reasonFor(systemError)
        + "）。这些文件都没有删除；在移走它们之前，Corvale不会创建新的密钥。请确认数据文件夹所在的磁盘可以写入，"
          "然后重试。";
}

} // namespace Corvale
