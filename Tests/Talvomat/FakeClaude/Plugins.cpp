// The plugin side of the fake `claude`. State file <dir>/plugins.json, made
// with defaults on first use (an official marketplace, three catalogue
// plugins, one built-in plugin installed):
//   "marketplaces": [ {"name", "repo" | "url" | "path" | …} ]   printed verbatim by `marketplace list`
//   "catalogue":    [ {"pluginId", "name", "description", "marketplaceName",
//                      "installCount", "source", "version", "needsCommand"} ]
//   "installed":    [ {"id", "enabled", "version", "builtin"} ]
//   "generate":     N   adds N catalogue plugins "plugin-<i>@claude-plugins-official"
//   "details":      {"<id>": "text of plugin details"}
// `plugin list --json --available` prints what Claude Code 2.1 prints: an
// object of "installed" (a built-in plugin with "displayName" and "summary"
// and no "installPath") and "available" (catalogue plugins of the listed
// marketplaces). Install, uninstall, enable, disable and the marketplace
// commands change the state, so the next listing shows it. A plugin with
// "needsCommand" is installed by running a command its marketplace declares:
// without -y and without a terminal the install fails, as the real one does.

#include "Plugins.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using Json = nlohmann::json;

namespace FakePlugins {

namespace {

// Exclusive lock between processes, held for the object's lifetime. The constructor blocks until
// the current holder is done. The lock belongs to the opened descriptor, so taking the same path
// again while holding it would wait forever, even within one process. If the lock file cannot be
// opened, the descriptor stays negative and the code runs without a lock.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT, 0644))
    {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~FileLock()
    {
        // Closing the only descriptor also releases the lock, and so does the end of the process,
        // so no stale lock is left behind.
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    int m_fd;
};

// A file that is missing gives an empty string, the same as an empty file. loadState and enterLive
// rely on this for the first use.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates before writing, so a reader could meet a half-written file. Callers therefore hold the
// matching FileLock. An empty text still creates the file, which enterLive uses for its markers.
void writeAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Builds the state in memory only. It reaches the disk when run saves it. The figma entry is the
// one that needs a command, and it has no version, which exercises the fallback in install.
Json defaultState()
{
    return Json::parse(R"({
      "marketplaces": [{"name": "claude-plugins-official", "source": "github", "repo": "anthropics/claude-plugins-official"}],
      "catalogue": [
        {"pluginId": "github@claude-plugins-official", "name": "github", "description": "Official GitHub MCP server for repository management.",
         "marketplaceName": "claude-plugins-official", "installCount": 125400,
         "source": {"source": "url", "url": "https://github.com/github/github-mcp-server.git"}, "version": "1.2.0"},
        {"pluginId": "code-review@claude-plugins-official", "name": "code-review", "description": "Automated code review for pull requests.",
         "marketplaceName": "claude-plugins-official", "installCount": 48210,
         "source": {"source": "github", "repo": "anthropics/claude-plugins-official"}, "version": "0.9.1"},
        {"pluginId": "figma@claude-plugins-official", "name": "figma", "description": "Figma designs in Claude Code through MCP.",
         "marketplaceName": "claude-plugins-official", "installCount": 3120, "needsCommand": true}
      ],
      "installed": [{"id": "cc-plugin-verbs@builtin", "enabled": true, "version": "unknown", "builtin": true}]
    })");
}

Json loadState(const std::string& dir)
{
    const std::string text = readAll(dir + "/plugins.json");
    if (text.empty()) return defaultState();
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is no
    // object, so the defaults are used instead.
    Json state = Json::parse(text, nullptr, false);
    return state.is_object() ? state : defaultState();
}

void saveState(const std::string& dir, const Json& state) { writeAll(dir + "/plugins.json", state.dump(2)); }

// Returns a reference into the state, so changes made through it are saved later. A key that is
// missing or holds another type is replaced by an empty array, which lets a test write only the
// keys it cares about.
Json& arrayOf(Json& state, const char* key)
{
    if (!state.contains(key) || !state[key].is_array()) state[key] = Json::array();
    return state[key];
}

// Cuts at the first '@': "code-review@claude-plugins-official" gives "code-review". Without an '@'
// find returns npos and the whole id is the name.
std::string nameOf(const std::string& id) { return id.substr(0, id.find('@')); }

// Works on a copy, so the generated plugins never get into the saved state. They depend only on
// their index, so each call makes the same ones and a generated id seen in a listing can be
// installed later.
Json catalogue(Json& state)
{
    Json all = arrayOf(state, "catalogue");
    const int generate = state.value("generate", 0);
    for (int i = 0; i < generate; ++i) {
        all.push_back({{"pluginId", "plugin-" + std::to_string(i) + "@claude-plugins-official"},
                       {"name", "plugin-" + std::to_string(i)},
                       {"description", "Helps with task number " + std::to_string(i) + " of a developer's day; "
                                       + (i % 3 == 0 ? "reviews code and pull requests." : "connects an issue tracker.")},
                       {"marketplaceName", "claude-plugins-official"},
                       {"installCount", (i * 7919) % 100000},
                       {"source", {{"source", "github"}, {"repo", "example/plugin-" + std::to_string(i)}}},
                       {"version", "1.0." + std::to_string(i % 10)}});
    }
    return all;
}

bool hasMarketplace(Json& state, const std::string& name)
{
    // Takes the state as non-const because arrayOf may add the missing key. Entries that are not
    // objects are skipped, since value() throws on them.
    for (const auto& market : arrayOf(state, "marketplaces"))
        if (market.is_object() && market.value("name", "") == name) return true;
    return false;
}

// The pointer leads into the "installed" array and is valid only until an entry is added or
// removed there. Null means not installed.
Json* findInstalled(Json& state, const std::string& id)
{
    for (auto& entry : arrayOf(state, "installed"))
        if (entry.value("id", "") == id) return &entry;
    return nullptr;
}

// Returns the exit status along with printing, so that a command can end with `return fail(...)`.
// Errors go to stderr with status 1, results from ok to stdout with status 0.
int fail(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stderr);
    return 1;
}

int ok(const std::string& text)
{
    std::fputs((text + "\n").c_str(), stdout);
    return 0;
}

// Installed entries are listed whether or not their marketplace is still there. A catalogue plugin
// that is already installed stays in "available" too.
int list(const std::string& dir, Json& state, bool available)
{
    Json out = {{"installed", Json::array()}};
    for (const auto& entry : arrayOf(state, "installed")) {
        const std::string id = entry.value("id", "");
        Json row = {{"id", id}, {"version", entry.value("version", "unknown")}, {"scope", "user"},
                    {"enabled", entry.value("enabled", true)}};
        if (entry.value("builtin", false)) {
            row["displayName"] = "Spinner verbs";
            row["summary"] = "The words beside the spinner";
            row["category"] = "interface";
        } else {
            row["installPath"] = dir + "/installed/" + nameOf(id);
        }
        out["installed"].push_back(row);
    }
    if (available) {
        out["available"] = Json::array();
        // Each entry is a copy, so the fake's own "needsCommand" key can be dropped from the
        // output without changing the state.
        for (auto entry : catalogue(state)) {
            // Removing a marketplace hides its plugins without deleting them from the catalogue,
            // so adding it again brings them back.
            if (!hasMarketplace(state, entry.value("marketplaceName", ""))) continue;
            entry.erase("needsCommand");
            out["available"].push_back(entry);
        }
    }
    return ok(out.dump(2));
}

int details(Json& state, const std::string& id)
{
    // A prepared text wins even for a plugin that is not installed. Without one the plugin must be
    // installed, and a text is made from its name.
    if (state.contains("details") && state["details"].contains(id)) return ok(state["details"][id].get<std::string>());
    if (!findInstalled(state, id)) return fail("✘ Plugin \"" + id + "\" not found");
    const std::string name = nameOf(id);
    return ok(name + "\n  Source: " + id + "\n\nComponent inventory\n  Skills (2)  " + name + "-review, " + name
              + "-docs\n  Agents (1)  recenzent  Sprawdza kod\n  Commands (0)\n  Hooks (0)\n  MCP servers (0)\n\n"
                "Projected token cost\n  Always-on:   ~1.2k tok   added to every session\n");
}

// Looks at every argument, so a flag may stand anywhere. The second spelling is optional and is
// skipped when null.
bool hasFlag(const std::vector<std::string>& args, const char* a, const char* b = nullptr)
{
    return std::any_of(args.begin(), args.end(), [&](const std::string& x) { return x == a || (b && x == b); });
}

// The id is taken from the third argument, so flags have to follow it. The caller has checked that
// it exists.
int install(Json& state, const std::vector<std::string>& args)
{
    const std::string id = args[2];
    const std::string name = nameOf(id);
    // No line break here, so on success the final message follows on the same line. On failure
    // stdout holds only this part and the reason goes to stderr.
    std::fputs(("Installing plugin \"" + name + "\"...").c_str(), stdout);
    // `found` points into this copy, so it has to live until the end of the function.
    const Json all = catalogue(state);
    const Json* found = nullptr;
    for (const auto& entry : all)
        if (entry.value("pluginId", "") == id && hasMarketplace(state, entry.value("marketplaceName", ""))) found = &entry;
    if (!found)
        return fail("✘ Failed to install plugin \"" + name + "\": Plugin \"" + name + "\" not found in any configured marketplace.");
    // Counts as interactive only if both input and output are terminals. With pipes, as from a
    // program, a plugin that needs a command fails unless -y or --yes is given.
    const bool terminal = ::isatty(0) && ::isatty(1);
    if (found->value("needsCommand", false) && !terminal && !hasFlag(args, "-y", "--yes"))
        return fail("✘ Failed to install plugin \"" + name + "\": it is installed by running a command declared by its "
                    "marketplace, which must be confirmed (pass -y when not interactive)");
    // Installing again reports success but adds no second entry and leaves a disabled plugin
    // disabled. A catalogue entry without a version, such as figma, is recorded as "1.0.0".
    if (!findInstalled(state, id))
        arrayOf(state, "installed").push_back({{"id", id}, {"enabled", true}, {"version", found->value("version", "1.0.0")}});
    return ok("✔ Successfully installed plugin: " + name + " (scope: user)");
}

// Handles the verbs that need an installed plugin. An unknown id fails in the same way for all of
// them.
int pluginAction(Json& state, const std::string& verb, const std::string& id)
{
    const std::string name = nameOf(id);
    Json* entry = findInstalled(state, id);
    if (!entry) return fail("✘ Failed to " + verb + " plugin \"" + name + "\": Plugin \"" + name + "\" is not installed");
    if (verb == "uninstall") {
        // Erasing invalidates `entry`, so this branch must return without using it again.
        auto& installed = arrayOf(state, "installed");
        installed.erase(std::remove_if(installed.begin(), installed.end(),
                                       [&](const Json& e) { return e.value("id", "") == id; }),
                        installed.end());
        return ok("✔ Successfully uninstalled plugin: " + name);
    }
    if (verb == "enable" || verb == "disable") {
        (*entry)["enabled"] = verb == "enable";
        // Adding "d" to the verb forms the past tense: "enable" becomes "enabled".
        return ok("✔ Successfully " + verb + "d plugin: " + name);
    }
    // Only "update" gets this far, and it reports success without changing the entry.
    return ok("✔ Plugin \"" + name + "\" updated");
}

int marketplace(Json& state, const std::vector<std::string>& args)
{
    const std::string& verb = args[2];
    auto& markets = arrayOf(state, "marketplaces");
    // Handled before the length check because listing takes no further argument.
    if (verb == "list") return ok(markets.dump(2));
    if (args.size() < 4) return fail("error: missing argument");
    const std::string& value = args[3];
    if (verb == "add") {
        // The name is what follows the last slash, less a ".git" ending: "owner/tools.git" gives
        // "tools". The length check keeps the subtraction from wrapping on short names.
        std::string name = value.substr(value.find_last_of('/') == std::string::npos ? 0 : value.find_last_of('/') + 1);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".git") == 0) name.resize(name.size() - 4);
        // A value ending in a slash leaves no name. A value containing "nie-istnieje" lets a test
        // ask for a failed clone.
        if (name.empty() || value.find("nie-istnieje") != std::string::npos)
            return fail("✘ Failed to add marketplace: could not clone " + value);
        if (hasMarketplace(state, name)) return fail("✘ Marketplace '" + name + "' is already installed");
        markets.push_back({{"name", name}, {"source", "github"}, {"repo", value}});
        return ok("✔ Successfully added marketplace: " + name);
    }
    // Checked before the verb, so even an unknown verb first reports a missing marketplace.
    if (!hasMarketplace(state, value)) return fail("✘ Failed to " + verb + " marketplace: Marketplace '" + value + "' not found");
    if (verb == "remove") {
        // Only the marketplace entry goes. Plugins installed from it stay in the state.
        markets.erase(std::remove_if(markets.begin(), markets.end(),
                                     [&](const Json& m) { return m.value("name", "") == value; }),
                      markets.end());
        return ok("✔ Successfully removed marketplace: " + value);
    }
    if (verb == "update") return ok("✔ Successfully updated marketplace: " + value);
    return fail("unknown command");
}

} // namespace

