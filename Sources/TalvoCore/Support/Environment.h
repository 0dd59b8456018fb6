#pragma once

// The process environment as a value, and the user's home folder as the
// system knows it. Everything that reads either goes through here, so tests
// and children can be handed a made-up environment instead.

#include <functional>
#include <map>
#include <string>

namespace TalvoCore::Support {

/// Variable name to value. Looked up by std::string_view without a copy.
using Environment = std::map<std::string, std::string, std::less<>>;

/// A copy of this process's environment; entries without "=" are skipped.
Environment currentEnvironment();

/// The running user's home folder from the passwd entry; $HOME when the user
/// has no entry, "/" when neither is known.
std::string systemHomeDirectory();

/// This process's file-creation mask, read once from /proc/self/status:
/// umask() can only read it by changing it, which races with other threads
/// creating files. 022 when the kernel does not say.
unsigned processUmask();

} // namespace TalvoCore::Support
