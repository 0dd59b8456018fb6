/*
 * Turns a typed repository address into a clone URL with an optional branch and subfolder, and
 * downloads it with a shallow git clone. parse() fills the fields or returns nullopt; fetch()
 * builds the git command from them and returns the folder the address pointed to.
 */
#include "TalvoCore/Skills/GitHubSource.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Skills/SkillError.h"
#include "TalvoCore/Text/Split.h"
#include "TalvoCore/Text/Unicode.h"

#include <vector>

#ifndef TALVO_GITHUB_HOST
#define TALVO_GITHUB_HOST "github.com"
#endif

namespace TalvoCore::Skills {

namespace {

// Accepts ASCII letters, digits, "_", "." and "-" only, so an owner or repository name needs no
// escaping in the URL.
bool isNamePiece(std::string_view piece)
{
    if (piece.empty())
        return false;
    for (char c : piece) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
            || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::string GitHubSource::defaultHost() { return TALVO_GITHUB_HOST; }

std::optional<GitHubSource> GitHubSource::parse(std::string_view input, std::string_view host)
{
    std::string text = Text::trimWhitespaceAndNewlines(input);
    // Cut here because ".git" is added again when the clone URL is built.
    if (text.ends_with(".git"))
        text.resize(text.size() - 4);

    std::string marker = std::string(host) + "/";
    std::string rest;
    if (std::size_t at = text.find(marker); !host.empty() && at != std::string::npos)
        rest = text.substr(at + marker.size());
    else if (text.find("://") != std::string::npos || text.starts_with("/") || text.starts_with("~"))
        return std::nullopt;
    else
        rest = text;

    std::vector<std::string> pieces;
    for (std::string_view piece : Text::splitNonEmpty(rest, '/'))
        pieces.emplace_back(piece);
    if (pieces.size() < 2 || !isNamePiece(pieces[0]) || !isNamePiece(pieces[1]))
        return std::nullopt;

    GitHubSource source;
    source.cloneURL = "https://" + std::string(host) + "/" + pieces[0] + "/" + pieces[1] + ".git";
    // For "a/b/tree/main/x/y" the branch is "main" and the subpath "x/y".
    if (pieces.size() >= 4 && (pieces[2] == "tree" || pieces[2] == "blob")) {
        source.branch = pieces[3];
        std::vector<std::string> folder(pieces.begin() + 4, pieces.end());
        // A link to the SKILL.md file itself stands for the folder that holds it.
        if (!folder.empty() && folder.back() == "SKILL.md")
            folder.pop_back();
        std::string joined;
        for (const auto& piece : folder) {
            // fetch() appends the subpath to the destination, where ".." would lead out of the
            // clone.
            if (piece == "." || piece == "..")
                return std::nullopt;
            joined += (joined.empty() ? "" : "/") + piece;
        }
        if (!joined.empty())
            source.subpath = joined;
    }
    return source;
}

std::string GitHubSource::fetch(const std::string& destination) const
{
    std::vector<std::string> arguments = {"clone", "--depth", "1", "-q"};
    if (branch) {
        arguments.push_back("--branch");
        arguments.push_back(*branch);
    }
    arguments.push_back(cloneURL);
    arguments.push_back(destination);

    Git::RunOptions options;
    options.timeout = std::nullopt;
    // With no terminal git would turn to a desktop password window; an empty
    // GIT_ASKPASS also outranks core.askPass and SSH_ASKPASS, so git fails
    // with its own message instead, and ssh (through a user's insteadOf) may
    // not ask either.
    options.environment = {
        {"GIT_ASKPASS", ""},
        {"SSH_ASKPASS", std::nullopt},
        {"SSH_ASKPASS_REQUIRE", "never"},
    };
    // git creates the destination itself, so the command runs from the folder above it.
    std::string parent = Files::parentPath(destination);
    Git::RunResult result = Git::run(arguments, parent.empty() ? "." : parent, options);
    if (!result.ok)
        throw SkillError::failed("Nie udało się pobrać repozytorium: " + Text::trimWhitespaceAndNewlines(result.err));
    return subpath ? destination + "/" + *subpath : destination;
}

} // namespace TalvoCore::Skills
