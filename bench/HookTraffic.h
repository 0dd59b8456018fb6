#pragma once

// Hook traffic as Claude Code sends it during a day's work, for the hook
// pace (bench_app_shell --paced) and the measurement from outside
// (hook-cost.py, which reads the plan `--write-home` prints).
//
// Each talking session has a conversation of its own, with a transcript of
// about 550 KB where Claude Code keeps it (under $HOME/.claude/projects).
// A turn is nine hook runs, one after the other:
//
//   UserPromptSubmit, status line, PreToolUse Bash, PostToolUse Bash,
//   PreToolUse Edit, PostToolUse Edit, Notification, Stop, status line
//
// each with Claude Code's JSON on standard input (the tools' inputs and
// responses included), and before each the lines Claude Code writes to the
// transcript by then: the prompt, the assistant's lines with their usage,
// the tool results (the command's output, the edited file). "@N@" in those
// lines is replaced by a number that never repeats, so every reply counts.

#include "TalvoCore/Support/Uuid.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace HookTraffic {

struct Step {
    bool statusLine = false; ///< `talvomat-hook statusline`, else `talvomat-hook event`
    std::string input;       ///< the file given as the hook's standard input
    std::string append;      ///< written to the transcript just before the hook runs
};

struct Talker {
    TalvoCore::Support::Uuid session;
    std::string conversation;
    std::string transcript;
    std::vector<Step> steps;
};

inline void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A command's output as a tool result carries it: JSON-escaped lines.
inline std::string testOutput()
{
    std::string out;
    for (int i = 0; out.size() < 3000; ++i)
        out += "  \\u2713 moduł " + std::to_string(i) + " › zwraca poprawną sumę zamówienia (" + std::to_string(3 + i % 7)
               + " ms)\\n";
    return out + "\\nTests: 42 passed, 42 total\\n";
}

inline std::string sourceFile()
{
    std::string out;
    for (int i = 0; out.size() < 8000; ++i)
        out += "export function suma" + std::to_string(i) + "(pozycje) {\\n  return pozycje.reduce((a, p) => a + p.cena * "
               "p.ilosc, 0);\\n}\\n\\n";
    return out;
}

