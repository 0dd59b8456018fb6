/*
 * Builds the JSON that tells Claude Code which commands to run and puts it on disk. data() quotes
 * the hook's path once and uses it for the event commands and the status line, the argument after
 * it telling the two apart. write() compares that text with the file before replacing it.
 */
#include "TalvoCore/Claude/ClaudeSettings.h"

#include "TalvoCore/Claude/HookEvent.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace TalvoCore::Claude::ClaudeSettings {

namespace {

Json::Value commandObject(const std::string& command)
{
    return Json::Value{{"type", "command"}, {"command", command}, {"timeout", 5}};
}

} // namespace

std::string shellQuote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        // A single-quoted word cannot hold its own quote, so it is closed and reopened around an
        // escaped one: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string data(std::string_view hookBinary)
{
    const std::string quoted = shellQuote(hookBinary);
    Json::Value hooks = Json::Value::object();
    for (HookEvent event : kHookEvents) {
        Json::Value group{{"hooks", Json::Value::array({commandObject(quoted + " event")})}};
        if (isToolEvent(event))
            group["matcher"] = "*";
        hooks[std::string(wireName(event))] = Json::Value::array({std::move(group)});
    }
    Json::Value statusLine{{"type", "command"}, {"command", quoted + " statusline"}, {"padding", 0}};
    return Json::pretty(Json::Value{{"hooks", std::move(hooks)}, {"statusLine", std::move(statusLine)}});
}

void write(const std::string& path, std::string_view hookBinary)
{
    const std::string folder = Files::parentPath(path);
    if (!folder.empty())
        Files::createDirectories(folder, 0700);
    // Its size also bounds the read below; the one byte more keeps a longer file from passing as
    // equal.
    const std::string bytes = data(hookBinary);
    // Every start writes it: an equal file is left alone, which saves the
    // start-up a synced write and keeps the file's identity for Claude Code.
    if (Files::readFile(path, bytes.size() + 1) == bytes)
        return;
    Files::atomicWrite(path, bytes);
}

std::string hookBinaryBesideExecutable()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink cuts a long path without an error, so a result that fills the buffer may be
        // incomplete: 4096 bytes returned means another try with 8192.
        if (static_cast<std::size_t>(n) < buffer.size())
            return Files::joinPath(Files::parentPath(std::string_view(buffer.data(), static_cast<std::size_t>(n))),
                                   "talvomat-hook");
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace TalvoCore::Claude::ClaudeSettings
