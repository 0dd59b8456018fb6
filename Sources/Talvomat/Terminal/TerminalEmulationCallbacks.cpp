// libvterm's state callbacks: libvterm parses and keeps the cursor, the pen
// and the modes; every change to the cells comes back through these and goes
// into the screen storage: glyphs one at a time (putglyph, the path every
// character that is not part of a plain text run takes), erased, scrolled
// and moved rectangles, the pen's attributes and colours, and the modes the
// view needs (alternate screen, mouse, cursor). Plain text and the controls
// programs draw frames with skip the callbacks (TerminalFastPath.cpp).
//
// libvterm 0.1.4 reports no soft wraps: the storage infers them from where
// glyphs land, and is told of every cursor move that breaks one off.

#include "TalvoTerminal/TerminalEmulation.h"

#include "TalvoTerminal/TerminalScreen.h"
#include "TalvoTerminal/TerminalUtf8.h"

#include <vterm.h>

#include <algorithm>

using namespace TerminalCellCodes;

// Hands libvterm a table of static functions, each of which turns its `user` pointer back into the
// emulation and updates it. `setpenattr` and `initpen` keep `m_pen` current, and glyphs, scrolls
// and erases then pass that pen to the screen, so its changes must arrive before the cells they
// colour. Cursor moves and resizes keep the emulation's copy of the cursor in step with
// libvterm's. Bytes libvterm sends back take a separate way, through `output`. `attachCallbacks`
// ties all this to one emulation and has to run before input is fed.
static_assert(TerminalScreen::kMaximumMarks + 1 == VTERM_MAX_CHARS_PER_CELL,
              "a glyph's characters go to the screen as libvterm gives them");

namespace {

// Default is tested first because libvterm marks it by a flag on an ordinary colour, which would
// otherwise be packed as its plain RGB value. Foreground and background have separate flags, hence
// `isForeground`.
std::uint32_t packColor(const VTermColor& color, bool isForeground)
{
    if (isForeground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color))
        return kDefaultColor;
    // An indexed colour stays an index, so index 9 is stored as 9 and not as the RGB it stands for
    // now.
    if (VTERM_COLOR_IS_INDEXED(&color))
        return indexed(color.indexed.idx);
    return rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}


} // namespace

