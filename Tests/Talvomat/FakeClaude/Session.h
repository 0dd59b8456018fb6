#pragma once

// The fake's interactive session (FakeClaude/Session.cpp): what Claude Code
// 2.1 does in a pane, replayed from a script in the real order. Started for
// a command line with "--settings" (how the application starts Claude in a
// pane). The terminal is put into raw mode, as Claude Code's own is.
//
// The conversation: with "--resume X" it is X, which must have a transcript
// in Claude Code's folder ($CLAUDE_CONFIG_DIR, else $HOME/.claude, then
// projects/<the folder with every character but letters and digits made
// "-">/X.jsonl); otherwise the fake prints Claude Code's "No conversation
// found with session ID: X" and ends with status 1. Without "--resume" a new
// id, c1a0de00-0000-4000-8000-<the call number in 12 digits>, whose
// transcript does not exist until the script writes to it.
//
// Script directives, one a line, run in order; in texts $ID, $TRANSCRIPT and
// $CWD stand for the conversation's id, transcript path and the folder, and
// \n \r \t \\ \xHH are escapes:
//   pane PATH        write the file's bytes to the terminal (a recording)
//   text TEXT        write TEXT to the terminal
//   hook EVENT REST  run the command the settings file registers for EVENT,
//                    as Claude Code does (sh -c, the event's JSON on standard
//                    input, waited for): {"session_id", "transcript_path",
//                    "cwd", "hook_event_name" and REST (",\"key\":value…")}.
//                    An event the file does not register runs nothing.
//   transcript LINE  append LINE and a line feed to the transcript
//   key HEX          wait for a key from the terminal (0d = Enter): these
//                    bytes within one read; a lone ESC (1b) only as a read of
//                    its own, so a terminal's answers and focus reports, read
//                    whole, are passed over
//   gate NAME        wait until <state>/gates/NAME exists
//   mark NAME        append "mark <call> NAME" to the log
//   sleep-ms N       wait N milliseconds
//   exit N           end now with status N
// At the script's end the fake waits for the terminal to close, or for
// SIGTERM, like a Claude Code left at its prompt.

#include <csignal>
#include <string>
#include <vector>

namespace FakeSession {

/// Runs the session; returns the exit status. `term` is set once SIGTERM came.
int run(const std::string& dir, int call, const std::vector<std::string>& args, const std::string& script,
        const volatile std::sig_atomic_t& term);

} // namespace FakeSession
