// The terminal model against xterm 379 on the same bytes: margins, column
// editing, ISO protection, the terminal's identity at each conformance
// level, colours as X reads them and the 132-column mode, each row fed to a fresh model (whole and
// byte by byte) and compared with what xterm answered to it, the screen read
// back through DECRQCRA checksums. Then what the model does on purpose where
// xterm has no answer or answers otherwise, and the lines xterm draws double
// width or height, which the model keeps single. Then whole screens, saved
// lines and the cursor as xterm leaves them (scripts/xterm-screen.py reads
// them off xterm): the alternate screen's cursor, coloured blanks at a
// narrower width, wide characters after 132 columns, REP beyond a screen,
// and recordings of real programs replayed with a resize
// (Fixtures/xterm/*.txt).

#include "TalvoTerminalModel/TerminalCore.h"

#include "Support/XtermLikeTerminal.h"
#include "Support/XtermScreens.h"

#include <QDir>
#include <QTest>

namespace {

using TerminalTestSupport::answersTo;
using TerminalTestSupport::xtermLike;

// One case of the two answer tables. A case needs no clean-up for the next, since answers() builds
// a new core per pass. That matters because some settings outlast a full reset: the tables
// themselves expect mode 41, mode 40 and the conformance level to survive ESC c, so a shared core
// would carry them from case to case.
struct Row {
    // Shown as the data tag in the test's output, so it has to tell the case apart from its
    // neighbours in both tables.
    const char* name;
    // Built from a C string, so it ends at the first zero byte and cannot hold one. Literals such
    // as "\x1b" "E" are split because a hex escape takes every hex digit that follows: "\x1bE"
    // written as one would be read as a single escape. In "mode 41: a tab after the last column
    // wraps first", 80 letters leave a wrap pending on row 2, the tab carries it out, and the next
    // stop on row 3 is column 9.
    QByteArray input;
    // All replies to the input, joined in order; a question that gets no reply adds nothing, as
    // with the last DECRQSS at level 1. A checksum is 0x10000 minus the sum of the cells: "abc" is
    // 0x61+0x62+0x63 = 0x126, hence FEDA. Attributes count too: a blinking A is 0x41+0x40 = 0x81,
    // hence FF7F. Written spaces and empty cells differ: three spaces from DECERA give FFA0, while
    // a three-column area emptied by ED gives FFE0, one space's worth.
    QByteArray answer;
};

// What xterm answered (80×25, -ti 520), each after a reset (RIS).
const Row kXtermRows[] = {
    // Margins as xterm keeps them: ICH and DCH outside the left and right
    // margins, line feeds outside them at the region's bottom, CBT, mode 41.
    {"ICH and DCH left of the left margin do nothing",
     QByteArray("abcde\x1b[?69h\x1b[2;4s\x1b[1;1H\x1b[99P\x1b[?69l\x1b[1;1;1;1;1;5*y"),
     QByteArray("\x1bP1!~FE11\x1b\\")},
    {"ICH left of the left margin does nothing",
     QByteArray("abcdefg\x1b[?69h\x1b[2;5s\x1b[1;1H\x1b[10@\x1b[?69l\x1b[1;1;1;1;1;7*y"),
     QByteArray("\x1bP1!~FD44\x1b\\")},
    {"ICH and DCH right of the right margin do nothing",
     QByteArray("abcdefgh\x1b[?69h\x1b[2;4s\x1b[1;6H\x1b[2P\x1b[2@\x1b[?69l\x1b[1;1;1;1;1;8*y"),
     QByteArray("\x1bP1!~FCDC\x1b\\")},
    {"DCH works above the scroll region",
     QByteArray("abcdefgh\x1b[?69h\x1b[2;4s\x1b[2;4r\x1b[1;3H\x1b[2P\x1b[?69l\x1b[1;1;1;1;1;8*y"),
     QByteArray("\x1bP1!~FDA3\x1b\\")},
    {"NEL right of the margins at the bottom moves without scrolling",
     QByteArray("\x1b[2;5r\x1b[?69h\x1b[2;5s\x1b[5;3Hx\x1b[5;6H\x1b" "E\x1b[6n\x1b[1;1;1;1;25;80*y"),
     QByteArray("\x1b[5;2R\x1bP1!~FF68\x1b\\")},
    {"LF in newline mode right of the margins does not scroll",
     QByteArray("\x1b[2;5r\x1b[?69h\x1b[2;5s\x1b[5;3Hx\x1b[20h\x1b[5;6H\x0a\x1b[6n\x1b[1;1;1;1;25;80*y"),
     QByteArray("\x1b[5;2R\x1bP1!~FF68\x1b\\")},
    {"VT in newline mode right of the margins does not scroll",
     QByteArray("\x1b[20h\x1b[2;5r\x1b[?69h\x1b[2;5s\x1b[5;3Hx\x1b[5;6H\x0b\x1b[6n\x1b[1;1;1;1;25;80*y"),
     QByteArray("\x1b[5;2R\x1bP1!~FF68\x1b\\")},
    {"NEL left of the margins goes to the screen's edge",
     QByteArray("\x1b[2;5r\x1b[?69h\x1b[2;5s\x1b[5;3Hx\x1b[5;1H\x1b" "E\x1b[6n\x1b[1;1;1;1;25;80*y"),
     QByteArray("\x1b[5;1R\x1bP1!~FF68\x1b\\")},
    {"NEL inside the margins scrolls them",
     QByteArray("\x1b[2;5r\x1b[?69h\x1b[2;5s\x1b[5;3Hx\x1b[5;4H\x1b" "E\x1b[6n\x1b[1;1;1;1;25;80*y"),
     QByteArray("\x1b[5;2R\x1bP1!~FF68\x1b\\")},
    {"CBT goes past the left margin",
     QByteArray("\x1b[?69h\x1b[5;30s\x1b[9;7H\x1b[2Z\x1b[6n"),
     QByteArray("\x1b[9;1R")},
    {"CBT inside the margins stops at tab stops",
     QByteArray("\x1b[?69h\x1b[5;30s\x1b[9;20H\x1b[2Z\x1b[6n"),
     QByteArray("\x1b[9;9R")},
    {"CBT left of the margin stops at the edge",
     QByteArray("\x1b[?69h\x1b[5;30s\x1b[9;3H\x1b[2Z\x1b[6n"),
     QByteArray("\x1b[9;1R")},
    {"CBT in origin mode stops at the left margin",
     QByteArray("\x1b[?69h\x1b[5;10s\x1b[?6h\x1b[1;3H\x1b[9Z\x1b[6n"),
     QByteArray("\x1b[1;1R")},
    {"mode 41: a tab after the last column wraps first",
     QByteArray("\x1b[?41h\x1b[2;1Hxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x09\x1b[6n"),
     QByteArray("\x1b[3;9R")},
    {"without mode 41 the tab stays at the last column",
     QByteArray("\x1b[?41l\x1b[2;1Hxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x09\x1b[6n"),
     QByteArray("\x1b[2;80R")},
    {"without mode 41 the wrap still waits after the tab",
     QByteArray("\x1b[?41l\x1b[2;1Hxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x09" "2\x1b[6n\x1b[1;1;3;1;3;1*y"),
     QByteArray("\x1b[3;2R\x1bP1!~FFCE\x1b\\")},
    {"mode 41 wraps from the right margin to the left one",
     QByteArray("\x1b[?41h\x1b[?69h\x1b[5;10s\x1b[2;5Habcdef\x09\x1b[6n"),
     QByteArray("\x1b[3;9R")},
    {"mode 41 does not wrap without autowrap",
     QByteArray("\x1b[?41h\x1b[?7l\x1b[2;1Hxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x09\x1b[6n"),
     QByteArray("\x1b[2;80R")},
    {"mode 41 wraps at the bottom by scrolling",
     QByteArray("\x1b[?41h\x1b[25;1Hxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x09\x1b[6n"),
     QByteArray("\x1b[25;9R")},
    {"mode 41 wraps before CHT",
     QByteArray("\x1b[?41h\x1b[2;79Hxx\x1b[1I\x1b[6n"),
     QByteArray("\x1b[3;9R")},
    {"mode 41 does not wrap before CBT",
     QByteArray("\x1b[?41h\x1b[2;79Hxx\x1b[1Z\x1b[6n"),
     QByteArray("\x1b[2;73R")},
    {"mode 41 is reported, saved and kept through DECSTR and RIS",
     QByteArray("\x1b[?41h\x1b[?41$p\x1b[?41s\x1b[?41l\x1b[?41$p\x1b[?41r\x1b[?41$p\x1b[!p\x1b[?41$p\x1b" "c\x1b[?41$p"),
     QByteArray("\x1b[?41;1$y\x1b[?41;2$y\x1b[?41;1$y\x1b[?41;1$y\x1b[?41;1$y")},
    // DECIC and DECDC.
    {"DECIC inserts spaces in the region's rows",
     QByteArray("abcdefgh\x1b[2;1Habcdefgh\x1b[3;1Habcdefgh\x1b[2;3r\x1b[2;2H\x1b[2'}\x1b[r\x1b[1;1;1;1;1;9*y\x1b[1;1;2;1;2;9*y\x1b[1;1;3;1;3;9*y"),
     QByteArray("\x1bP1!~FCDC\x1b\\\x1bP1!~FD04\x1b\\\x1bP1!~FD04\x1b\\")},
    {"DECIC outside the region does nothing",
     QByteArray("abcdefgh\x1b[2;1Habcdefgh\x1b[2;3r\x1b[1;2H\x1b[2'}\x1b[r\x1b[1;1;1;1;1;9*y\x1b[1;1;2;1;2;9*y"),
     QByteArray("\x1bP1!~FCDC\x1b\\\x1bP1!~FCDC\x1b\\")},
    {"DECDC pulls empty columns in at the right margin",
     QByteArray("abcdefgh\x1b[?69h\x1b[3;6s\x1b[1;4H\x1b[2'~\x1b[?69l\x1b[1;1;1;1;1;8*y\x1b[6n"),
     QByteArray("\x1bP1!~FDA5\x1b\\\x1b[1;4R")},
    {"DECDC of more than there is empties to the margin",
     QByteArray("abcdefgh\x1b[?69h\x1b[3;6s\x1b[1;4H\x1b[9'~\x1b[?69l\x1b[1;1;1;1;1;8*y"),
     QByteArray("\x1bP1!~FE0B\x1b\\")},
    {"DECIC of more than there is blanks to the margin",
     QByteArray("abcdefgh\x1b[?69h\x1b[3;6s\x1b[1;4H\x1b[9'}\x1b[?69l\x1b[1;1;1;1;1;8*y"),
     QByteArray("\x1bP1!~FDAB\x1b\\")},
    {"DECIC left of the margins does nothing",
     QByteArray("abcdefgh\x1b[?69h\x1b[3;6s\x1b[1;2H\x1b[2'}\x1b[?69l\x1b[1;1;1;1;1;8*y"),
     QByteArray("\x1bP1!~FCDC\x1b\\")},
    {"DECIC, DECDC and DECBI wait for level 4",
     QByteArray("abcdefgh\x1b[63;1\"p\x1b[1;2H\x1b[2'}\x1b[2'~\x1b" "6\x1b[65;1\"p\x1b[1;1;1;1;1;8*y\x1b[6n"),
     QByteArray("\x1bP1!~FCDC\x1b\\\x1b[1;2R")},
    // ISO protection (SPA, EPA) beside DEC's (DECSCA).
    {"ED spares what SPA protected and blanks before it",
     QByteArray("ab\x1bVc\x1bW\x1b[H\x1b[J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF5D\x1b\\")},
    {"EL spares what SPA protected",
     QByteArray("ab\x1bVc\x1bW\x1b[H\x1b[2K\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF5D\x1b\\")},
    {"ECH spares what SPA protected",
     QByteArray("ab\x1bVc\x1bW\x1b[H\x1b[3X\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF5D\x1b\\")},
    {"DECSED spares what SPA protected",
     QByteArray("ab\x1bVc\x1bW\x1b[H\x1b[?2J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF5D\x1b\\")},
    {"DECSERA erases what SPA protected",
     QByteArray("ab\x1bVc\x1bW\x1b[H\x1b[1;1;1;3${\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FFA0\x1b\\")},
    {"DECERA erases what SPA protected",
     QByteArray("ab\x1bVc\x1bW\x1b[H\x1b[1;1;1;3$z\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FFA0\x1b\\")},
    {"DECSCA after SPA: ED spares nothing",
     QByteArray("\x1bVa\x1bW\x1b[1\"qb\x1b[0\"qc\x1b[H\x1b[J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FFE0\x1b\\")},
    {"DECSCA after SPA: DECSED spares both, the rest's end is empty",
     QByteArray("\x1bVa\x1bW\x1b[1\"qb\x1b[0\"qc\x1b[H\x1b[?J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF3D\x1b\\")},
    {"SPA after DECSCA: ED spares both",
     QByteArray("\x1b[1\"qa\x1b[0\"q\x1bVb\x1bWc\x1b[H\x1b[J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF3D\x1b\\")},
    {"DECSCA alone: ED spares nothing",
     QByteArray("\x1b[1\"qa\x1b[0\"qbc\x1b[H\x1b[J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FFE0\x1b\\")},
    {"DECRQSS reports DECSCA, not SPA",
     QByteArray("\x1bV\x1bP$q\"q\x1b\\\x1bW\x1bP$q\"q\x1b\\\x1b[1\"q\x1bP$q\"q\x1b\\"),
     QByteArray("\x1bP1$r0\"q\x1b\\\x1bP1$r0\"q\x1b\\\x1bP1$r1\"q\x1b\\")},
    {"DCH moves protected characters, ED spares them",
     QByteArray("\x1bVabc\x1bW\x1b[H\x1b[P\x1b[J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF3B\x1b\\")},
    {"an overwritten protected character is no longer protected",
     QByteArray("\x1bVabc\x1bW\x1b[HX\x1b[H\x1b[J\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF1B\x1b\\")},
    {"DECSTR ends SPA",
     QByteArray("\x1bV\x1b[!pa\x1b[H\x1b[J\x1b[1;1;1;1;1;1*y"),
     QByteArray("\x1bP1!~FFE0\x1b\\")},
    {"text after SPA without EPA is protected",
     QByteArray("\x1bVab\x1b[H\x1b[J\x1b[1;1;1;1;1;2*y"),
     QByteArray("\x1bP1!~FF3D\x1b\\")},
    {"ED blanks before a protected character, empties after it",
     QByteArray("ab\x1bVc\x1bWde\x1b[H\x1b[J\x1b[1;1;1;1;1;5*y"),
     QByteArray("\x1bP1!~FF5D\x1b\\")},
    {"DECSCA 0 after SPA makes ED spare nothing",
     QByteArray("\x1bVa\x1bW\x1b[0\"qb\x1b[H\x1b[J\x1b[1;1;1;1;1;2*y"),
     QByteArray("\x1bP1!~FFE0\x1b\\")},
    // ECH.
    {"ECH writes spaces",
     QByteArray("abc\x1b[H\x1b[2X\x1b[1;1;1;1;1;3*y"),
     QByteArray("\x1bP1!~FF5D\x1b\\")},
    {"ECH's spaces take no attributes",
     QByteArray("\x1b[7mabc\x1b[H\x1b[2X\x1b[0m\x1b[1;1;1;1;1;1*y"),
     QByteArray("\x1bP1!~FFE0\x1b\\")},
    // One identity: the levels DECSCL selects and what each answers.
    {"level 5: DA2, DECXCPR with the page, the keyboard, DECSCL",
     QByteArray("\x1b[>c\x1b[?6n\x1b[?26n\x1bP$q\"p\x1b\\"),
     QByteArray("\x1b[>64;379;0c\x1b[?1;1;1R\x1b[?27;1;0;0n\x1bP1$r65;1\"p\x1b\\")},
    {"level 4",
     QByteArray("\x1b[64;1\"p\x1b[?6n\x1b[?26n\x1bP$q\"p\x1b\\\x1b[?69$p\x1b[4$p"),
     QByteArray("\x1b[?1;1;1R\x1b[?27;1;0;0n\x1bP1$r64;1\"p\x1b\\\x1b[?69;2$y\x1b[4;2$y")},
    {"level 3: no left and right margins, no VT420 reports",
     QByteArray("\x1b[63;1\"p\x1b[?6n\x1b[?26n\x1bP$q\"p\x1b\\\x1b[?69$p\x1b[4$p\x1b[?62n\x1b[1;1;1;1;1;1*y"),
     QByteArray("\x1b[?1;1;1R\x1b[?27;1;0n\x1bP1$r63;1\"p\x1b\\\x1b[?69;0$y\x1b[4;2$y")},
    {"level 2: no ANSI DECRQM, no page",
     QByteArray("\x1b[62;1\"p\x1b[?6n\x1b[?26n\x1bP$q\"p\x1b\\\x1b[4$p\x1b[?7$p\x1b[?55n"),
     QByteArray("\x1b[?1;1R\x1b[?27;1n\x1bP1$r62;1\"p\x1b\\\x1b[?7;1$y")},
    {"level 1",
     QByteArray("\x1b[61;1\"p\x1b[6n\x1b[?6n\x1b[?26n\x1b[?1$p\x1b[>c\x1bP$q\"p\x1b\\"),
     QByteArray("\x1b[1;1R\x1b[?1;1R\x1b[?1;2$y\x1b[>64;379;0c")},
    {"DECSCL without 7-bit controls selects 8-bit ones, level 1 keeps them",
     QByteArray("\x1b[62\"p\x1b[6n\x1bP$q\"p\x1b\\\x1b[62;2\"p\x1b[6n\x1b[61\"p\x1b[6n\x1b[63;1\"p"),
     QByteArray("\x9b" "1;1R\x90" "1$r62;0\"p\x9c\x9b" "1;1R\x9b" "1;1R")},
    {"levels beyond 61-65 are ignored",
     QByteArray("\x1b[66;1\"p\x1bP$q\"p\x1b\\\x1b[60;1\"p\x1bP$q\"p\x1b\\"),
     QByteArray("\x1bP1$r65;1\"p\x1b\\\x1bP1$r65;1\"p\x1b\\")},
    {"RIS keeps the level",
     QByteArray("\x1b[63;1\"p\x1b" "c\x1bP$q\"p\x1b\\\x1b[65;1\"p"),
     QByteArray("\x1bP1$r63;1\"p\x1b\\")},
    {"level 3 ignores DECSLRM, CSI s saves the cursor",
     QByteArray("\x1b[63;1\"p\x1b[?69h\x1b[5;6s\x1b[1;5Habc\x1b[6n\x1bP$qs\x1b\\\x1b[s\x1b[1;1H\x1b[u\x1b[6n\x1b[65;1\"p"),
     QByteArray("\x1b[1;8R\x1bP0$r\x1b\\\x1b[1;8R")},
    {"DECSCL resets softly and keeps the screen",
     QByteArray("x\x1b[5;6H\x1b" "7\x1b[4h\x1b[61\"p\x1b[65;1\"p\x1b[1;1;1;1;1;1*y\x1b" "8\x1b[6n\x1b[4$p"),
     QByteArray("\x1bP1!~FF88\x1b\\\x1b[1;1R\x1b[4;2$y")},
    {"DECSTR and DECSCL give the palette back, not the special colours",
     QByteArray("\x1b]4;1;#123456\x1b\\\x1b]5;1;#123456\x1b\\\x1b[!p\x1b]4;1;?\x1b\\\x1b]5;1;?\x1b\\\x1b]4;2;#123456\x1b\\\x1b[64;1\"p\x1b]4;2;?\x1b\\\x1b[65;1\"p"),
     QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]5;1;rgb:1212/3434/5656\x1b\\\x1b]4;2;rgb:0000/cdcd/0000\x1b\\")},
    {"DECSNLS is reported as the rows there are, at any level",
     QByteArray("\x1bP$q*|\x1b\\\x1b[62;1\"p\x1bP$q*|\x1b\\\x1b[65;1\"p"),
     QByteArray("\x1bP1$r25*|\x1b\\\x1bP1$r25*|\x1b\\")},
    // Colour specifications as xterm reads them through X.
    {"rgbi: through X's screen",
     QByteArray("\x1b]4;1;rgbi:1/0.5/0\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;rgbi:0.2/0.4/0.6\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;rgbi:1e-1/.5/5e-1\x1b\\\x1b]4;1;?\x1b\\"),
     QByteArray("\x1b]4;1;rgb:ffff/bbbb/0000\x1b\\\x1b]4;1;rgb:8787/aaaa/caca\x1b\\\x1b]4;1;rgb:6767/bbbb/bbbb\x1b\\")},
    {"CIEXYZ, white and out of gamut",
     QByteArray("\x1b]4;0;CIEXYZ:1/1/1\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;CIEXYZ:0.5/0.5/0.5\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;ciexyz:0.2/0.1/0.1\x1b\\\x1b]4;0;?\x1b\\"),
     QByteArray("\x1b]4;0;rgb:ffff/ffff/ffff\x1b\\\x1b]4;0;rgb:dddd/b5b5/a0a0\x1b\\\x1b]4;0;rgb:b8b8/1313/5a5a\x1b\\")},
    {"CIEuvY",
     QByteArray("\x1b]4;0;CIEuvY:1/1/1\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;CIEuvY:0.5/0.5/0.5\x1b\\\x1b]4;0;?\x1b\\"),
     QByteArray("\x1b]4;0;rgb:ffff/ffff/ffff\x1b\\\x1b]4;0;rgb:ffff/a3a3/aeae\x1b\\")},
    {"CIExyY",
     QByteArray("\x1b]4;0;CIExyY:1/1/1\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;CIExyY:0.5/0.5/0.5\x1b\\\x1b]4;0;?\x1b\\"),
     QByteArray("\x1b]4;0;rgb:ffff/ffff/ffff\x1b\\\x1b]4;0;rgb:f7f7/b3b3/0e0e\x1b\\")},
    {"CIELab, below and above lightness 8",
     QByteArray("\x1b]4;0;CIELab:1/1/1\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;CIELab:0.5/0.5/0.5\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;CIELab:50/0.05/0.05\x1b\\\x1b]4;0;?\x1b\\"),
     QByteArray("\x1b]4;0;rgb:6c6c/6767/6767\x1b\\\x1b]4;0;rgb:5252/4f4f/4f4f\x1b\\\x1b]4;0;rgb:9090/7a7a/7777\x1b\\")},
    {"CIELuv",
     QByteArray("\x1b]4;0;CIELuv:1/1/1\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;CIELuv:0.5/0.5/0.5\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;CIELuv:50/0/0\x1b\\\x1b]4;0;?\x1b\\"),
     QByteArray("\x1b]4;0;rgb:1616/1414/0e0e\x1b\\\x1b]4;0;rgb:0e0e/1313/0e0e\x1b\\\x1b]4;0;rgb:8383/7d7d/7e7e\x1b\\")},
    {"TekHVC",
     QByteArray("\x1b]4;0;TekHVC:1/1/1\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;TekHVC:0.5/0.5/0.5\x1b\\\x1b]4;0;?\x1b\\\x1b]4;0;TekHVC:90/50/10\x1b\\\x1b]4;0;?\x1b\\"),
     QByteArray("\x1b]4;0;rgb:1a1a/1313/0f0f\x1b\\\x1b]4;0;rgb:1111/1313/0e0e\x1b\\\x1b]4;0;rgb:8181/8080/6e6e\x1b\\")},
    {"a Y above 1 is refused",
     QByteArray("\x1b]4;1;CIEXYZ:1/1.05/1.47\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;CIELab:101/0/0\x1b\\\x1b]4;1;?\x1b\\"),
     QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\")},
    {"X colour names without regard to case",
     QByteArray("\x1b]4;1;red\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;DarkSlateGray\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;dark slate gray\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;GRAY50\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;RebeccaPurple\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;web gray\x1b\\\x1b]4;1;?\x1b\\"),
     QByteArray("\x1b]4;1;rgb:ffff/0000/0000\x1b\\\x1b]4;1;rgb:2f2f/4f4f/4f4f\x1b\\\x1b]4;1;rgb:2f2f/4f4f/4f4f\x1b\\\x1b]4;1;rgb:7f7f/7f7f/7f7f\x1b\\\x1b]4;1;rgb:6666/3333/9999\x1b\\\x1b]4;1;rgb:8080/8080/8080\x1b\\")},
    {"names X does not know leave the colour",
     QByteArray("\x1b]4;1;nosuchcolor\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1; red\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;dark  slate gray\x1b\\\x1b]4;1;?\x1b\\\x1b]4;1;DebianRed\x1b\\\x1b]4;1;?\x1b\\"),
     QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\")},
    {"names for the dynamic colours",
     QByteArray("\x1b]10;red\x1b\\\x1b]10;?\x1b\\\x1b]11;navy\x07\x1b]11;?\x07"),
     QByteArray("\x1b]10;rgb:ffff/0000/0000\x1b\\\x1b]11;rgb:0000/0000/8080\x07")},
    {"special colours by OSC 5 and OSC 4 from 256",
     QByteArray("\x1b]5;0;?\x1b\\\x1b]5;4;?\x1b\\\x1b]5;5;?\x1b\\\x1b]4;256;?\x1b\\\x1b]4;260;?\x1b\\\x1b]4;261;?\x1b\\"),
     QByteArray("\x1b]5;0;rgb:0000/0000/0000\x1b\\\x1b]5;4;rgb:0000/0000/0000\x1b\\\x1b]4;256;rgb:0000/0000/0000\x1b\\\x1b]4;260;rgb:0000/0000/0000\x1b\\")},
    {"special colours set",
     QByteArray("\x1b]5;0;#102030;1;#405060\x1b\\\x1b]4;256;?;257;?\x1b\\\x1b]5;0;?;1;?\x07"),
     QByteArray("\x1b]4;256;rgb:1010/2020/3030\x1b\\\x1b]4;257;rgb:4040/5050/6060\x1b\\\x1b]5;0;rgb:1010/2020/3030\x07\x1b]5;1;rgb:4040/5050/6060\x07")},
    {"the pointer's and the highlight's colours",
     QByteArray("\x1b]13;?\x1b\\\x1b]14;?\x1b\\\x1b]17;?\x1b\\\x1b]19;?\x1b\\\x1b]13;#123456\x1b\\\x1b]13;?\x1b\\"),
     QByteArray("\x1b]13;rgb:0000/0000/0000\x1b\\\x1b]14;rgb:ffff/ffff/ffff\x1b\\\x1b]17;rgb:0000/0000/0000\x1b\\\x1b]19;rgb:ffff/ffff/ffff\x1b\\\x1b]13;rgb:1212/3434/5656\x1b\\")},
    {"RIS resets the palette, not the dynamic or special colours",
     QByteArray("\x1b]4;1;#102030\x07\x1b]10;#102030\x07\x1b]5;0;#102030\x07\x1b" "c\x1b]4;1;?\x07\x1b]10;?\x07\x1b]5;0;?\x07\x1b]10;#000\x07"),
     QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07\x1b]10;rgb:1010/2020/3030\x07\x1b]5;0;rgb:1010/2020/3030\x07")},
    // 132 columns: DECCOLM, allowed by mode 40, and DECNCSM (mode 95).
    {"DECCOLM without mode 40 does nothing",
     QByteArray("abc\x1b[5;10r\x1b[3;3H\x1b[?3h\x1b[18t\x1b[6n\x1b[?3$p\x1b[1;1;1;1;1;3*y\x1bP$qr\x1b\\"),
     QByteArray("\x1b[8;25;80t\x1b[3;3R\x1b[?3;2$y\x1bP1!~FEDA\x1b\\\x1bP1$r5;10r\x1b\\")},
    {"DECCOLM gives 132 columns, clears, homes and resets the margins",
     QByteArray("abc\x1b[?40h\x1b[5;10r\x1b[?69h\x1b[3;20s\x1b[3;3H\x1b[?3h\x1b[18t\x1b[6n\x1b[?3$p\x1b[1;1;1;1;1;3*y\x1bP$qr\x1b\\\x1bP$qs\x1b\\\x1b[1;200Hx\x1b[6n"),
     QByteArray("\x1b[8;25;132t\x1b[1;1R\x1b[?3;1$y\x1bP1!~FFE0\x1b\\\x1bP1$r1;25r\x1b\\\x1bP1$r1;132s\x1b\\\x1b[1;132R")},
    {"DECCOLM reset gives 80 columns",
     QByteArray("\x1b[?40h\x1b[?3h\x1b[1;1Hab\x1b[?3l\x1b[18t\x1b[?3$p\x1b[6n\x1b[1;1;1;1;1;2*y\x1b[1;200H\x1b[6n"),
     QByteArray("\x1b[8;25;80t\x1b[?3;2$y\x1b[1;1R\x1bP1!~FFE0\x1b\\\x1b[1;80R")},
    {"DECCOLM in origin mode homes to the screen's corner",
     QByteArray("\x1b[?40h\x1b[5;10r\x1b[?6h\x1b[?3h\x1b[?6l\x1b[6n"),
     QByteArray("\x1b[1;1R")},
    {"DECNCSM keeps the screen, homes and resets the margins",
     QByteArray("\x1b[?40h\x1b[?95h\x1b[3;3Hxyz\x1b[5;10r\x1b[?3h\x1b[6n\x1b[1;1;3;3;3;5*y\x1bP$qr\x1b\\\x1b[?3l\x1b[1;1;3;3;3;5*y\x1b[?95$p"),
     QByteArray("\x1b[1;1R\x1bP1!~FE95\x1b\\\x1bP1$r1;25r\x1b\\\x1bP1!~FE95\x1b\\\x1b[?95;1$y")},
    {"DECNCSM: going to 80 columns cuts what is beyond",
     QByteArray("\x1b[?40h\x1b[?3h\x1b[?95h\x1b[1;79Hwxyz\x1b[?3l\x1b[?3h\x1b[1;1;1;1;1;132*y"),
     QByteArray("\x1bP1!~FEF1\x1b\\")},
    {"RIS goes back to 80 columns, keeps mode 40, resets mode 95",
     QByteArray("\x1b[?40h\x1b[?95h\x1b[?3h\x1b" "c\x1b[18t\x1b[?3$p\x1b[?40$p\x1b[?95$p"),
     QByteArray("\x1b[8;25;80t\x1b[?3;2$y\x1b[?40;1$y\x1b[?95;2$y")},
    {"DECSTR keeps 132 columns and modes 40 and 95",
     QByteArray("\x1b[?40h\x1b[?95h\x1b[?3h\x1b[!p\x1b[18t\x1b[?3$p\x1b[?40$p\x1b[?95$p"),
     QByteArray("\x1b[8;25;132t\x1b[?3;1$y\x1b[?40;1$y\x1b[?95;1$y")},
    {"mode 40 reset keeps the width chosen",
     QByteArray("\x1b[?40h\x1b[?3h\x1b[?40l\x1b[?3l\x1b[18t\x1b[?3$p"),
     QByteArray("\x1b[8;25;132t\x1b[?3;1$y")},
    {"tab stops every 8 in new columns, cleared ones stay cleared",
     QByteArray("\x1b[?40h\x1b[?3h\x1b[1;81H\x1b[2I\x1b[6n\x1b[3g\x1b[?3l\x1b[?3h\x1b[1;1H\x1b[I\x1b[6n"),
     QByteArray("\x1b[1;97R\x1b[1;132R")},
    {"DECCOLM already at 132 still clears and homes",
     QByteArray("\x1b[?40h\x1b[?3h\x1b[5;5Hab\x1b[?3h\x1b[6n\x1b[1;1;5;5;5;6*y"),
     QByteArray("\x1b[1;1R\x1bP1!~FFE0\x1b\\")},
    {"XTSAVE and XTRESTORE of DECCOLM",
     QByteArray("\x1b[?40h\x1b[?3s\x1b[?3h\x1b[?3r\x1b[18t\x1b[?3$p"),
     QByteArray("\x1b[8;25;80t\x1b[?3;2$y")},
    {"alternate screen: both screens change width",
     QByteArray("\x1b[?40h\x1b[?1049h\x1b[?3h\x1b[1;120Hq\x1b[?1049l\x1b[18t\x1b[1;120Hr\x1b[6n\x1b[1;1;1;120;1;120*y"),
     QByteArray("\x1b[8;25;132t\x1b[1;121R\x1bP1!~FF8E\x1b\\")},
    {"DECNCSM is a level 5 mode: not known below, kept through",
     QByteArray("\x1b[?95h\x1b[?95$p\x1b[64;1\"p\x1b[?95$p\x1b[?95l\x1b[65;1\"p\x1b[?95$p"),
     QByteArray("\x1b[?95;1$y\x1b[?95;0$y\x1b[?95;1$y")},
    {"below level 5 DECNCSM cannot be set and DECCOLM clears",
     QByteArray("\x1b[64;1\"p\x1b[?40h\x1b[?95h\x1b[H1\x1b[?3h\x1b[1;1;1;1;1;1*y\x1b[65;1\"p"),
     QByteArray("\x1bP1!~FFE0\x1b\\")},
    {"DECNCSM set at level 5 still keeps the screen at level 4",
     QByteArray("\x1b[?95h\x1b[64;1\"p\x1b[?40h\x1b[H1\x1b[?3h\x1b[1;1;1;1;1;1*y\x1b[65;1\"p"),
     QByteArray("\x1bP1!~FFCF\x1b\\")},
    // Blinking text.
    {"SGR 6 blinks as SGR 5",
     QByteArray("\x1b[6mA\x1b[0m\x1b[1;1;1;1;1;1*y\x1b[5mA\x1b[0m\x1b[1;1;1;2;1;2*y\x1b[1;1H\x1b[6m\x1bP$qm\x1b\\"),
     QByteArray("\x1bP1!~FF7F\x1b\\\x1bP1!~FF7F\x1b\\\x1bP1$r0;5m\x1b\\")},
};

// Where the model answers on purpose otherwise than xterm 379, or xterm
// has no answer.
const Row kOwnRows[] = {
    // DA1 lists what the terminal has: no printer, no national sets, no
    // DEC technical set, no locator; xterm claims them all.
    {"DA1 tells the features there are", QByteArray("\x1b[c\x1bZ"), QByteArray("\x1b[?65;6;21;22;28c\x1b[?65;6;21;22;28c")},
    // xterm 379 leaves special colours as they are after OSC 105.
    {"OSC 105 resets special colours, one or all",
     QByteArray("\x1b]5;0;#102030;1;#405060\x07\x1b]105;0\x07\x1b]5;0;?;1;?\x07\x1b]105\x07\x1b]5;1;?\x07"),
     QByteArray("\x1b]5;0;rgb:0000/0000/0000\x07\x1b]5;1;rgb:4040/5050/6060\x07\x1b]5;1;rgb:0000/0000/0000\x07")},
    {"OSC 113 to 119 reset the dynamic colours",
     QByteArray("\x1b]13;#102030;#405060\x07\x1b]113\x07\x1b]13;?;?\x07"),
     QByteArray("\x1b]13;rgb:0000/0000/0000\x07\x1b]14;rgb:4040/5050/6060\x07")},
    // Intensities beyond 0 and 1 are refused (xterm takes 1.5 for 0x36).
    {"rgbi: beyond 0 and 1 leaves the colour",
     QByteArray("\x1b]4;1;rgbi:1.5/0/0\x07\x1b]4;1;rgbi:-0.5/0/0\x07\x1b]4;1;rgbi:a/0/0\x07\x1b]4;1;?\x07"),
     QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07")},
    {"CIE forms that name no colour are refused",
     QByteArray("\x1b]4;1;CIExyY:0.3/0/0.5\x07\x1b]4;1;CIEXYZ:1/2\x07\x1b]4;1;TekHVC:0/-5/0\x07\x1b]4;1;?\x07"),
     QByteArray("\x1b]4;1;rgb:cdcd/0000/0000\x07")},
    // The locator is answered alike at every level from 3 (xterm: 53 at 3).
    {"no locator at level 3", QByteArray("\x1b[63;1\"p\x1b[?55n"), QByteArray("\x1b[?50n")},
};

// Screens as xterm 379 left them, each after its stream was fed to a fresh
// xterm of that size and, where given, its window resized.
struct ScreenRow {
    // Used as the data tag; the literal outlives the temporary list it is returned in.
    const char* name;
    // QSize takes the width first while TerminalCore takes the rows first, so screens() has to
    // swap the two.
    QSize size; ///< columns × rows
    // Converted from a C string where a plain literal is given, so a zero byte would end it early.
    QByteArray input;
    // An omitted size, written {} in the table, is QSize's default of -1 by -1, for which
    // isEmpty() is true. The resize comes once, after the whole input has been fed.
    QSize resize; ///< none when empty
    // The text xtermScreen() is expected to give. Saved lines come under "scrollback:" and the
    // grid's rows under "screen:", with a bar before each line's text and trailing blanks left
    // off. A line starting with a space gives the background colour by column, 4 for blue, and is
    // absent where the row has the default one. The cursor is row then column, counted from 1.
    QString expected;
};

QString repeated(const char* text, int times)
{
    return QString::fromUtf8(text).repeated(times);
}

// Expected rows for the blue stream below. The first entry is a full grid of four rows at 18
// columns. The second has just three rows at 20 columns, which suits the grid shortened to three
// rows; the case that widens to 24 columns appends the fourth row itself. The count of 4s must
// equal the columns that are blue, so both entries change if the stream or the widths do.
const QString kBlueRows[] = {
    QStringLiteral("|abc\n 444444444444444444\n|def\n 444444444444444444\n|\n 444444444444444444\n|\n 444444444444444444\n"),
    QStringLiteral("|abc\n 44444444444444444444\n|def\n 44444444444444444444\n|\n 44444444444444444444\n"),
};

// Builds the cases at run time because several share a stream or join repeated text. The expected
// strings are tied to the grid's size by arithmetic, so changing a size, a repeat count or a
// resize means working out the text, the saved lines and the cursor again.
QList<ScreenRow> screenRows()
{
    // The pen turns blue before the erase, so ED fills the grid with blue blanks, and the final
    // SGR 0 keeps later blanks in the default colour. The cursor is left after "def" on row 2,
    // column 4, which is where the cases expect it after their resize.
    const QByteArray blue("\x1b[44m\x1b[2J\x1b[Habc\r\ndef\x1b[0m");
    // One letter and 45 wide characters take 1 + 2×45 = 91 columns, which fit the 98-column grid
    // on one row. Cut to 80 columns, the letter and 39 characters fill columns 1 to 79, and the
    // 40th would need columns 80 and 81, so 39 are expected. With two rows, the first line feed
    // moves down and the next two scroll, which saves the long line and one empty line.
    const QByteArray wideLine = "a" + QByteArray("\xe4\xb8\xad").repeated(45) + "\r\n\n\n";
    // The REP case counts like this: one wide character and 30 repeats make 31, and four fit in
    // nine columns. Seven full rows take 28 and three are left for an eighth row; five rows stay
    // on the screen, three are saved, and the cursor stands at column 2×3+1 = 7. In the first 1049
    // case the second reset comes on the normal screen and still goes back to row 2, column 5, so
    // X lands there and not on row 4.
    return {
        // The alternate screen as programs leave it.
        {"1049 reset on the normal screen restores the saved cursor", {20, 5},
         "\x1b[2;5H\x1b[?1049h\x1b[?1049l\x1b[4;1H\x1b[?1049lX", {},
         QStringLiteral("scrollback:\nscreen:\n|\n|    X\n|\n|\n|\ncursor 2 6")},
        {"1049 set on the alternate screen saves the cursor there", {20, 5},
         "ab\x1b[2;5H\x1b[?1049hXY\x1b[3;3H\x1b[?1049hZ\x1b[?1049lQ", {},
         QStringLiteral("scrollback:\nscreen:\n|ab\n|    Q\n|\n|\n|\ncursor 2 6")},
        {"1049 set on the alternate screen clears it again", {20, 5}, "ab\x1b[?1049hXY\x1b[?1049hZ", {},
         QStringLiteral("scrollback:\nscreen:\n|    Z\n|\n|\n|\n|\ncursor 1 6")},
        {"1049 clears the alternate screen in the pen's colours", {10, 3}, "\x1b[44m\x1b[?1049hZ", {},
         QStringLiteral("scrollback:\nscreen:\n|Z\n 4444444444\n|\n 4444444444\n|\n 4444444444\ncursor 1 2")},
        // Coloured blanks after the text at another size.
        {"narrower: coloured blanks after the text are cut, not wrapped", {20, 4}, blue, {18, 4},
         QStringLiteral("scrollback:\nscreen:\n") + kBlueRows[0] + QStringLiteral("cursor 2 4")},
        {"shorter: blank coloured rows below the text go first", {20, 4}, blue, {20, 3},
         QStringLiteral("scrollback:\nscreen:\n") + kBlueRows[1] + QStringLiteral("cursor 2 4")},
        {"narrower below saved lines: the rows stay where they were", {20, 4}, "1\r\n2\r\n3\r\n4\r\n5" + blue, {18, 4},
         QStringLiteral("scrollback:\n|1\nscreen:\n") + kBlueRows[0] + QStringLiteral("cursor 2 4")},
        {"wider: the new columns have the default colour", {20, 4}, blue, {24, 4},
         QStringLiteral("scrollback:\nscreen:\n") + kBlueRows[1]
             + QStringLiteral("|\n 44444444444444444444\ncursor 2 4")},
        // Saved lines kept from a wider grid: xterm shows the left half of
        // the wide character cut at the 80th column, the model a blank.
        {"DECCOLM to 80 columns: a saved line's wide character cut at the edge", {98, 2},
         wideLine + "\x1b[?40h\x1b[?3l", {},
         QStringLiteral("scrollback:\n|a") + repeated("\u4e2d", 39) + QStringLiteral("\n|\nscreen:\n|\n|\ncursor 1 1")},
        {"RIS from 132 columns: a saved line's wide character cut at the edge", {80, 2},
         "\x1b[?40h\x1b[?3ha" + QByteArray("\xe4\xb8\xad").repeated(65) + "\r\n\n\n\x1b" "c", {},
         QStringLiteral("scrollback:\n|a") + repeated("\u4e2d", 39) + QStringLiteral("\n|\nscreen:\n|\n|\ncursor 1 1")},
        // REP of more than the screen holds.
        {"REP beyond a screen keeps every row that scrolled off", {9, 5}, "\xe4\xb8\xad\x1b[30b", {},
         QStringLiteral("scrollback:\n") + repeated("|\u4e2d\u4e2d\u4e2d\u4e2d\n", 3) + QStringLiteral("screen:\n")
             + repeated("|\u4e2d\u4e2d\u4e2d\u4e2d\n", 4) + QStringLiteral("|\u4e2d\u4e2d\u4e2d\ncursor 5 7")},
    };
}

} // namespace

// QtTest runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name then runs once for each of its rows; the three without a table run
// once. Nothing is shared between runs: every test builds its own TerminalCore, so a case can be
// run alone or moved. The answers, the screen text and the events are checked by different slots,
// since a reply can be right while the saved lines or the order of events are not.
class TerminalXtermParityTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void linesStaySingleWidth_data();
    void linesStaySingleWidth();
    void columnModeHoldsThroughResizes();
    void columnModeTellsItsSizeBeforeAnswering();
    void wideCharacterCutAtAWiderEdgeStaysWhole();
    void screens_data();
    void screens();
    void recordedPrograms_data();
    void recordedPrograms();
};

