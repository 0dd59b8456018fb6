// The risk scan of a skill folder: a fixed table of patterns for risky
// behaviour (downloading and running a script, wiping the disk, decoding
// hidden content, reaching for keys, jobs that start by themselves, sudo,
// Claude Code's permissions, code assembled at run time). Each rule that
// matches is reported once, naming the first file (in sorted walk order) in
// which it matched; every symbolic link is named with its target, and a skill
// with scripts gets one more warning. A heuristic
// aid for the user's decision, never a gate.
//
// Every pattern needs one of a few plain words to match at all, so each file
// is first case-folded once into bytes and searched for those words; the
// regular expressions run only on files that hold one. The fold is the full
// Unicode case fold (what ICU's case-insensitive matching compares), kept
// exact for every code point whose fold is ASCII ("ſ" → "s", "ß" → "ss"), so
// the prefilter never hides a match.

#include "TalvoCore/Skills/SkillStore.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Skills/FolderEntries.h"
#include "TalvoCore/Skills/SkillSafety.h"
#include "TalvoCore/Text/Regex.h"
#include "TalvoCore/Text/Unicode.h"

#include <array>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace TalvoCore::Skills {

namespace {

constexpr std::uint64_t kMaxScannedBytes = 999'999;
constexpr std::size_t kBinaryProbeBytes = 4'000;
constexpr const char* kLinkWarning = "dowiązanie do „";
constexpr const char* kScriptsWarning = "zawiera skrypty, które Claude może uruchomić na Twoim komputerze";

struct Rule {
    const char* pattern;
    const char* warning;
    /// Case-folded words of which the text must hold at least one.
    std::vector<std::string_view> words;
    /// Further words the text must all hold.
    std::vector<std::string_view> alsoNeeds;
};

const std::vector<Rule>& rules()
{
    static const std::vector<Rule> table = {
        {"(curl|wget)[^\\n|]{0,200}\\|\\s*(ba|z)?sh", "pobiera i od razu uruchamia skrypt z internetu (curl … | sh)",
         {"curl", "wget"}, {"|", "sh"}},
        {"rm\\s+-rf?\\s+(/|~|\\$HOME)(\\s|$)", "kasuje cały dysk albo katalog domowy (rm -rf / ~)", {"-r"}, {"rm"}},
        {"base64\\s+(-d|--decode)|atob\\(", "rozkodowuje ukrytą treść (base64)", {"base64", "atob("}, {}},
        {"\\.ssh/|id_rsa|id_ed25519|\\.aws/credentials|Keychain|security find-|secret-tool|gnome-keyring|kwallet",
         "sięga po klucze SSH, hasła albo pęk kluczy",
         {".ssh/", "id_rsa", "id_ed25519", ".aws/credentials", "keychain", "security find-", "secret-tool",
          "gnome-keyring", "kwallet"},
         {}},
        {"crontab|launchctl\\s+load|LaunchAgents|systemctl\\s+--user\\s+enable|\\.config/autostart|\\.config/systemd/user",
         "dodaje zadanie uruchamiane samo (cron / launchd / systemd)",
         {"crontab", "launchctl", "launchagents", "systemctl", ".config/autostart", ".config/systemd/user"},
         {}},
        {"\\bsudo\\b", "używa sudo (uprawnienia administratora)", {"sudo"}, {}},
        {"settings\\.json|bypassPermissions|dangerously-skip-permissions",
         "zmienia uprawnienia albo ustawienia Claude Code",
         {"settings.json", "bypasspermissions", "dangerously-skip-permissions"},
         {}},
        {"\\beval\\s*\\(|exec\\s*\\(\\s*(base64|compile)", "wykonuje kod złożony w locie (eval / exec)", {"eval", "exec"},
         {"("}},
    };
    return table;
}

bool isScriptExtension(std::string_view name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const char* script : {"sh", "py", "js", "ts", "rb", "pl", "command"})
        if (extension == script)
            return true;
    return false;
}

