// The bytes a program receives for keys, the mouse, focus and paste in the
// modes it set, each row as xterm sends them.

#include "TalvoTerminalModel/TerminalInputEncoding.h"

#include <QTest>

#include <string>
#include <string_view>

using namespace std::string_view_literals;

namespace InputEncodingCases {

using TerminalInput::Key;
using TerminalInput::Modes;
using TerminalInput::MouseEncoding;

// Short names for the modifier bits, so that table rows can join them with |. The key table's
// parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Control: Ctrl+Shift gives 1 + 4 + 1 = 6,
// and the three together give 8.
constexpr unsigned S = TerminalInput::Shift;
constexpr unsigned A = TerminalInput::Alt;
constexpr unsigned C = TerminalInput::Control;

// Modes named by words: "cursor" (DECCKM), "keypad" (DECKPAM), "lnm",
// "focus", "paste".
Modes modesOf(std::string_view words)
{
    // Each flag is a plain substring search, so the order of the words and what separates them do
    // not matter, and none of the five words contains another. A misspelt word raises no error:
    // its mode just stays off. The mouse mode and encoding are not set here; runMouse() fills
    // those in itself.
    Modes modes;
    modes.applicationCursor = words.find("cursor") != std::string_view::npos;
    modes.applicationKeypad = words.find("keypad") != std::string_view::npos;
    modes.newline = words.find("lnm") != std::string_view::npos;
    modes.focusReports = words.find("focus") != std::string_view::npos;
    modes.bracketedPaste = words.find("paste") != std::string_view::npos;
    return modes;
}

// One key press and the bytes it must give. The strings are literals, so the view in the last
// field stays valid for the whole run.
struct KeyCase {
    const char* name;
    Key key;
    unsigned modifiers;
    const char* modes;
    // Built from a plain literal, the view ends at the first NUL. An expected value that holds a
    // NUL byte needs the sv suffix, as two rows of the mouse table have.
    std::string_view expected;
};

// Rows with a modifier show where its parameter goes: after a 1 for the letter forms (CSI 1;5C),
// after the key's number for the tilde forms (CSI 3;5~), and straight after SS3 on the application
// keypad (ESC O 5 u). Literals such as "\x1b" "5" are split because a hex escape takes in every
// hex digit that follows it, so "\x1b5" would be one oversized character.
const KeyCase kKeys[] = {
    // The cursor block: CSI in normal mode, SS3 in application mode,
    // CSI 1;m whenever modified.
    {"Up", Key::Up, 0, "", "\x1b[A"},
    {"Up in application cursor mode", Key::Up, 0, "cursor", "\x1bOA"},
    {"Down in application cursor mode", Key::Down, 0, "cursor", "\x1bOB"},
    {"Right", Key::Right, 0, "", "\x1b[C"},
    {"Left in application cursor mode", Key::Left, 0, "cursor", "\x1bOD"},
    {"Home", Key::Home, 0, "", "\x1b[H"},
    {"Home in application cursor mode", Key::Home, 0, "cursor", "\x1bOH"},
    {"End", Key::End, 0, "", "\x1b[F"},
    {"End in application cursor mode", Key::End, 0, "cursor", "\x1bOF"},
    {"Shift+Up", Key::Up, S, "", "\x1b[1;2A"},
    {"Alt+Down", Key::Down, A, "", "\x1b[1;3B"},
    {"Ctrl+Right", Key::Right, C, "", "\x1b[1;5C"},
    {"Ctrl+Shift+Left", Key::Left, C | S, "", "\x1b[1;6D"},
    {"Ctrl+Alt+Shift+Up", Key::Up, C | A | S, "", "\x1b[1;8A"},
    {"Ctrl+Up in application cursor mode is CSI all the same", Key::Up, C, "cursor", "\x1b[1;5A"},
    {"Shift+Home in application cursor mode", Key::Home, S, "cursor", "\x1b[1;2H"},
    {"Ctrl+End", Key::End, C, "", "\x1b[1;5F"},
    {"arrows ignore the keypad mode and LNM", Key::Up, 0, "keypad lnm", "\x1b[A"},
    // The editing keys.
    {"Insert", Key::Insert, 0, "", "\x1b[2~"},
    {"Delete", Key::Delete, 0, "", "\x1b[3~"},
    {"Page Up", Key::PageUp, 0, "", "\x1b[5~"},
    {"Page Down", Key::PageDown, 0, "", "\x1b[6~"},
    {"Page Down in application cursor mode", Key::PageDown, 0, "cursor", "\x1b[6~"},
    {"Alt+Insert", Key::Insert, A, "", "\x1b[2;3~"},
    {"Ctrl+Delete", Key::Delete, C, "", "\x1b[3;5~"},
    {"Shift+Page Up", Key::PageUp, S, "", "\x1b[5;2~"},
    {"Ctrl+Shift+Page Down", Key::PageDown, C | S, "", "\x1b[6;6~"},
    // F1–F4: SS3 in either cursor mode, CSI 1;m when modified.
    {"F1", Key::F1, 0, "", "\x1bOP"},
    {"F2", Key::F2, 0, "", "\x1bOQ"},
    {"F3", Key::F3, 0, "", "\x1bOR"},
    {"F4", Key::F4, 0, "", "\x1bOS"},
    {"F1 in application cursor mode", Key::F1, 0, "cursor", "\x1bOP"},
    {"Shift+F1", Key::F1, S, "", "\x1b[1;2P"},
    {"Alt+F3", Key::F3, A, "", "\x1b[1;3R"},
    {"Ctrl+F4", Key::F4, C, "", "\x1b[1;5S"},
    // F5–F12: the VT220 numbers, 16 and 22 skipped.
    {"F5", Key::F5, 0, "", "\x1b[15~"},
    {"F6", Key::F6, 0, "", "\x1b[17~"},
    {"F7", Key::F7, 0, "", "\x1b[18~"},
    {"F8", Key::F8, 0, "", "\x1b[19~"},
    {"F9", Key::F9, 0, "", "\x1b[20~"},
    {"F10", Key::F10, 0, "", "\x1b[21~"},
    {"F11", Key::F11, 0, "", "\x1b[23~"},
    {"F12", Key::F12, 0, "", "\x1b[24~"},
    {"Shift+F5", Key::F5, S, "", "\x1b[15;2~"},
    {"Ctrl+Alt+F8", Key::F8, C | A, "", "\x1b[19;7~"},
    {"Ctrl+F12", Key::F12, C, "", "\x1b[24;5~"},
    // The keypad in application keypad mode.
    {"keypad 0, application", Key::Keypad0, 0, "keypad", "\x1bOp"},
    {"keypad 5, application", Key::Keypad5, 0, "keypad", "\x1bOu"},
    {"keypad 9, application", Key::Keypad9, 0, "keypad", "\x1bOy"},
    {"keypad *, application", Key::KeypadMultiply, 0, "keypad", "\x1bOj"},
    {"keypad +, application", Key::KeypadPlus, 0, "keypad", "\x1bOk"},
    {"keypad comma, application", Key::KeypadComma, 0, "keypad", "\x1bOl"},
    {"keypad -, application", Key::KeypadMinus, 0, "keypad", "\x1bOm"},
    {"keypad ., application", Key::KeypadPeriod, 0, "keypad", "\x1bOn"},
    {"keypad /, application", Key::KeypadDivide, 0, "keypad", "\x1bOo"},
    {"keypad Enter, application", Key::KeypadEnter, 0, "keypad", "\x1bOM"},
    {"keypad =, application", Key::KeypadEqual, 0, "keypad", "\x1bOX"},
    {"keypad Enter, application, with LNM", Key::KeypadEnter, 0, "keypad lnm", "\x1bOM"},
    {"Ctrl+keypad 5, application: the modifier after SS3", Key::Keypad5, C, "keypad", "\x1bO5u"},
    {"Shift+keypad Enter, application", Key::KeypadEnter, S, "keypad", "\x1bO2M"},
    {"Ctrl+Alt+keypad minus, application", Key::KeypadMinus, C | A, "keypad", "\x1bO7m"},
    // The keypad in numeric mode: its characters.
    {"keypad 0, numeric", Key::Keypad0, 0, "", "0"},
    {"keypad 9, numeric", Key::Keypad9, 0, "", "9"},
    {"keypad 8 ignores the cursor-key mode", Key::Keypad8, 0, "cursor", "8"},
    {"keypad *, numeric", Key::KeypadMultiply, 0, "", "*"},
    {"keypad +, numeric", Key::KeypadPlus, 0, "", "+"},
    {"keypad comma, numeric", Key::KeypadComma, 0, "", ","},
    {"keypad -, numeric", Key::KeypadMinus, 0, "", "-"},
    {"keypad ., numeric", Key::KeypadPeriod, 0, "", "."},
    {"keypad /, numeric", Key::KeypadDivide, 0, "", "/"},
    {"keypad =, numeric", Key::KeypadEqual, 0, "", "="},
    {"keypad Enter, numeric, is CR", Key::KeypadEnter, 0, "", "\r"},
    {"keypad Enter, numeric, with LNM is CR LF", Key::KeypadEnter, 0, "lnm", "\r\n"},
    {"Shift+keypad Enter, numeric, is ESC CR", Key::KeypadEnter, S, "", "\x1b\r"},
    {"Alt+keypad 5, numeric, is ESC 5", Key::Keypad5, A, "", "\x1b" "5"},
    {"Ctrl+keypad 5, numeric, is 5", Key::Keypad5, C, "", "5"},
    // Enter, Tab, Backspace and Escape.
    {"Enter", Key::Enter, 0, "", "\r"},
    {"Enter with LNM is CR LF", Key::Enter, 0, "lnm", "\r\n"},
    {"Shift+Enter is ESC CR", Key::Enter, S, "", "\x1b\r"},
    {"Alt+Enter is ESC CR", Key::Enter, A, "", "\x1b\r"},
    {"Shift+Enter with LNM is ESC CR LF", Key::Enter, S, "lnm", "\x1b\r\n"},
    {"Ctrl+Enter is CR", Key::Enter, C, "", "\r"},
    {"Ctrl+Shift+Enter is CR", Key::Enter, C | S, "", "\r"},
    {"Enter ignores the keypad mode", Key::Enter, 0, "keypad cursor", "\r"},
    {"Tab", Key::Tab, 0, "", "\t"},
    {"Shift+Tab is back-tab", Key::Tab, S, "", "\x1b[Z"},
    {"Ctrl+Tab is a tab", Key::Tab, C, "", "\t"},
    {"Backspace is DEL", Key::Backspace, 0, "", "\x7f"},
    {"Alt+Backspace is ESC DEL", Key::Backspace, A, "", "\x1b\x7f"},
    {"Ctrl+Backspace is DEL", Key::Backspace, C, "", "\x7f"},
    {"Ctrl+Alt+Backspace is DEL", Key::Backspace, C | A, "", "\x7f"},
    {"Escape", Key::Escape, 0, "", "\x1b"},
    {"Alt+Escape is ESC ESC", Key::Escape, A, "", "\x1b\x1b"},
    {"bits beyond Shift, Alt and Control are ignored", Key::Up, 8, "", "\x1b[A"},
};

// A mouse script: "m R,C" moves to a cell, "p B" presses a button, "r B"
// releases it, "x" resets; ":sac" after an event holds Shift, Alt, Control.
struct MouseCase {
    // Used as the data tag of the test row, so a failure is reported under this text.
    const char* name;
    // Decides which events are reported at all. With Drag a move counts only while a button is
    // held, with Move it counts without one too, and Press leaves out releases and modifiers.
    MouseMode mode;
    // Decides only how a report is spelt. The same left press on m4,9 is ESC [ M followed by
    // space, * and % in X10, CSI <0;10;5M in SGR and CSI 32;10;5M in urxvt.
    MouseEncoding encoding;
    // Cells are written as row, column from zero, while reports count from one and put the column
    // first: m4,9 comes out as 10;5.
    const char* script;
    // The reports of the whole script joined in order, with nothing between them. An event that
    // must stay silent therefore shows up as the absence of bytes.
    std::string_view expected;
};

// The button code is 0 to 2 for the buttons and 64 to 67 for the wheel, plus 4, 8 and 16 for
// modifiers and 32 for motion; 3 means no button. X10 adds 32 to the code, the column and the row:
// m4,9 gives 10 + 32 = 42, '*', and 5 + 32 = 37, '%'. Column 222 gives 223 + 32 = 255, the last
// value a byte holds, and 223 gives zero. In UTF-8 column 2015 would give 2016 + 32 = 2048, which
// needs three bytes, so it is zero as well. With two buttons held, motion names the lower-numbered
// one, not the one pressed first.
const MouseCase kMice[] = {
    {"no mouse mode: nothing", MouseMode::None, MouseEncoding::Sgr, "m4,9 p1 m4,10 r1 p4", ""},
    // X10 compatibility (9): presses only, without modifiers.
    {"9: a press, no release", MouseMode::Press, MouseEncoding::X10, "m4,9 p1 r1", "\x1b[M *%"},
    {"9: modifiers are not sent", MouseMode::Press, MouseEncoding::X10, "m4,9 p3:sac r3", "\x1b[M\"*%"},
    {"9: no motion with a button held", MouseMode::Press, MouseEncoding::X10, "m4,9 p1 m4,10 r1 p2",
     "\x1b[M *%\x1b[M!+%"},
    {"9: the wheel", MouseMode::Press, MouseEncoding::X10, "m4,9 p4 p5", "\x1b[M`*%\x1b[Ma*%"},
    {"9 in SGR: presses only", MouseMode::Press, MouseEncoding::Sgr, "m4,9 p1:c r1", "\x1b[<0;10;5M"},
    // Presses and releases (1000) in the four encodings.
    {"1000, X10: release is 3", MouseMode::Click, MouseEncoding::X10, "m4,9 p1 r1", "\x1b[M *%\x1b[M#*%"},
    {"1000, UTF-8: small cells as in X10", MouseMode::Click, MouseEncoding::Utf8, "m4,9 p1 r1", "\x1b[M *%\x1b[M#*%"},
    {"1000, SGR: release keeps the button", MouseMode::Click, MouseEncoding::Sgr, "m4,9 p1 r1",
     "\x1b[<0;10;5M\x1b[<0;10;5m"},
    {"1000, urxvt: 32 added, decimal", MouseMode::Click, MouseEncoding::Urxvt, "m4,9 p1 r1",
     "\x1b[32;10;5M\x1b[35;10;5M"},
    {"1000, X10: middle and right", MouseMode::Click, MouseEncoding::X10, "m4,9 p2 r2 p3 r3",
     "\x1b[M!*%\x1b[M#*%\x1b[M\"*%\x1b[M#*%"},
    {"1000, SGR: right button released", MouseMode::Click, MouseEncoding::Sgr, "m4,9 p3 r3",
     "\x1b[<2;10;5M\x1b[<2;10;5m"},
    {"1000, SGR: Shift 4, Alt 8, Control 16", MouseMode::Click, MouseEncoding::Sgr, "m4,9 p1:s r1:a p2:c r2:sac",
     "\x1b[<4;10;5M\x1b[<8;10;5m\x1b[<17;10;5M\x1b[<29;10;5m"},
    {"1000, X10: modifiers on press and release", MouseMode::Click, MouseEncoding::X10, "m4,9 p3:sac r3:c",
     "\x1b[M>*%\x1b[M3*%"},
    {"1000, urxvt: modifiers on the release", MouseMode::Click, MouseEncoding::Urxvt, "m4,9 p3:sac r3:c",
     "\x1b[62;10;5M\x1b[51;10;5M"},
    {"1000: no motion, held or not", MouseMode::Click, MouseEncoding::Sgr, "m4,9 p1 m4,12 r1 m6,6",
     "\x1b[<0;10;5M\x1b[<0;13;5m"},
    {"1000: a press of a held button and a release of a free one", MouseMode::Click, MouseEncoding::Sgr,
     "m4,9 r2 p1 p1 r1 r1", "\x1b[<0;10;5M\x1b[<0;10;5m"},
    // The wheel: 64–67, pressed only.
    {"wheel, SGR: up, down, left, right, no release", MouseMode::Click, MouseEncoding::Sgr, "m4,9 p4 r4 p5 p6 p7",
     "\x1b[<64;10;5M\x1b[<65;10;5M\x1b[<66;10;5M\x1b[<67;10;5M"},
    {"wheel, X10", MouseMode::Click, MouseEncoding::X10, "m4,9 p4 p5 p6 p7 r5", "\x1b[M`*%\x1b[Ma*%\x1b[Mb*%\x1b[Mc*%"},
    {"wheel, urxvt", MouseMode::Click, MouseEncoding::Urxvt, "m4,9 p4 p5", "\x1b[96;10;5M\x1b[97;10;5M"},
    {"Shift+wheel down, SGR", MouseMode::Click, MouseEncoding::Sgr, "m4,9 p5:s", "\x1b[<69;10;5M"},
    {"Ctrl+wheel up, X10", MouseMode::Click, MouseEncoding::X10, "m4,9 p4:c", "\x1b[Mp*%"},
    {"buttons beyond 7 and below 1: nothing", MouseMode::Click, MouseEncoding::Sgr, "m4,9 p8 p0 r8", ""},
    // Motion with a button held (1002).
    {"1002, SGR: motion while held, then none", MouseMode::Drag, MouseEncoding::Sgr, "m4,9 p1 m4,10 r1 m4,11",
     "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m"},
    {"1002, X10", MouseMode::Drag, MouseEncoding::X10, "m4,9 p1 m4,10 r1", "\x1b[M *%\x1b[M@+%\x1b[M#+%"},
    {"1002, urxvt", MouseMode::Drag, MouseEncoding::Urxvt, "m4,9 p1 m4,10 r1",
     "\x1b[32;10;5M\x1b[64;11;5M\x1b[35;11;5M"},
    {"1002: middle held with Control", MouseMode::Drag, MouseEncoding::Sgr, "m4,9 p2 m5,9:c r2",
     "\x1b[<1;10;5M\x1b[<49;10;6M\x1b[<1;10;6m"},
    {"1002: the first of two held buttons", MouseMode::Drag, MouseEncoding::Sgr, "m4,9 p3 p1 m4,10",
     "\x1b[<2;10;5M\x1b[<0;10;5M\x1b[<32;11;5M"},
    {"1002: motion inside the cell is not reported", MouseMode::Drag, MouseEncoding::Sgr, "m4,9 p1 m4,9 m4,9",
     "\x1b[<0;10;5M"},
    // Any motion (1003).
    {"1003, SGR: motion without a button is 35", MouseMode::Move, MouseEncoding::Sgr, "m4,9 p1 m4,10 r1 m4,11",
     "\x1b[<35;10;5M\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m\x1b[<35;12;5M"},
    {"1003, X10", MouseMode::Move, MouseEncoding::X10, "m4,9", "\x1b[MC*%"},
    {"1003, urxvt", MouseMode::Move, MouseEncoding::Urxvt, "m4,9", "\x1b[67;10;5M"},
    {"1003, UTF-8", MouseMode::Move, MouseEncoding::Utf8, "m4,9", "\x1b[MC*%"},
    {"1003: Control with motion", MouseMode::Move, MouseEncoding::Sgr, "m4,9:c", "\x1b[<51;10;5M"},
    {"1003: the first cell is the top left", MouseMode::Move, MouseEncoding::Sgr, "m0,0 m0,1", "\x1b[<35;2;1M"},
    // Cells a byte cannot hold.
    {"X10: the last cells a byte holds, then zero past the end", MouseMode::Move, MouseEncoding::X10,
     "m2,94 m2,95 m2,222 m2,223 m2,500 m300,0",
     "\x1b[MC\x7f#\x1b[MC\x80#\x1b[MC\xff#\x1b[MC\0#\x1b[MC\0#\x1b[MC!\0"sv},
    {"UTF-8: two bytes from cell 95, zero past 2015", MouseMode::Move, MouseEncoding::Utf8,
     "m2,94 m2,95 m2,222 m2,223 m100,2014 m2,2015 m2,3000",
     "\x1b[MC\x7f#\x1b[MC\xc2\x80#\x1b[MC\xc3\xbf#\x1b[MC\xc4\x80#\x1b[MC\xdf\xbf\xc2\x85\x1b[MC\0#\x1b[MC\0#"sv},
    {"SGR: any cell", MouseMode::Move, MouseEncoding::Sgr, "m999,2999", "\x1b[<35;3000;1000M"},
    {"urxvt: any cell", MouseMode::Move, MouseEncoding::Urxvt, "m999,2999", "\x1b[67;3000;1000M"},
    {"reset forgets the held button", MouseMode::Drag, MouseEncoding::Sgr, "m4,9 p1 x m4,10 r1 p1",
     "\x1b[<0;10;5M\x1b[<0;11;5M"},
};

// Runs a script through one Mouse; returns what it sent.
std::string runMouse(const MouseCase& row)
{
    // The modes stay the same for the whole script; only the mouse's own state changes between
    // events.
    Modes modes;
    modes.mouse = row.mode;
    modes.mouseEncoding = row.encoding;
    // One Mouse serves the whole script, because it has to remember the cell and the held buttons
    // from event to event: button() is given no position, so a script moves before it presses. A
    // new one for each row keeps the rows independent.
    TerminalInput::Mouse mouse;
    std::string written;
    std::string_view script = row.script;
    while (!script.empty()) {
        // Events are split at single spaces. Two spaces in a row would give an empty event, which
        // falls through to the reset branch below and forgets the held buttons.
        const std::size_t space = script.find(' ');
        std::string event(script.substr(0, space));
        // The last event has no space after it, so the rest must be set to empty by hand. npos + 1
        // wraps round to 0, and substr(0) would return the same text again, so the loop would not
        // end.
        script = space == std::string_view::npos ? std::string_view() : script.substr(space + 1);
        unsigned modifiers = 0;
        // The modifiers belong to this one event and start from zero each time. "p3:sac" becomes
        // Shift, Alt and Control with the event "p3"; a letter other than s, a or c adds nothing.
        if (const std::size_t colon = event.find(':'); colon != std::string::npos) {
            for (const char held : event.substr(colon + 1))
                modifiers |= held == 's' ? S : held == 'a' ? A : held == 'c' ? C : 0;
            // Cut off only after the suffix has been read, so that the branches below see the bare
            // event.
            event.resize(colon);
        }
        if (event[0] == 'm') {
            // For "m100,2014" the comma is at 4, so the row is the 3 characters after the m, and
            // the column is the rest. std::stoi throws on text that is not a number, so a broken
            // script fails the test instead of passing unnoticed.
            const std::size_t comma = event.find(',');
            written += mouse.move(std::stoi(event.substr(1, comma - 1)), std::stoi(event.substr(comma + 1)), modifiers, modes);
        } else if (event[0] == 'p' || event[0] == 'r') {
            // The button number goes through unchecked on purpose of the rows that press 0 and 8:
            // rejecting those is the encoder's part.
            written += mouse.button(std::stoi(event.substr(1)), event[0] == 'p', modifiers, modes);
        } else {
            // The tables use just "x" here, but any event that starts with none of the three
            // letters ends up in this branch too.
            mouse.reset();
        }
    }
    return written;
}

// Copies by length and not up to a NUL, so the zero bytes of the reports past a byte's range take
// part in the comparison. Byte arrays also let QCOMPARE print both sides when they differ.
QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace InputEncodingCases

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
// which is called first to fill the rows. Renaming one without the other would leave the test
// without its data.
class TerminalInputEncodingTest : public QObject {
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void mouse_data();
    void mouse();
    void focusAndPaste_data();
    void focusAndPaste();
};

void TerminalInputEncodingTest::keys_data()
{
    // The rows carry an index into the table and not the struct, which would have to be registered
    // as a metatype first. The column's name and type must match the QFETCH in keys().
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < std::size(InputEncodingCases::kKeys); ++i)
        QTest::newRow(InputEncodingCases::kKeys[i].name) << static_cast<int>(i);
}