// Puts both tables into one run, so xterm's answers and the model's own choices go through the
// same comparison and differ just in where the expected bytes come from.
void TerminalXtermParityTest::answers_data()
{
    // The type and name given here have to match what is streamed into the rows and what QFETCH
    // asks for; QtTest checks this when the test runs, not when it is compiled.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    for (const Row& row : kXtermRows)
        QTest::newRow(row.name) << row.input << row.answer;
    // Many of these end in a query that shows a refusal: three malformed rgbi: colours are set,
    // and the reply still gives colour 1 as cdcd/0000/0000, the value it had at the start.
    for (const Row& row : kOwnRows)
        QTest::newRow(row.name) << row.input << row.answer;
}

// The core goes through xtermLike() before it is fed, which the screen tests below do without. The
// comparison is byte for byte over the joined replies, so an extra, missing or reordered reply
// fails as much as a wrong one.
void TerminalXtermParityTest::answers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    // The second pass cuts the input between any two bytes, so the parser has to carry a half-read
    // sequence from one feed to the next: ESC [ 6 n arrives as four pieces. QCOMPARE returns on a
    // mismatch, so a case that fails whole is not tried split.
    for (const bool split : {false, true}) {
        // Built inside the loop, because modes, colours and the level left by the first pass would
        // change the second pass's replies.
        TerminalCore core(25, 80);
        QCOMPARE(answersTo(xtermLike(core), bytes, split), expected);
    }
}

