/*
 * Keeps skills as folders in two places, one for enabled and one for disabled skills, so a skill's
 * state is simply which of them holds it. A source is first walked for candidates, each with a
 * usable name, its warnings and perhaps a refusal; installing one copies it to a hidden staging
 * folder, checks the copy's links, trashes older copies and renames the staging folder into place.
 * Listing and searching read SKILL.md through the same small header parser. Switching, installing
 * and removing check the name before it is joined to a path.
 */
#include "TalvoCore/Skills/SkillStore.h"

#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Files/FolderLinks.h"
#include "TalvoCore/Files/Trash.h"
#include "TalvoCore/Skills/FolderEntries.h"
#include "TalvoCore/Skills/SkillError.h"
#include "TalvoCore/Skills/SkillSafety.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/UserError.h"
#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Text/Split.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unistd.h>

namespace TalvoCore::Skills {

namespace {

// A slug is cut to 60 characters, below the 80 that checkName() allows, so a name made by slug()
// also passes the length rule.
constexpr std::size_t kMaxNameCharacters = 80;
constexpr std::size_t kSlugCharacters = 60;
// The source itself is depth 0, so a skill in a/b/c/d is found and one in a/b/c/d/e is not.
constexpr int kCandidateDepth = 4;
// A SKILL.md is a page of text; a bigger one is read as empty.
constexpr std::uint64_t kSkillFileLimit = 16u << 20;

[[noreturn]] void fail(const std::string& what, const std::string& path, int code)
{
    throw Files::FileError(what + " „" + path + "”: " + Support::errnoText(code), code);
}

std::string skillText(const std::string& folder)
{
    // A file that cannot be read and one that is not UTF-8 both give empty text, from which
    // frontmatter() makes an empty map; the skill still appears, without a description.
    auto bytes = Files::readFile(folder + "/SKILL.md", kSkillFileLimit);
    if (!bytes || !Text::isValidUtf8(*bytes))
        return {};
    return *bytes;
}

// Line breaks as Unicode has them: LF, VT, FF, CR, NEL, LS, PS; each one ends
// a line, so CR LF leaves an empty line between the two.
std::vector<std::string_view> splitAtEveryLineBreak(std::string_view text)
{
    // The lines are views into the given text, which must outlive them. Empty text gives one empty
    // line, not none.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // LF to CR are the bytes 0A to 0D. In UTF-8, NEL is C2 85, and LS and PS are E2 80 A8 and
        // E2 80 A9, so the remaining length is tested before the later bytes are read.
        if (byte >= 0x0A && byte <= 0x0D)
            length = 1;
        else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            length = 2;
        else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                 && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            length = 3;
        if (length == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += length;
        start = i;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string joined(const std::vector<std::string>& pieces)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += pieces[i];
    }
    return out;
}

std::string replacingEscapedQuotes(std::string value)
{
    // Drops the backslash and steps over the quote that moved into its place, so say \"hi\"
    // becomes say "hi". Other backslashes stay.
    std::size_t at = 0;
    while ((at = value.find("\\\"", at)) != std::string::npos) {
        value.erase(at, 1);
        ++at;
    }
    return value;
}

std::unique_ptr<icu::Collator> listCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    // Uses the default locale's order; on null, list() falls back to comparing bytes.
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    // Secondary strength: accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

std::string tooLargeSentence(const std::string& name)
{
    return "Skill „" + visibleText(name) + "” ma więcej niż 1 GiB — nie zainstalowano.";
}

std::string leavingLinkSentence(const std::string& relative)
{
    return "Dowiązanie „" + visibleText(relative) + "” prowadzi poza folder skilla — nie zainstalowano.";
}

// Read and written here rather than by a copy the kernel may shortcut, so that
// every byte written is counted against `budget`; a sparse file, which takes
// no room where it lies, is refused by the size it declares before a byte.
void copyFile(const std::string& from, const std::string& to, mode_t mode, std::uint64_t& budget,
              const std::string& skillName)
{
    // O_NOFOLLOW makes the open fail if the entry was swapped for a link after copyTree() looked
    // at it.
    Support::FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in)
        fail("Nie można skopiować", from, errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        fail("Nie można skopiować", from, errno);
    // The budget is what the whole tree has left, not a limit per file: with 100 bytes left, a
    // file of 101 is refused here and one of 100 passes.
    if (static_cast<std::uint64_t>(st.st_size) > budget)
        throw SkillError::failed(tooLargeSentence(skillName));
    // O_EXCL refuses a file that is already there, and the mode stays 0600 until the content is
    // complete.
    Support::FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out)
        fail("Nie można skopiować", to, errno);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("Nie można skopiować", from, errno);
        if (n == 0)
            break;
        // Counted again while reading, because the file may have grown since fstat(). The check
        // comes before the subtraction, so the unsigned budget cannot wrap below zero.
        if (static_cast<std::uint64_t>(n) > budget)
            throw SkillError::failed(tooLargeSentence(skillName));
        budget -= static_cast<std::uint64_t>(n);
        // write() may take fewer bytes than it was given, so the rest is offered again until the
        // whole block is out.
        for (ssize_t done = 0; done < n;) {
            ssize_t written = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                fail("Nie można skopiować", to, errno);
            done += written;
        }
    }
    // Set-id bits never come along into the skills folder.
    ::fchmod(out.get(), mode & 0777);
}

