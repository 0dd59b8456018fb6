#pragma once

// The base of every error whose what() is a complete Polish sentence meant
// for the user. The application's boundary shows a UserError's text as it
// stands; anything else that reaches it is a fault of the program and is
// reported as such, never shown as if it explained what the user did.
//
//     try { … } catch (const TalvoCore::Support::UserError& error) { show(error.what()); }
//
// Subclasses carry their context (path, errno, reason) as members; the text
// is built once, where the error is thrown.

#include <stdexcept>
#include <string>

namespace TalvoCore::Support {

class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

/// The Polish description of an errno value for the cases a user meets
/// (missing, permission, no space, already exists, busy, read-only, …);
/// the system's own (English) text for any other value.
std::string errnoText(int code);

} // namespace TalvoCore::Support