// DECDHL and DECDWL (ESC # 3, 4, 6) and DECSWL (ESC # 5): the model keeps
// every line single width and height, its text and its columns as written,
// so selection, search and the screen reader see the text as it is, and the
// cursor reports count the same columns.
void TerminalXtermParityTest::linesStaySingleWidth_data()
{
    // Text and cursor report are separate columns since either could be right alone: doubled
    // columns would shift the report and leave the text unchanged.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // Five letters from column 1 leave the cursor at column 6.
    QTest::newRow("double width: the text and the columns stay")
        << QByteArray("\x1b#6Hello\x1b[6n") << QStringLiteral("Hello") << QByteArray("\x1b[1;6R");
    // Each half has its own text here, so the rows must stay two separate lines. "Bottom" has six
    // letters, which gives column 7 on row 2.
    QTest::newRow("double height, both halves")
        << QByteArray("\x1b#3Top\r\n\x1b#4Bottom\x1b[6n") << QStringLiteral("Top\nBottom") << QByteArray("\x1b[2;7R");
    // 45 letters in 40 columns fill one row and put five on the next, so the cursor reports row 2,
    // column 6. A line counted at double width would have wrapped after 20.
    QTest::newRow("a double-width line still wraps at the screen's width")
        << QByteArray("\x1b#6") + QByteArray(45, 'x') + QByteArray("\x1b[6n")
        << QString(40, QLatin1Char('x')) + QLatin1Char('\n') + QString(5, QLatin1Char('x')) << QByteArray("\x1b[2;6R");
    // ESC # 5 comes in the middle of the text and must neither move the cursor nor touch what is
    // written: "cd" goes on at column 3 and the report says column 5.
    QTest::newRow("single width again")
        << QByteArray("ab\x1b#5cd\x1b[6n") << QStringLiteral("abcd") << QByteArray("\x1b[1;5R");
}