// A copy in which links stay links: following one could pull the user's
// private folders into the skills folder, or loop. Only the top is followed,
// so a candidate that is itself a link is copied as its folder. Special files
// (FIFOs, devices, sockets) are no part of a skill and are left out.
void copyTree(const std::string& from, const std::string& to, bool followTop, std::uint64_t& budget,
              const std::string& skillName)
{
    struct stat st {};
    if ((followTop ? ::stat(from.c_str(), &st) : ::lstat(from.c_str(), &st)) != 0)
        fail("Nie można skopiować", from, errno);
    if (S_ISDIR(st.st_mode)) {
        // The folder gets its final mode only after its children are in. That mode keeps all owner
        // bits, so a source of 0555 ends as 0755 and the copy can still be entered and removed.
        if (::mkdir(to.c_str(), 0700) != 0)
            fail("Nie można utworzyć folderu", to, errno);
        auto names = folderEntries(from);
        if (!names)
            fail("Nie można odczytać folderu", from, errno);
        for (const auto& name : *names) {
            // The top's ".git" is no part of the skill: not copied, not counted.
            if (followTop && name == ".git")
                continue;
            copyTree(from + "/" + name, to + "/" + name, false, budget, skillName);
        }
        ::chmod(to.c_str(), (st.st_mode & 0777) | 0700);
    } else if (S_ISLNK(st.st_mode)) {
        // A link's size is the length of its target, but some file systems report 0, hence the
        // fallback of 4096. readlink() adds no terminating zero, so the target is built from the
        // returned length.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0)
            fail("Nie można odczytać dowiązania", from, errno);
        if (::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0)
            fail("Nie można utworzyć dowiązania", to, errno);
    } else if (S_ISREG(st.st_mode)) {
        copyFile(from, to, st.st_mode, budget, skillName);
    }
}

// Top-level names beginning with ".git" are left out with all inside them.
int countEntries(const std::string& folder, bool top)
{
    auto names = folderEntries(folder);
    if (!names)
        return 0;
    int count = 0;
    for (const auto& name : *names) {
        if (top && name.starts_with(".git"))
            continue;
        // A folder counts as one entry besides what it holds: SKILL.md and scripts/a.sh give 3.
        // lstat() keeps a link to a folder at one entry, so links cannot cause a loop.
        ++count;
        std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            count += countEntries(path, false);
    }
    return count;
}

// ICU gives each general category its own bit, so one test covers letters and numbers of every
// script. Marks are tested apart because slug() keeps them only after a kept character.
bool isLetterOrNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

} // namespace

SkillStore SkillStore::standard(std::string_view home, const std::optional<std::string>& configDir)
{
    // A given configuration folder replaces home entirely.
    std::string base = configDir ? *configDir : Files::joinPath(home, ".claude");
    return {Files::joinPath(base, "skills"), Files::joinPath(base, "skills-wylaczone")};
}

SkillStore SkillStore::forEnvironment(const Support::Environment& environment)
{
    // The empty home goes unread when the environment yields a folder.
    return standard("", Claude::BridgePaths::claudeConfigDirectory(environment));
}

std::vector<SkillInfo> SkillStore::list() const
{
    std::vector<SkillInfo> skills;
    // A name present in both folders gives two entries; they compare equal, so the stable sort
    // keeps the enabled one first.
    for (const auto& [folder, enabled] : {std::pair {skillsDir, true}, std::pair {disabledDir, false}}) {
        auto names = folderEntries(folder);
        if (!names)
            continue;
        for (const auto& name : *names) {
            // Hidden names include the staging folders of install(), so a half-made copy is not
            // listed.
            if (name.front() == '.')
                continue;
            std::string path = folder + "/" + name;
            if (!pathExists(path + "/SKILL.md"))
                continue;
            auto header = frontmatter(skillText(path));
            auto description = header.find("description");
            skills.push_back({name, description == header.end() ? std::string() : description->second, path, enabled,
                              isSymbolicLink(path)});
        }
    }
    auto collator = listCollator();
    std::stable_sort(skills.begin(), skills.end(), [&](const SkillInfo& a, const SkillInfo& b) {
        if (!collator)
            return a.name < b.name;
        // A fresh status for each comparison, since ICU functions do nothing when handed an
        // earlier failure.
        UErrorCode status = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, status) == UCOL_LESS;
    });
    return skills;
}