// The lines Claude Code writes before each of the turn's nine hooks, and the
// hooks' inputs; @C@ the conversation, @D@ the project's folder, @T@ the
// transcript, @N@ a number of the write.
inline std::vector<std::pair<std::string, std::string>> turnTemplates()
{
    const std::string common = R"("parentUuid":"p@N@","isSidechain":false,"userType":"external","cwd":"@D@","sessionId":"@C@","version":"2.1.348","gitBranch":"main")";
    const std::string usage = R"("usage":{"input_tokens":4,"cache_creation_input_tokens":1520,"cache_read_input_tokens":48213,"cache_creation":{"ephemeral_5m_input_tokens":1520,"ephemeral_1h_input_tokens":0},"output_tokens":212,"service_tier":"standard"})";
    const std::string output = testOutput();
    const std::string file = sourceFile();
    const std::string hook = R"("session_id":"@C@","transcript_path":"@T@","cwd":"@D@","permission_mode":"default",)";
    const std::string statusLine
        = R"({"session_id":"@C@","transcript_path":"@T@","cwd":"@D@","model":{"id":"claude-opus-4-1-20250805","display_name":"Opus 4.1"},"workspace":{"current_dir":"@D@","project_dir":"@D@"},"version":"2.1.348","output_style":{"name":"default"},"cost":{"total_cost_usd":1.2345,"total_duration_ms":512345,"total_api_duration_ms":123456,"total_lines_added":120,"total_lines_removed":30},"exceeds_200k_tokens":false,"rate_limits":{"five_hour":{"used_percentage":23.5,"resets_at":1797000000},"seven_day":{"used_percentage":41.0,"resets_at":1797400000}}})";
    const std::string edit = R"("file_path":"@D@/src/zamowienia.js","old_string":"return pozycje.reduce((a, p) => a + p.cena * p.ilosc, 0);","new_string":"return pozycje.reduce((a, p) => a + p.cena * p.ilosc - (p.rabat ?? 0), 0);")";
    return {
        {"{" + common + R"(,"type":"user","message":{"role":"user","content":"uruchom testy i popraw to, co nie przechodzi"},"uuid":"u@N@","timestamp":"2026-12-16T10:00:00.000Z"})" "\n",
         "{" + hook + R"("hook_event_name":"UserPromptSubmit","prompt":"uruchom testy i popraw to, co nie przechodzi"})"},
        {"", statusLine},
        {"{" + common + R"(,"message":{"id":"msg_a@N@","type":"message","role":"assistant","model":"claude-opus-4-1-20250805","content":[{"type":"text","text":"Uruchamiam testy."},{"type":"tool_use","id":"toolu_b@N@","name":"Bash","input":{"command":"npm test","description":"Uruchom testy"}}],"stop_reason":null,)"
             + usage + R"(},"requestId":"req_a@N@","type":"assistant","uuid":"a@N@","timestamp":"2026-12-16T10:00:01.000Z"})" "\n",
         "{" + hook + R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test","description":"Uruchom testy"}})"},
        {"{" + common + R"(,"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_b@N@","type":"tool_result","content":")"
             + output + R"(","is_error":false}]},"uuid":"r@N@","timestamp":"2026-12-16T10:00:05.000Z","toolUseResult":{"stdout":")" + output
             + R"(","stderr":"","interrupted":false,"isImage":false}})" "\n",
         "{" + hook + R"("hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"npm test","description":"Uruchom testy"},"tool_response":{"stdout":")"
             + output + R"(","stderr":"","interrupted":false,"isImage":false}})"},
        {"{" + common + R"(,"message":{"id":"msg_e@N@","type":"message","role":"assistant","model":"claude-opus-4-1-20250805","content":[{"type":"tool_use","id":"toolu_e@N@","name":"Edit","input":{)"
             + edit + R"(}}],"stop_reason":null,)" + usage + R"(},"requestId":"req_e@N@","type":"assistant","uuid":"e@N@","timestamp":"2026-12-16T10:00:06.000Z"})" "\n",
         "{" + hook + R"("hook_event_name":"PreToolUse","tool_name":"Edit","tool_input":{)" + edit + "}}"},
        {"{" + common + R"(,"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_e@N@","type":"tool_result","content":"The file @D@/src/zamowienia.js has been updated."}]},"uuid":"f@N@","timestamp":"2026-12-16T10:00:07.000Z","toolUseResult":{"filePath":"@D@/src/zamowienia.js","originalFile":")"
             + file + R"(","structuredPatch":[{"oldStart":2,"oldLines":1,"newStart":2,"newLines":1,"lines":["-  return 0;","+  return 1;"]}],"userModified":false,"replaceAll":false}})" "\n",
         "{" + hook + R"("hook_event_name":"PostToolUse","tool_name":"Edit","tool_input":{)" + edit
             + R"(},"tool_response":{"filePath":"@D@/src/zamowienia.js","originalFile":")" + file
             + R"(","structuredPatch":[{"oldStart":2,"oldLines":1,"newStart":2,"newLines":1,"lines":["-  return 0;","+  return 1;"]}],"userModified":false,"replaceAll":false}})"},
        {"", "{" + hook + R"("hook_event_name":"Notification","message":"Claude needs your permission to use Bash","notification_type":"permission_prompt"})"},
        {"{" + common + R"(,"message":{"id":"msg_z@N@","type":"message","role":"assistant","model":"claude-opus-4-1-20250805","content":[{"type":"text","text":"Poprawiłem sumę zamówienia o rabat; wszystkie 42 testy przechodzą."}],"stop_reason":"end_turn",)"
             + usage + R"(},"requestId":"req_z@N@","type":"assistant","uuid":"z@N@","timestamp":"2026-12-16T10:00:09.000Z"})" "\n",
         "{" + hook + R"("hook_event_name":"Stop","stop_hook_active":false})"},
        {"", statusLine},
    };
}