// Checks the cursor report first, then reads the screen back as plain text through lineText(), the
// same lines addressed by their absolute number.
void TerminalXtermParityTest::linesStaySingleWidth()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    // Four rows of 40 columns; the width is what the wrapping case counts on.
    TerminalCore core(4, 40);
    QCOMPARE(answersTo(core, bytes, false), expected);
    QStringList rows;
    // Line numbers run on through the saved lines, so the loop starts at screenTop() to leave
    // those out; endLine() is one past the last line.
    for (std::int64_t line = core.screenTop(); line < core.endLine(); ++line)
        rows << core.lineText(line);
    // Drops the unused rows at the bottom, three of the four when the text is a single line. An
    // empty row between two lines of text stays and would show in the comparison.
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    QCOMPARE(rows.join(QLatin1Char('\n')), text);
}

// The pane's own size never changes the 132 columns a program chose; 80
// columns it went back to hold until the user changes the pane's width.
void TerminalXtermParityTest::columnModeHoldsThroughResizes()
{
    // Walks one core through the states of its width: following the pane, held at 132, held at 80,
    // following again, and held at 80 by a reset. The steps build on each other, so neither their
    // order nor the running count of events can be changed alone.
    TerminalCore core(25, 80);
    // Counts the width changes the core announces. It is never set back, so each check below
    // expects the total so far.
    int changes = 0;
    core.setEventSink([&changes](const TerminalEvent& event) {
        changes += std::holds_alternative<TerminalEvents::ColumnsChanged>(event) ? 1 : 0;
    });
    // Rows come first. No program has chosen a width yet, so the grid takes the pane's 100
    // columns, and this gives the next step a width that is neither 80 nor 132.
    core.resize(25, 100);
    // Without mode 40 the request for 132 columns is ignored: the width stays, no event is sent
    // and no width is held.
    core.feed("\x1b[?3h");
    QCOMPARE(core.columns(), 100);
    QCOMPARE(changes, 0);
    QVERIFY(!core.fixedColumns());

    // Mode 40 has to come first in the stream, as it is what allows the switch. It stays set for
    // the rest of the test.
    core.feed("\x1b[?40h\x1b[?3h");
    QCOMPARE(changes, 1);
    QCOMPARE(core.fixedColumns(), std::optional(132));
    // The height follows the pane and the width does not: 30 rows are taken, 60 columns are not.
    core.resize(30, 60);
    QCOMPARE(core.rows(), 30);
    QCOMPARE(core.columns(), 132);
    core.releaseColumns(); // 132 columns stay while the mode is set
    // The release alone would prove nothing, since the width is looked at again when a size
    // arrives; this resize shows that 132 is still held.
    core.resize(30, 60);
    QCOMPARE(core.columns(), 132);

    // Going back to 80 is a change of width too, hence the second event, and the 80 columns are
    // then held against the pane's 100.
    core.feed("\x1b[?3l");
    QCOMPARE(changes, 2);
    core.resize(20, 100);
    QCOMPARE(core.rows(), 20);
    QCOMPARE(core.columns(), 80);
    // Stands for the user changing the pane's width. With the 132-column mode off, it lifts the
    // hold, and the same 20 by 100 refused just before is now taken.
    core.releaseColumns();
    core.resize(20, 100);
    QCOMPARE(core.columns(), 100);
    QVERIFY(!core.fixedColumns());

    // A full reset leaves 132 columns for 80, held as after DECCOLM.
    core.feed("\x1b[?3h\x1b" "c");
    // Two more events: the third for the switch to 132 columns, which mode 40 still allows, and
    // the fourth for the reset that goes back to 80.
    QCOMPARE(changes, 4);
    QCOMPARE(core.columns(), 80);
    QCOMPARE(core.fixedColumns(), std::optional(80));
    // The cursor's line is absolute, so screenTop() is taken off to get the row on the screen.
    // Both are counted from 0 here, unlike in the cursor reports.
    const TerminalPoint cursor = core.cursor();
    QCOMPARE(cursor.line - core.screenTop(), 0);
    QCOMPARE(cursor.column, 0);
}