std::map<std::string, std::string> SkillStore::frontmatter(std::string_view text)
{
    std::map<std::string, std::string> result;
    // Reads a small subset of YAML: the first line must be "---", or the result is empty, and
    // reading stops at the next "---" or at the end of the text.
    auto lines = splitAtEveryLineBreak(text);
    if (lines.empty() || Text::trimSpacesAndTabs(lines.front()) != "---")
        return result;

    std::optional<std::string> openKey;
    std::vector<std::string> block;
    // Stores the lines gathered for the open key. A block marker with no lines after it leaves the
    // key out of the map altogether.
    auto closeBlock = [&] {
        if (openKey && !block.empty())
            result[*openKey] = joined(block);
        block.clear();
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (Text::trimSpacesAndTabs(line) == "---")
            break;
        // An indented line belongs to the key above it. After "description: >" the lines "  One"
        // and "  two" become "One two"; under a key that already has a value, such lines are
        // dropped.
        if (openKey && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!result.contains(*openKey))
                block.push_back(Text::trimSpacesAndTabs(line));
            continue;
        }
        closeBlock();
        // Only the first colon divides the line, so "description: use: x" keeps "use: x" as its
        // value.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            openKey.reset();
            continue;
        }
        std::string key = Text::trimSpacesAndTabs(line.substr(0, colon));
        std::string value = Text::trimSpacesAndTabs(line.substr(colon + 1));
        openKey = key;
        if (value == ">" || value == "|" || value == ">-" || value == "|-")
            continue;
        // The length test keeps a lone quote from serving as both ends. The outer pair goes first
        // and the escapes after it: "a \"b\"" becomes a "b".
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        result[key] = replacingEscapedQuotes(std::move(value));
    }
    // A block that runs up to the closing line or the end of the text has no next key to store it.
    closeBlock();
    return result;
}

void SkillStore::checkName(std::string_view name)
{
    // The name is joined to a folder path, so it must be a single visible component that cannot
    // lead elsewhere. The empty test comes first because front() needs a character.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos
        || name.find("..") != std::string_view::npos || holdsControlCharacters(name)
        || Text::characterCount(name) > kMaxNameCharacters)
        throw SkillError::badName(std::string(name));
}

void SkillStore::setEnabled(const std::string& name, bool enabled) const
{
    checkName(name);
    std::string source = (enabled ? disabledDir : skillsDir) + "/" + name;
    std::string destination = (enabled ? skillsDir : disabledDir) + "/" + name;
    // With nothing at the source there is nothing to move, and the call ends silently. The link is
    // tested on its own so that it counts even when pathExists() says no.
    if (!pathExists(source) && !isSymbolicLink(source))
        return;
    if (pathExists(destination))
        throw SkillError::failed("„" + name + "” jest już w obu miejscach — usuń jedną kopię ręcznie.");
    Files::createDirectories(Files::parentPath(destination));
    // rename(2) moves a link as the link; the no-replace form never
    // overwrites a copy that appeared meanwhile.
    Files::moveNoReplace(source, destination);
}

void SkillStore::install(const SkillCandidate& candidate, const TrashFunction& moveToTrash) const
{
    checkName(candidate.name);
    // A refusal set during the search is final, even though the candidate's name may have been
    // made valid since.
    if (!candidate.refusal.empty())
        throw SkillError::failed(candidate.refusal);
    TrashFunction trash = moveToTrash ? moveToTrash : TrashFunction(Files::moveToTrash);
    Files::createDirectories(skillsDir);
    // The copy is made first, under a hidden name the listing skips: a source
    // that is itself one of the copies about to be trashed (a skills folder
    // picked as the source) is then still there to copy, and a failed copy
    // leaves the installed skill as it was.
    // The links are judged on the copy, which is what lands, not on the
    // source, which may have changed since the review.
    std::string staging = skillsDir + "/.instalacja-" + Support::Uuid::random().text();
    // Taking an error code keeps the cleanup from throwing inside a handler, which would hide the
    // error being passed on.
    std::error_code ignored;
    try {
        // One budget for the whole copy, lowered by each file in turn.
        std::uint64_t budget = kMaxInstallBytes;
        copyTree(candidate.path, staging, true, budget, candidate.name);
        if (auto leaving = Files::linkLeavingFolder(staging))
            throw SkillError::failed(leavingLinkSentence(*leaving));
    } catch (...) {
        std::filesystem::remove_all(staging, ignored);
        throw;
    }
    try {
        // Both places are cleared, so installing over a disabled skill leaves one copy, the
        // enabled one.
        for (const auto& folder : {skillsDir, disabledDir}) {
            std::string existing = folder + "/" + candidate.name;
            if (pathExists(existing))
                trash(existing);
        }
        // The staging folder lies inside skillsDir, so this is a rename within one directory and
        // the skill appears under its name complete.
        Files::moveNoReplace(staging, skillsDir + "/" + candidate.name);
    } catch (...) {
        std::filesystem::remove_all(staging, ignored);
        throw;
    }
}