// Appends the case fold of one non-ASCII code point: its ASCII letters as
// they are, every other code unit as one byte that no word holds.
void appendFold(std::string& out, UChar32 c)
{
    if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) {
        out += '\x80';
        return;
    }
    icu::UnicodeString folded(c);
    folded.foldCase();
    for (int32_t i = 0; i < folded.length();) {
        UChar32 f = folded.char32At(i);
        out += f < 0x80 ? static_cast<char>(f) : '\x80';
        i += U16_LENGTH(f);
    }
}

std::string caseFolded(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        uint8_t byte = data[i];
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        if (c < 0)
            out += '\x80';
        else
            appendFold(out, c);
    }
    return out;
}

bool holds(std::string_view text, std::string_view word)
{
    return ::memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

bool mayMatch(const Rule& rule, std::string_view folded)
{
    for (std::string_view word : rule.alsoNeeds)
        if (!holds(folded, word))
            return false;
    for (std::string_view word : rule.words)
        if (holds(folded, word))
            return true;
    return false;
}

// Compiled once per process; a compiled pattern may be shared between threads.
const std::vector<std::unique_ptr<icu::RegexPattern>>& patterns()
{
    static const auto compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> list;
        for (const auto& rule : rules())
            list.push_back(Text::compileRegex(rule.pattern, UREGEX_CASE_INSENSITIVE));
        return list;
    }();
    return compiled;
}

struct Scan {
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers; // null: the rule's pattern did not compile
    std::vector<bool> matched;
    std::vector<std::string> warnings;
    bool hasScripts = false;

    void file(const std::string& path, const std::string& relative)
    {
        auto bytes = Files::readFile(path, kMaxScannedBytes);
        if (!bytes)
            return;
        if (std::memchr(bytes->data(), 0, std::min(bytes->size(), kBinaryProbeBytes)))
            return;
        std::string folded = caseFolded(*bytes);
        std::optional<icu::UnicodeString> text;
        const auto& table = rules();
        for (std::size_t r = 0; r < table.size(); ++r) {
            if (matched[r] || !matchers[r] || !mayMatch(table[r], folded))
                continue;
            if (!text)
                text = icu::UnicodeString::fromUTF8(icu::StringPiece(bytes->data(), static_cast<int32_t>(bytes->size())));
            UErrorCode status = U_ZERO_ERROR;
            matchers[r]->reset(*text);
            if (matchers[r]->find(status) && U_SUCCESS(status)) {
                matched[r] = true;
                warnings.push_back(std::string(table[r].warning) + " — " + visibleText(relative));
            }
        }
    }

    // Every link is named with its target: where it leads is for the user to
    // judge, and one leading out of the skill's folder refuses the skill.
    void link(const std::string& path, const std::string& relative)
    {
        std::string target(4096, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        warnings.push_back(std::string(kLinkWarning) + visibleText(target) + "” — " + visibleText(relative));
    }

    void folder(const std::string& path, const std::string& relative)
    {
        auto names = folderEntries(path);
        if (!names)
            return;
        for (const auto& name : *names) {
            std::string entryRelative = relative.empty() ? name : relative + "/" + name;
            if (entryRelative.starts_with(".git"))
                continue;
            if (isScriptExtension(name))
                hasScripts = true;
            std::string entry = path + "/" + name;
            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                folder(entry, entryRelative);
            else if (S_ISLNK(st.st_mode))
                link(entry, entryRelative);
            else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxScannedBytes)
                file(entry, entryRelative);
        }
    }
};

} // namespace

std::vector<std::string> SkillStore::scan(const std::string& folder)
{
    if (!folderEntries(folder))
        return {};
    Scan scan;
    for (const auto& pattern : patterns()) {
        std::unique_ptr<icu::RegexMatcher> matcher;
        if (pattern) {
            UErrorCode status = U_ZERO_ERROR;
            matcher.reset(pattern->matcher(status));
            if (U_FAILURE(status))
                matcher.reset();
        }
        scan.matchers.push_back(std::move(matcher));
        scan.matched.push_back(false);
    }
    scan.folder(folder, "");
    if (scan.hasScripts)
        scan.warnings.emplace_back(kScriptsWarning);
    return std::move(scan.warnings);
}

} // namespace TalvoCore::Skills