// The size comes with the change of width, before anything parsed after
// it: the owner gives it to the program's terminal at once, so a program
// that asks where the cursor is and reads its terminal's size after a
// DECCOLM finds both at the new width (xterm answers 1;132).
void TerminalXtermParityTest::columnModeTellsItsSizeBeforeAnswering()
{
    // Both callbacks write to one list, so the list records the order between size changes and
    // answers, which two separate lists would lose.
    TerminalCore core(25, 80);
    QStringList told;
    // Other kinds of event are passed over, so a new kind would not disturb the expected list.
    core.setEventSink([&told](const TerminalEvent& event) {
        if (const auto* size = std::get_if<TerminalEvents::ColumnsChanged>(&event))
            told << QStringLiteral("size %1x%2").arg(size->rows).arg(size->columns);
    });
    // One entry per call, so the comparison also expects each reply to come in a single piece.
    core.setSink([&told](const char* bytes, std::size_t length) {
        // Leaves out the leading ESC to keep the entries readable, and so relies on a reply having
        // at least one byte.
        told << QStringLiteral("answer ") + QString::fromLatin1(bytes + 1, static_cast<qsizetype>(length) - 1);
    });
    // Everything goes in with one feed, so a size told after the feed returned would come behind
    // both answers and fail. Column 999 is beyond either width and stops at the last column, which
    // makes the reported column the width itself: 132, then 80.
    core.feed("\x1b[?40h\x1b[?3h\x1b[1;999H\x1b[6n\x1b[?3l\x1b[1;999H\x1b[6n");
    QCOMPARE(told, QStringList({QStringLiteral("size 25x132"), QStringLiteral("answer [1;132R"),
                                QStringLiteral("size 25x80"), QStringLiteral("answer [1;80R")}));
}