void SkillStore::remove(const std::string& name, const TrashFunction& moveToTrash) const
{
    checkName(name);
    TrashFunction trash = moveToTrash ? moveToTrash : TrashFunction(Files::moveToTrash);
    // Copies in both places go; a name found in neither is not an error.
    for (const auto& folder : {skillsDir, disabledDir}) {
        std::string path = folder + "/" + name;
        if (pathExists(path) || isSymbolicLink(path))
            trash(path);
    }
}

std::vector<SkillCandidate> SkillStore::candidates(const std::string& source) const
{
    std::vector<SkillCandidate> found;
    std::function<void(const std::string&, int)> visit = [&](const std::string& folder, int depth) {
        // A folder with SKILL.md is one skill and is not searched further, so skills nested inside
        // it are not offered separately.
        if (pathExists(folder + "/SKILL.md")) {
            auto header = frontmatter(skillText(folder));
            auto named = header.find("name");
            std::string name = named != header.end() ? named->second : Files::lastPathComponent(folder);
            SkillCandidate candidate;
            // Judged on the name as written, before slug() replaces it; afterwards the control
            // characters would be gone and the refusal with them.
            if (holdsControlCharacters(name))
                candidate.refusal = "Nazwa skilla zawiera znaki sterujące: „" + visibleText(name) + "” — nie zainstalowano.";
            else if (auto leaving = Files::linkLeavingFolder(folder))
                candidate.refusal = leavingLinkSentence(*leaving);
            try {
                checkName(name);
            } catch (const SkillError&) {
                // A name such as "My/Skill" breaks the rule and becomes "my-skill" instead of
                // being turned down.
                name = slug(name);
            }
            auto description = header.find("description");
            candidate.name = name;
            candidate.description = description == header.end() ? std::string() : description->second;
            candidate.path = folder;
            candidate.files = fileCount(folder);
            candidate.warnings = scan(folder);
            // Looked up under the final name, the one install() will use, so this has to follow
            // the slug step.
            candidate.exists = pathExists(skillsDir + "/" + name) || pathExists(disabledDir + "/" + name);
            found.push_back(std::move(candidate));
            return;
        }
        // Tested after the SKILL.md check, so a skill lying exactly at the last depth still
        // counts.
        if (depth >= kCandidateDepth)
            return;
        auto names = folderEntries(folder);
        if (!names)
            return;
        for (const auto& name : *names) {
            // Applies to entries below the source only; a source that is itself hidden is
            // searched.
            if (name.front() == '.' || name == "node_modules")
                continue;
            std::string path = folder + "/" + name;
            if (isFolder(path))
                visit(path, depth + 1);
        }
    };
    visit(source, 0);
    return found;
}

std::string SkillStore::slug(std::string_view name)
{
    std::string replaced;
    bool afterKept = false;
    // Bytes that are not UTF-8 are replaced before lowercasing, and the replacement character,
    // being no letter, turns into a hyphen.
    for (char32_t c : Text::toCodePoints(Text::lowercased(Text::decodeUtf8Lossy(name)))) {
        // A combining mark stays only behind a kept character, so an accent survives on its letter
        // but cannot stand alone.
        afterKept = isLetterOrNumber(c) || (afterKept && isMark(c));
        if (afterKept)
            Text::appendUtf8(replaced, c);
        else
            replaced += '-';
    }
    std::string out;
    // Splitting without empty pieces merges runs of hyphens and trims the ends: "Mój  Skill!"
    // turns into "mój--skill-" and then "mój-skill".
    for (std::string_view piece : Text::splitNonEmpty(replaced, '-')) {
        if (!out.empty())
            out += '-';
        out += piece;
    }
    // A name of punctuation alone, such as "!!!", leaves nothing to keep.
    if (out.empty())
        return "skill";
    return Text::prefixCharacters(out, kSlugCharacters);
}

int SkillStore::fileCount(const std::string& folder) { return countEntries(folder, true); }

} // namespace TalvoCore::Skills
