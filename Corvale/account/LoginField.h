#pragma once

namespace Corvale {

// The sign-in form's two fields, in their focus order.
enum class LoginField {
    email,
    code,
};

} // namespace Corvale
