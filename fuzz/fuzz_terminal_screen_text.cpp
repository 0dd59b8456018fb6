// What a screen reader is told of a terminal, for any output: the screen's
// text after each piece of output, and the changes from the text before.
// Applied in order, every change finds what it removes at its offset, and
// the changes leave as many rows as the new screen has (only rows whose
// spinner ticked may keep their old text); the caret is inside the text.

#include "TalvoTerminalModel/TerminalCore.h"
#include "TalvoTerminalModel/TerminalScreenText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte sizes the screen; the rest is output, cut where a 0xff falls.
    const int rows = 2 + data[0] % 12;
    const int columns = 4 + (data[0] / 12) % 40;
    TerminalCore core(rows, columns, 50);
    TerminalScreenText before = terminalScreenText(core);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\xff');
        core.feed(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        const TerminalScreenText after = terminalScreenText(core);
        const QString now = after.text();
        if (after.cursorOffset < 0 || after.cursorOffset > now.size())
            std::abort();
        QString text = before.text();
        for (const TerminalTextChange& change : terminalTextChanges(before, after)) {
            if (change.offset < 0 || change.offset > text.size() || text.mid(change.offset, change.removed.size()) != change.removed)
                std::abort();
            text.replace(change.offset, change.removed.size(), change.inserted);
        }
        if (text.count(QLatin1Char('\n')) != now.count(QLatin1Char('\n')))
            std::abort();
        before = after;
    }
    return 0;
}