struct TerminalEmulationCallbacks {
    // `user` is the `this` given in `attachCallbacks`; the cast is unchecked, so both must keep
    // the same type.
    static TerminalEmulation& emulation(void* user) { return *static_cast<TerminalEmulation*>(user); }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        auto& self = emulation(user);
        // When the screen returns false, the character remembered for REP stays the earlier one.
        if (self.m_screen.putGlyph(info->chars, info->width, pos.row, pos.col, self.m_pen)) {
            // REP repeats the letter, never a mark that stands alone.
            const std::uint32_t first = info->chars[0];
            // Combining marks begin at U+0300, so lower characters skip the lookup. An "e" with an
            // accent stores just "e"; an accent alone (U+0301) stores 0.
            self.m_repeatCharacter = first >= 0x300 && TerminalUtf8::isMark(first) ? 0 : first;
            self.m_repeatWidth = info->width >= 2 ? 2 : 1;
        }
        return 1;
    }

    static int movecursor(VTermPos pos, VTermPos oldpos, int, void* user)
    {
        auto& self = emulation(user);
        self.m_cursorRow = pos.row;
        self.m_cursorColumn = pos.col;
        // The margin wrap holds only while the cursor stays on its recorded cell; a report of that
        // same position leaves it set.
        if (self.m_marginWrap && (pos.row != self.m_marginWrapRow || pos.col != self.m_marginWrapColumn))
            self.m_marginWrap = false;
        self.m_screen.cursorMoved(oldpos.row, pos.row, pos.col);
        return 1;
    }

    // Rectangles are half-open, and a positive `downward` moves the content up: a line feed on the
    // bottom row arrives as 1.
    static int scrollrect(VTermRect rect, int downward, int rightward, void* user)
    {
        auto& self = emulation(user);
        self.m_screen.scrollRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward,
                                 self.m_pen);
        return 1;
    }

    static int moverect(VTermRect dest, VTermRect src, void* user)
    {
        // Only reached when scrollrect declines, which ours never does; kept
        // correct for completeness.
        emulation(user).m_screen.moveRect(dest.start_row, dest.start_col, src.start_row, src.start_col,
                                          dest.end_row - dest.start_row, dest.end_col - dest.start_col);
        return 1;
    }

    // `selective` is set for DECSED and DECSEL, the erases that spare protected cells.
    static int erase(VTermRect rect, int selective, void* user)
    {
        auto& self = emulation(user);
        self.m_screen.eraseRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, self.m_pen, selective != 0);
        return 1;
    }

    static int initpen(void* user)
    {
        auto& pen = emulation(user).m_pen;
        pen.foreground = kDefaultColor;
        pen.background = kDefaultColor;
        pen.underlineColor = 0;
        pen.attributes &= Dim | Conceal | Protected; // these come from our own scan
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* value, void* user)
    {
        auto& pen = emulation(user).m_pen;
        auto flag = [&](std::uint16_t bit, bool on) {
            // The operators promote to int, so the result is cast back to 16 bits.
            pen.attributes = static_cast<std::uint16_t>(on ? (pen.attributes | bit) : (pen.attributes & ~bit));
        };
        switch (attr) {
        case VTERM_ATTR_BOLD:
            flag(Bold, value->boolean);
            break;
        case VTERM_ATTR_UNDERLINE:
            // The two underline flags exclude each other: 0 clears both, 1 and 3 (curly) set
            // Underline, 2 sets DoubleUnderline alone.
            flag(Underline, value->number == 1 || value->number > 2);
            flag(DoubleUnderline, value->number == 2);
            break;
        case VTERM_ATTR_ITALIC:
            flag(Italic, value->boolean);
            break;
        case VTERM_ATTR_BLINK:
            flag(Blink, value->boolean);
            break;
        case VTERM_ATTR_REVERSE:
            flag(Reverse, value->boolean);
            break;
        case VTERM_ATTR_STRIKE:
            flag(Strike, value->boolean);
            break;
        case VTERM_ATTR_FOREGROUND:
            pen.foreground = packColor(value->color, true);
            break;
        case VTERM_ATTR_BACKGROUND:
            pen.background = packColor(value->color, false);
            break;
        // Attributes with no case here, such as the font, are accepted and leave the pen alone.
        default:
            break;
        }
        return 1;
    }

    // libvterm stores a property's new value only if this returns 1, so properties not handled
    // here are accepted too.
    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto& self = emulation(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            self.m_screen.switchScreen(value->boolean);
            break;
        case VTERM_PROP_MOUSE:
            // Clamped so that the cast stays within libvterm's four mouse modes; the enum's values
            // must follow the same order.
            self.m_mouseMode = static_cast<MouseMode>(std::clamp(value->number, 0, 3));
            break;
        case VTERM_PROP_CURSORVISIBLE:
            self.m_cursorVisible = value->boolean;
            // No cell changes when the cursor is shown or hidden, so the redraw has to be asked
            // for.
            self.m_screen.damageAll();
            break;
        case VTERM_PROP_CURSORBLINK:
            self.m_cursorBlink = value->boolean;
            break;
        case VTERM_PROP_CURSORSHAPE:
            self.m_cursorShape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT                ? CursorShape::Bar
                                                                                  : CursorShape::Block;
            break;
        case VTERM_PROP_REVERSE:
            self.m_reverseScreen = value->boolean;
            self.m_screen.damageAll();
            break;
        case VTERM_PROP_TITLE:
            // The title is stored before the event goes out, so a listener that reads it gets the
            // new one.
            self.m_title = QString::fromUtf8(value->string ? value->string : "");
            self.notify(TerminalEvents::TitleChanged{});
            break;
        default:
            break;
        }
        return 1;
    }

    static int bell(void* user)
    {
        auto& self = emulation(user);
        self.notify(TerminalEvents::Bell{});
        return 1;
    }

    // libvterm adds `delta` to its own cursor after this returns. If it stands on row 23 and the
    // resized screen puts the cursor on row 20, `delta->row` is -3.
    static int resize(int rows, int columns, VTermPos* delta, void* user)
    {
        auto& self = emulation(user);
        VTermPos now;
        vterm_state_get_cursorpos(self.m_state, &now);
        // Copies, so that on the alternate screen the members and `delta` stay as they were.
        int cursorRow = self.m_cursorRow;
        int cursorColumn = self.m_cursorColumn;
        self.m_screen.resize(rows, columns, cursorRow, cursorColumn);
        if (!self.m_screen.altScreen()) {
            delta->row = cursorRow - now.row;
            delta->col = cursorColumn - now.col;
            self.m_cursorRow = cursorRow;
            self.m_cursorColumn = cursorColumn;
        }
        return 1;
    }

    // Accepting keeps double-width and double-height line settings in libvterm's state; nothing of
    // them reaches the screen.
    static int setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*)
    {
        return 1;
    }

    // The first match takes the bytes: a capture, then the 8-bit reply while input is being fed,
    // then the sink. Without any of these they are dropped. They come with a length, not a
    // terminator.
    static void output(const char* bytes, std::size_t length, void* user)
    {
        auto& self = emulation(user);
        if (self.m_captured) {
            self.m_captured->append(bytes, length);
        } else if (self.m_eightBit && self.m_feeding) {
            // An answer: libvterm itself stays with 7-bit controls.
            self.reply(std::string_view(bytes, length), true);
        } else if (self.m_sink) {
            self.m_sink(bytes, length);
        }
    }

    static const VTermStateCallbacks& stateCallbacks()
    {
        // Static because libvterm keeps the pointer, not a copy. The order must match the struct's
        // fields: `initpen` and `bell` have the same signature, so swapping them would still
        // compile.
        static const VTermStateCallbacks callbacks = {
            putglyph, movecursor, scrollrect, moverect, erase, initpen, setpenattr, settermprop, bell, resize, setlineinfo,
        };
        return callbacks;
    }
};

// Needs `m_vterm` and `m_state` to exist already. libvterm keeps `this`, so the emulation must
// stay at its address while callbacks can come.
void TerminalEmulation::attachCallbacks()
{
    vterm_output_set_callback(m_vterm, &TerminalEmulationCallbacks::output, this);
    vterm_state_set_callbacks(m_state, &TerminalEmulationCallbacks::stateCallbacks(), this);
}
