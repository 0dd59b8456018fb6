/*
 * Builds the launch description of a pane's process and the search paths for child processes,
 * starting nothing itself. spec strips and then extends a copy of the base environment, takes the
 * login shell from it, and lets that shell's family decide both the quoting and the options of the
 * command line. The path helpers split their inputs into one list in order of precedence and leave
 * it to joinedOnce to drop empties and repeats.
 */
#include "TalvoCore/Workspace/SessionLauncher.h"

#include "TalvoCore/Claude/ClaudeSettings.h"
#include "TalvoCore/Files/FileIO.h"

#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Workspace::SessionLauncher {

namespace {

enum class ShellFamily { Posix, Fish, Csh };

// Judged by the last path component alone: "/usr/bin/tcsh" is Csh, while bash, zsh and names not
// listed here count as Posix.
ShellFamily familyOf(std::string_view shell)
{
    const std::string name = Files::lastPathComponent(shell);
    if (name == "fish")
        return ShellFamily::Fish;
    if (name == "csh" || name == "tcsh")
        return ShellFamily::Csh;
    return ShellFamily::Posix;
}

// fish reads \\ and \' as escapes even inside single quotes, so the POSIX
// form would let a value ending in a backslash close the quote early.
std::string fishQuote(std::string_view text)
{
    // it's becomes 'it\'s', and a trailing backslash is doubled so that the closing quote still
    // closes.
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

std::string quoteFor(ShellFamily family, std::string_view text)
{
    return family == ShellFamily::Fish ? fishQuote(text) : Claude::ClaudeSettings::shellQuote(text);
}

std::optional<std::string> passwdShellOfCurrentUser()
{
    // sysconf gives -1 when there is no fixed limit, so 16384 bytes is a first guess that doubles
    // for as long as the entry does not fit.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A null result covers both a user without an entry and a failed lookup.
    if (!result || !result->pw_shell)
        return std::nullopt;
    // pw_shell points into the local buffer, so the text is copied out before that goes away.
    return std::string(result->pw_shell);
}

void appendEntries(std::vector<std::string>& list, std::string_view path)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = path.find(':', start);
        // Empty parts are kept here: "a::b" adds "a", "" and "b", and an empty path adds one empty
        // entry.
        list.emplace_back(path.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos)
            return;
        start = colon + 1;
    }
}

/// The entries joined with ":", empty ones and repeats dropped, first kept.
std::string joinedOnce(const std::vector<std::string>& entries)
{
    std::string result;
    // The views point into the strings of entries, which stay unchanged throughout the loop.
    std::vector<std::string_view> seen;
    for (const std::string& entry : entries) {
        if (entry.empty() || std::find(seen.begin(), seen.end(), entry) != seen.end())
            continue;
        seen.push_back(entry);
        if (!result.empty())
            result += ':';
        result += entry;
    }
    return result;
}

} // namespace

Environment withoutClaudeVariables(Environment environment)
{
    for (std::string_view name : kStrippedVariables)
        environment.erase(std::string(name));
    return environment;
}

bool isSafeConversationID(std::string_view id)
{
    if (id.empty() || id.size() > 128)
        return false;
    // Explicit ranges keep the test independent of the locale, and leave out spaces, quotes,
    // slashes and non-ASCII bytes.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string loginShell(const Environment& environment, const std::optional<std::string>& passwdShell)
{
    auto shell = environment.find("SHELL");
    // An empty SHELL counts as unset and falls through to the passwd entry.
    if (shell != environment.end() && !shell->second.empty())
        return shell->second;
    if (passwdShell && !passwdShell->empty())
        return *passwdShell;
    return "/bin/sh";
}

std::string loginShell(const Environment& environment)
{
    return loginShell(environment, passwdShellOfCurrentUser());
}

LaunchSpec spec(const Session& session, const Project& project, std::string_view claudeSettingsPath,
                std::string_view socketPath, const Environment& baseEnvironment,
                const std::optional<std::string>& resume, const std::optional<std::string>& claudeProgram)
{
    // Stripping comes before the assignments below, which replace inherited values of the same
    // names.
    Environment environment = withoutClaudeVariables(baseEnvironment);
    environment["TERM"] = "xterm-256color";
    environment["COLORTERM"] = "truecolor";
    environment["TERM_PROGRAM"] = "Talvomat";
    environment.try_emplace("LANG", kDefaultLang); // an inherited LANG stays, even an empty one
    environment["TALVOMAT_SESSION"] = session.id.text();
    environment["TALVOMAT_SOCKET"] = std::string(socketPath);

    LaunchSpec result;
    result.executable = loginShell(environment);
    const ShellFamily family = familyOf(result.executable);
    switch (session.kind) {
    case SessionKind::Claude: {
        // The bare name stays unquoted for the shell to look up along its PATH; a given path is
        // quoted, as it may hold spaces.
        const std::string program = claudeProgram ? quoteFor(family, *claudeProgram) : std::string("claude");
        // With exec the program takes the shell's place, so no shell stays behind as its parent.
        std::string command = "exec " + program + " --settings " + quoteFor(family, claudeSettingsPath);
        // An id that fails the check is left out without an error, and the session starts without
        // --resume.
        if (resume && isSafeConversationID(*resume))
            command += " --resume " + quoteFor(family, *resume);
        // csh and tcsh accept -l only as their sole option; they read
        // ~/.cshrc for -c anyway, which is where their users set PATH.
        if (family == ShellFamily::Csh)
            result.args = {"-c", std::move(command)};
        else
            result.args = {"-l", "-c", std::move(command)};
        break;
    }
    case SessionKind::Shell:
    // A file preview starts nothing; asked anyway, it gets the shell.
    case SessionKind::File:
        result.args = {"-l"};
        break;
    }

    result.environment.reserve(environment.size());
    for (const auto& [name, value] : environment)
        result.environment.push_back(name + "=" + value);
    // Sorted so that equal environments give equal lists, whatever order the map yields.
    std::sort(result.environment.begin(), result.environment.end());
    result.directory = project.path;
    return result;
}

std::string mergedPath(std::string_view base, const std::optional<std::string>& resolved, std::string_view home)
{
    // With home "/home/u" and resolved "/usr/bin:/home/u/.local/bin" the result is
    // "/home/u/.local/bin:/usr/bin": the later repeat goes. Once resolved is present, base is not
    // used at all.
    std::vector<std::string> entries{std::string(home) + "/.local/bin"};
    if (resolved) {
        appendEntries(entries, *resolved);
    } else {
        entries.emplace_back("/opt/homebrew/bin");
        entries.emplace_back("/usr/local/bin");
        appendEntries(entries, base);
    }
    return joinedOnce(entries);
}

std::string withFallbackPath(std::string_view path, std::string_view fallback)
{
    // The order of the two calls gives path precedence: "/a:/b" with fallback "/b::/c" becomes
    // "/a:/b:/c".
    std::vector<std::string> entries;
    appendEntries(entries, path);
    appendEntries(entries, fallback);
    return joinedOnce(entries);
}

} // namespace TalvoCore::Workspace::SessionLauncher