inline bool isStatusLineStep(std::size_t step)
{
    return step == 1 || step == 8;
}

inline std::string numbered(std::string text, long long& counter)
{
    if (text.find("@N@") != std::string::npos)
        replaceAll(text, "@N@", std::to_string(++counter));
    return text;
}

/// Appends a step's lines to the transcript, as Claude Code writes them.
inline void appendTo(const std::string& transcript, const std::string& lines, long long& counter)
{
    if (lines.empty())
        return;
    const std::string text = numbered(lines, counter);
    if (std::FILE* file = std::fopen(transcript.c_str(), "ab")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

/// The inputs of `talking` sessions (the first of `sessions`; session i is in
/// `folders[i]`) under `home`/traffic, and their transcripts with a
/// conversation's history of `historyTurns` turns.
inline std::vector<Talker> write(const QString& home, const std::vector<TalvoCore::Support::Uuid>& sessions,
                                 const std::vector<std::string>& folders, std::size_t talking, int historyTurns = 30)
{
    const auto templates = turnTemplates();
    const std::string root = TalvoCore::Transcripts::ClaudeHistory::defaultRoot(home.toStdString());
    QDir(home).mkpath(QStringLiteral("traffic"));
    std::vector<Talker> talkers;
    long long counter = 1'000'000;
    for (std::size_t s = 0; s < std::min(talking, sessions.size()); ++s) {
        Talker talker;
        talker.session = sessions[s];
        // Claude Code writes its conversation ids in lower case.
        talker.conversation = QString::fromStdString(TalvoCore::Support::Uuid::random().text()).toLower().toStdString();
        const std::string folder = root + "/" + TalvoCore::Transcripts::ClaudeHistory::encode(folders[s]);
        QDir().mkpath(QString::fromStdString(folder));
        talker.transcript = folder + "/" + talker.conversation + ".jsonl";
        const auto fill = [&](std::string text) {
            replaceAll(text, "@C@", talker.conversation);
            replaceAll(text, "@D@", folders[s]);
            replaceAll(text, "@T@", talker.transcript);
            return text;
        };
        // The conversation so far: its title, then earlier turns.
        appendTo(talker.transcript,
                 fill(R"({"type":"ai-title","aiTitle":"Rabat w sumie zamówienia","sessionId":"@C@"})" "\n"), counter);
        for (int turn = 0; turn < historyTurns; ++turn)
            for (const auto& [lines, input] : templates)
                appendTo(talker.transcript, fill(lines), counter);
        for (std::size_t k = 0; k < templates.size(); ++k) {
            const QString path = home + QStringLiteral("/traffic/%1-%2.json").arg(s).arg(k);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray::fromStdString(fill(templates[k].second)));
            talker.steps.push_back({isStatusLineStep(k), path.toStdString(), fill(templates[k].first)});
        }
        talkers.push_back(std::move(talker));
    }
    return talkers;
}

/// The plan for hook-cost.py: a line per talking session ("session <id>
/// <transcript>") and per step of its turn ("step <session index> <event or
/// statusline> <input> <lines to append, as a file, or ->").
inline void printPlan(const QString& home, const std::vector<Talker>& talkers)
{
    for (std::size_t s = 0; s < talkers.size(); ++s) {
        std::printf("session %s %s\n", talkers[s].session.text().c_str(), talkers[s].transcript.c_str());
        for (std::size_t k = 0; k < talkers[s].steps.size(); ++k) {
            const Step& step = talkers[s].steps[k];
            std::string append = "-";
            if (!step.append.empty()) {
                const QString path = home + QStringLiteral("/traffic/%1-%2.jsonl").arg(s).arg(k);
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray::fromStdString(step.append));
                append = path.toStdString();
            }
            std::printf("step %zu %s %s %s\n", s, step.statusLine ? "statusline" : "event", step.input.c_str(),
                        append.c_str());
        }
    }
}

} // namespace HookTraffic