// Runs one plugin command and returns its exit status. The verb is the second argument, and an
// unknown verb or a missing argument gives status 2.
int run(const std::string& dir, const std::vector<std::string>& args)
{
    // Held from loading to saving, so that two calls at once cannot both read the old state and
    // lose one of the changes.
    FileLock lock(dir + "/plugins.lock");
    Json state = loadState(dir);
    const std::string verb = args.size() > 1 ? args[1] : "";
    int status = 2;
    if (verb == "list" && hasFlag(args, "--json")) {
        status = list(dir, state, hasFlag(args, "--available"));
    } else if (verb == "marketplace" && args.size() > 2) {
        status = marketplace(state, args);
    } else if (verb == "details" && args.size() > 2) {
        status = details(state, args[2]);
    } else if (verb == "install" && args.size() > 2) {
        status = install(state, args);
    } else if ((verb == "uninstall" || verb == "enable" || verb == "disable" || verb == "update") && args.size() > 2) {
        status = pluginAction(state, verb, args[2]);
    } else {
        std::fputs("unknown command\n", stderr);
        return 2;
    }
    // Saves after listings and failed commands too, which is how the first call creates the file.
    // The unknown command above returns before this and writes nothing.
    saveState(dir, state);
    return status;
}

// Answers a numbered list with a JSON object keyed by those numbers. The plan can leave items out,
// cut the JSON short or put text around it, so a test can try incomplete and awkward replies.
int translate(const std::string& dir, const std::string& input, const TranslationPlan& plan)
{
    // Matches a whole line such as "3. [a] b: c". Lines of any other form, such as instructions
    // around the list, are skipped. Static, so the pattern is compiled once.
    static const std::regex item(R"(^(\d+)\. \[([^\]]*)\] ([^:]*): (.*)$)");
    Json answer = Json::object();
    int count = 0;
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_match(line, match, item)) continue;
        // Counted before the filter below, so the log shows how many items were asked for: three
        // items with only number 2 allowed log 3 and answer one.
        ++count;
        const int number = std::stoi(match[1]);
        if (!plan.only.empty() && std::find(plan.only.begin(), plan.only.end(), number) == plan.only.end()) continue;
        answer[match[1].str()] = "Po polsku: " + match[3].str();
    }
    {
        // One line per call goes to the log, so it gives both the number of batches and their
        // sizes. The inner block releases the lock before the answer is printed.
        FileLock lock(dir + "/batches.lock");
        std::ofstream out(dir + "/batches", std::ios::app);
        out << count << "\n";
    }
    std::string text = answer.dump();
    // Replaces the whole answer with JSON that breaks off inside a string. The wrapping below is
    // still applied to it.
    if (plan.malformed) text = "{\"1\": \"urwane";
    if (plan.wrap == "prose") text = "Oto tłumaczenia:\n" + text + "\nGotowe.";
    if (plan.wrap == "fence") text = "```json\n" + text + "\n```\n";
    return ok(text);
}