// Supplies main() with a QCoreApplication, so the test runs without a display. It needs just the
// class declaration above, and may therefore stand before the last methods are defined.
QTEST_GUILESS_MAIN(TerminalXtermParityTest)
// A fuzzer's find: 132 columns, the alternate screen and back, a wide
// character at the wide grid's edge, a reset to 80 columns and a pane resized
// around it. The line brought back from the scroll-back had lost the
// character's right half; the character stays, shown in one column.
void TerminalXtermParityTest::wideCharacterCutAtAWiderEdgeStaysWhole()
{
    // The sizes, the split into feeds and the resizes between them belong to the sequence that was
    // found, so changing one may no longer lead to the same state.
    TerminalCore core(6, 20, 50);
    // The length is given because some of these literals contain zero bytes, at which a plain C
    // string would end. It has to be counted again whenever a literal changes: too small drops
    // bytes, too large reads past the array.
    core.feed(std::string_view("\x3f\x36\x39\x68\x1b\x5b\x35\x3b\x31\x07\x00\x6d\x6e\x73\x20\x00\x0a\x1b\x5b\x3f\x34\x30\x68\x1b\x5b\x3f\x33\x68", 28));
    core.feed(std::string_view("\x1b\x5b\x31\x3b\x31\x33\x30\x48\x1b\x5b\x3f\x31\x30\x34\x39\x68\x1b\x5b\x3f\x33\x6c", 21));
    core.feed(std::string_view("\x1b\x5d\x34\x3b\x31\x3b\x43\x49\x45\x78\x79\x59\x3a\x07\x1b\x5d\x34\x3b\x31\x3b\x3f\x07", 22));
    core.feed(std::string_view("\x30\x68\x1b\x5b\x3f\x33\x68\x1b\x5b\x49\x1b\x5b\x3f\x39\x15\x00\x00\x00\x00\xff\xff\xff\x03\x19\x1b\x5b\x3f\x31\x30\x34\x39\x6c\xe4\xb8\x80\xe4\x63\x1b\x5b\x36\x48\x1f\x00\x00\x00\x00\x00\x00\x00\x33\x39\x68\x00", 53));
    // Comes between two feeds on purpose: the lines are refitted while the stream is half done,
    // and the remaining bytes act on the result.
    core.resize(4, 20);
    core.feed(std::string_view("\x00\x00\x00\x00\x00\x00\x00\x33\x05\x1b\x63\x1b\x5b\x21\x70\x00\x09\x1b\x5b\x3f\x33\x24\x70\x1b\x5b\x36\x48\x63\x6c\x61\x73\x73", 32));
    // Two columns are the least that hold a whole wide character, so one that is kept fills its
    // row from edge to edge.
    core.resize(9, 2);
    QString text;
    // Goes through the cells themselves, since lineText() gives characters and would not show a
    // missing right half.
    for (int row = 0; row < core.rows(); ++row) {
        const std::vector<TerminalCell>& cells = core.screen().rowAt(row).cells;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            // A wide character takes two cells: the first has width 2 and the character, the
            // second the continuation code. Leaving continuation cells out here keeps a right half
            // from being taken for a character of its own.
            const bool wide = cells[column].width == 2 && cells[column].codePoint != TerminalCellCodes::kContinuation;
            // The bound check makes a wide character in the last column count as having no right
            // half, so it fails below instead of reading past the row.
            const bool continued = column + 1 < cells.size() && cells[column + 1].codePoint == TerminalCellCodes::kContinuation;
            // The comparison works both ways: it fails for a wide character without its right
            // half, and for a right half that follows a narrow cell or another right half. The
            // message gives row and column from 0.
            QVERIFY2(wide == continued, qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(column)));
        }
        // rowAt() counts from the top of the screen and lineText() takes an absolute line, hence
        // the added screenTop().
        text += core.lineText(core.screenTop() + row);
    }
    // Without this, a model that simply dropped the character would pass, as a grid with no wide
    // cells has nothing to mismatch.
    QVERIFY(text.contains(QChar(0x4E00)));
}