void TerminalInputEncodingTest::keys()
{
    using namespace InputEncodingCases;
    QFETCH(int, index);
    const KeyCase& row = kKeys[index];
    // Each row is encoded on its own with freshly built modes, so no state passes from one key to
    // the next.
    QCOMPARE(bytes(TerminalInput::key(row.key, row.modifiers, modesOf(row.modes))), bytes(row.expected));
}

void TerminalInputEncodingTest::mouse_data()
{
    // The same scheme as for the keys: only the position in kMice goes into the row, and mouse()
    // looks the case up.
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < std::size(InputEncodingCases::kMice); ++i)
        QTest::newRow(InputEncodingCases::kMice[i].name) << static_cast<int>(i);
}

void TerminalInputEncodingTest::mouse()
{
    using namespace InputEncodingCases;
    QFETCH(int, index);
    // Compares the output of the complete script at once, so a report that is missing, extra or
    // out of order fails, not only one that is spelt wrongly.
    QCOMPARE(bytes(runMouse(kMice[index])), bytes(kMice[index].expected));
}

void TerminalInputEncodingTest::focusAndPaste_data()
{
    // The mode words are those modesOf() looks for.
    QTest::addColumn<QString>("modes");
    QTest::addColumn<QByteArray>("expected"); // focus in, focus out, paste start, paste end

    QTest::newRow("neither mode: nothing") << QString() << QByteArray();
    QTest::newRow("1004: focus reports") << QStringLiteral("focus") << QByteArray("\x1b[I\x1b[O");
    QTest::newRow("2004: paste markers") << QStringLiteral("paste") << QByteArray("\x1b[200~\x1b[201~");
    QTest::newRow("both") << QStringLiteral("focus paste") << QByteArray("\x1b[I\x1b[O\x1b[200~\x1b[201~");
}

void TerminalInputEncodingTest::focusAndPaste()
{
    using namespace InputEncodingCases;
    QFETCH(QString, modes);
    QFETCH(QByteArray, expected);
    // The temporary std::string lives until the end of this statement, which is enough, since
    // modesOf() returns flags and keeps no view of the text.
    const Modes set = modesOf(modes.toStdString());
    // The four calls are always made and joined in this fixed order, so a mode that is off must
    // contribute an empty string. With "paste" alone the two focus calls have to vanish, leaving
    // ESC [200~ and ESC [201~.
    const std::string written = TerminalInput::focus(true, set) + TerminalInput::focus(false, set)
        + TerminalInput::pasteStart(set) + TerminalInput::pasteEnd(set);
    QCOMPARE(bytes(written), expected);
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc below is included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TerminalInputEncodingTest)
#include "TerminalInputEncodingTest.moc"