namespace {

// Counts directory entries whose name does not start with a dot, which leaves out "." and "..". A
// folder that cannot be opened counts as 0.
int liveCount(const std::string& folder)
{
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

} // namespace

// Records that a call is running and keeps the highest number seen at once. Marking, counting and
// updating happen under one lock, so calls starting together cannot miss each other. With one call
// live and "1" stored, a second call counts 2 and stores "2".
void enterLive(const std::string& dir, int call)
{
    FileLock lock(dir + "/live.lock");
    // The folder may exist from an earlier call. mkdir then fails and its result is ignored.
    const std::string folder = dir + "/live";
    ::mkdir(folder.c_str(), 0755);
    writeAll(folder + "/" + std::to_string(call), "");
    const int now = liveCount(folder);
    const std::string previous = readAll(dir + "/max-live");
    // The empty check comes first because stoi throws on an empty string, which is what the first
    // call reads.
    if (previous.empty() || std::stoi(previous) < now) writeAll(dir + "/max-live", std::to_string(now));
}

// Removes only the call's own marker and leaves the recorded maximum. The call number must be the
// one given to enterLive, and a call that ends without coming here keeps being counted.
void leaveLive(const std::string& dir, int call)
{
    FileLock lock(dir + "/live.lock");
    ::unlink((dir + "/live/" + std::to_string(call)).c_str());
}

} // namespace FakePlugins