// Sizes travel as QSize and the empty resize is passed on as it is; screens() decides what it
// means.
void TerminalXtermParityTest::screens_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QSize>("resize");
    QTest::addColumn<QString>("expected");
    // The list is a temporary, which the loop keeps alive until it ends; the rows copy the values
    // they stream.
    for (const ScreenRow& row : screenRows())
        QTest::newRow(row.name) << row.size << row.input << row.resize << row.expected;
}

// Compares the whole state as one text, so a wrong saved line, colour or cursor fails the case
// even when the visible letters are right.
void TerminalXtermParityTest::screens()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, input);
    QFETCH(QSize, resize);
    QFETCH(QString, expected);
    // Whole first, then byte by byte, with a new core for each: the saved lines and cursor of the
    // first pass would otherwise show up in the second.
    for (const bool split : {false, true}) {
        TerminalCore core(size.height(), size.width());
        // The replies are dropped, as just the screen left behind counts here.
        answersTo(core, input, split);
        // Cases without a resize have the invalid default size, which must not reach the core as
        // -1 rows and columns.
        if (!resize.isEmpty())
            core.resize(resize.height(), resize.width());
        QCOMPARE(TerminalTestSupport::xtermScreen(core), expected);
    }
}

// Real programs recorded in xterm (scripts/xterm-screen.py --record), fed
// to the model, the pane resized, and compared with what xterm showed after
// the same.
void TerminalXtermParityTest::recordedPrograms_data()
{
    // Just the path goes into the table; the file is read in the test itself, so an unreadable
    // recording fails under its own name and the others still run.
    QTest::addColumn<QString>("path");
    // The macro has to be a string literal, because it is joined with "/xterm" by the compiler.
    const QDir folder(QStringLiteral(TALVO_MODEL_TEST_FIXTURES "/xterm"));
    // Sorted by name, so the rows come in the same order on every file system. Subfolders are not
    // searched.
    const QStringList files = folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    // A wrong path gives an empty list and not an error, which would leave nothing to compare. The
    // minimum turns that into a failure that shows the folder; it needs lowering if recordings are
    // removed until fewer than three are left.
    QVERIFY2(files.size() >= 3, qPrintable(folder.path()));
    for (const QString& file : files)
        QTest::newRow(qPrintable(file)) << folder.filePath(file);
}

// Unlike the cases above, the size, the stream and the expected screen all come from the file, and
// it is replayed once by replay() without a byte-by-byte pass.
void TerminalXtermParityTest::recordedPrograms()
{
    QFETCH(QString, path);
    const TerminalTestSupport::XtermFixture fixture = TerminalTestSupport::readXtermFixture(path);
    // Checks what was read before using it: a file that is missing or malformed leaves a part
    // empty, or the size at its default of -1 by -1, and is then reported by its path and not as a
    // difference between screens.
    QVERIFY2(!fixture.name.isEmpty() && fixture.size.isValid() && !fixture.expected.isEmpty(), qPrintable(path));
    // The core starts at the recording's first size, height before width as elsewhere; the resize
    // is part of the replay.
    TerminalCore core(fixture.size.height(), fixture.size.width());
    TerminalTestSupport::replay(core, fixture);
    // The expected text is compared exactly, so recordings have to be written in the same form
    // xtermScreen() gives, down to the cursor line.
    QCOMPARE(TerminalTestSupport::xtermScreen(core), fixture.expected);
}

#include "TerminalXtermParityTest.moc"
