#pragma once

// Text going into and coming out of a terminal pane: what a paste sends, how
// many lines a text has, how copied terminal text is tidied, how file paths
// are typed into a shell, and which web links a terminal text holds.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Terminal::TerminalText {

/// The bytes written to the terminal for a paste: CR LF and LF become CR (as
/// if Return was pressed after each line) and every ESC is removed, so pasted
/// text cannot end bracketed paste early. With `bracketed` the text is put
/// between xterm's markers ESC[200~ and ESC[201~.
std::string pastePayload(std::string_view text, bool bracketed);

/// Lines of a text (CR LF, LF and CR each end one); a final line break opens
/// no new line. 0 for the empty text, at least 1 otherwise.
std::size_t lineCount(std::string_view text);

/// Copied terminal text tidied: NUL becomes a space, CR LF becomes LF,
/// trailing spaces and tabs of each line and empty lines at the end go.
/// The result never ends with a line break.
std::string cleanCopied(std::string_view text);

/// Paths as typed into a shell, joined with single spaces. A path of letters,
/// numbers and / . _ - + , : @ % is written as it is; any other is put in
/// single quotes (a quote inside written as '\''). A path that holds control
/// characters is written in $'…' form with each control byte as \xHH, so that
/// no control character (Ctrl-U, a carriage return) reaches the line editor.
/// An empty path is written as nothing.
std::string shellQuoted(const std::vector<std::string>& paths);

/// The http and https links of a text, nearest the end first, without
/// trailing . , ; : ! ?, each once, longer than 10 characters, at most `limit`.
std::vector<std::string> urls(std::string_view text, std::size_t limit);

} // namespace TalvoCore::Terminal::TerminalText
