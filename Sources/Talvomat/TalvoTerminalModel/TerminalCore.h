#pragma once

// The terminal model, as the rest of the application uses it: the screen
// storage (TerminalScreen: the rows, the scroll-back and its reflow, damage,
// search, what link and colour ids stand for) and the emulation that writes
// into it (TerminalEmulation: our parser of control sequences, the emulation
// on it, the answers to the program), owned together. Every
// method hands over to the part that does it; a view's reading position,
// selection and search match are its TerminalWindow's, which the storage
// keeps on their text as lines change.
//
// Absolute line n is the n-th line that ever entered the normal screen's
// history (see TerminalScreen.h). No widgets, no threads of its own: the owner
// serialises every call (SharedTerminalCore).

#include "TalvoTerminalModel/TerminalEmulation.h"
#include "TalvoTerminalModel/TerminalScreen.h"

class TerminalCore {
public:
    using Sink = TerminalEmulation::Sink;
    using EventSink = TerminalEmulation::EventSink;
    using Clock = TerminalEmulation::Clock;
    using Row = TerminalScreen::Row;
    using Damage = TerminalScreen::Damage;

    static constexpr std::size_t kScrollbackLines = 5000;
    static constexpr std::chrono::milliseconds kSynchronizedLimit = TerminalEmulation::kSynchronizedLimit;
    static constexpr std::chrono::milliseconds kSynchronizedInterval = TerminalEmulation::kSynchronizedInterval;

    TerminalCore(int rows, int columns, std::size_t scrollbackLines = kScrollbackLines)
        : m_screen(rows, columns, scrollbackLines)
        , m_emulation(m_screen)
    {
    }
    TerminalCore(const TerminalCore&) = delete;
    TerminalCore& operator=(const TerminalCore&) = delete;

    TerminalScreen& screen() { return m_screen; }
    const TerminalScreen& screen() const { return m_screen; }

    // The emulation (see TerminalEmulation.h).
    void setSink(Sink sink) { m_emulation.setSink(std::move(sink)); }
    void send(std::string_view bytes) { m_emulation.send(bytes); }
    void setEventSink(EventSink sink) { m_emulation.setEventSink(std::move(sink)); }
    void feed(std::string_view bytes) { m_emulation.feed(bytes); }
    void setDirectText(bool on) { m_emulation.setDirectText(on); }
    /// At least 1×1. The normal screen and the scroll-back are reflowed to the
    /// new width: wrapped lines are joined and wrapped again, the cursor and
    /// the line at the top of the view stay on their text. The alternate
    /// screen is cut or padded (its program redraws).
    void resize(int rows, int columns) { m_emulation.resize(rows, columns); }
    std::optional<int> fixedColumns() const { return m_emulation.fixedColumns(); }
    void releaseColumns() { m_emulation.releaseColumns(); }
    bool synchronizedOutput() const { return m_emulation.synchronizedOutput(); }
    std::chrono::steady_clock::time_point synchronizedSince() const { return m_emulation.synchronizedSince(); }
    std::chrono::milliseconds frameHold() const { return m_emulation.frameHold(); }
    void setClock(Clock clock) { m_emulation.setClock(clock); }
    MouseMode mouseMode() const { return m_emulation.mouseMode(); }
    bool bracketedPaste() const { return m_emulation.bracketedPaste(); }
    bool applicationCursor() const { return m_emulation.applicationCursor(); }
    const TerminalInput::Modes& inputModes() const { return m_emulation.inputModes(); }
    TerminalEmulation::Geometry geometry() const { return m_emulation.geometry(); }
    TerminalPoint cursor() const { return m_emulation.cursor(); }
    bool cursorVisible() const { return m_emulation.cursorVisible(); }
    bool cursorBlink() const { return m_emulation.cursorBlink(); }
    CursorShape cursorShape() const { return m_emulation.cursorShape(); }
    bool reverseScreen() const { return m_emulation.reverseScreen(); }
    const QString& title() const { return m_emulation.title(); }
    void setColors(std::uint32_t foreground, std::uint32_t background, const std::array<std::uint32_t, 16>& ansi)
    {
        m_emulation.setColors(foreground, background, ansi);
    }
    void setCellSize(int width, int height) { m_emulation.setCellSize(width, height); }
    void setPlacement(const TerminalEmulation::Placement& placement) { m_emulation.setPlacement(placement); }
    const std::map<int, std::uint32_t>& paletteOverrides() const { return m_emulation.paletteOverrides(); }
    std::optional<std::uint32_t> foregroundOverride() const { return m_emulation.foregroundOverride(); }
    std::optional<std::uint32_t> backgroundOverride() const { return m_emulation.backgroundOverride(); }
    std::optional<std::uint32_t> cursorColorOverride() const { return m_emulation.cursorColorOverride(); }
    void setCursorColor(std::uint32_t color) { m_emulation.setCursorColor(color); }
    void key(TerminalInput::Key key, TerminalInput::Modifiers modifiers) { m_emulation.key(key, modifiers); }
    void mouseMove(int row, int column, TerminalInput::Modifiers modifiers)
    {
        m_emulation.mouseMove(row, column, modifiers);
    }
    void mouseButton(int button, bool pressed, TerminalInput::Modifiers modifiers)
    {
        m_emulation.mouseButton(button, pressed, modifiers);
    }
    void focusIn() { m_emulation.focusIn(); }
    void focusOut() { m_emulation.focusOut(); }

    // The screen storage (see TerminalScreen.h).
    int rows() const { return m_screen.rows(); }
    int columns() const { return m_screen.columns(); }
    bool altScreen() const { return m_screen.altScreen(); }
    const Scrollback& scrollback() const { return m_screen.scrollback(); }
    std::int64_t firstLine() const { return m_screen.firstLine(); }
    std::int64_t screenTop() const { return m_screen.screenTop(); }
    std::int64_t endLine() const { return m_screen.endLine(); }
    void lineCells(std::int64_t line, std::vector<TerminalCell>& cells, std::vector<char32_t>& combining) const
    {
        m_screen.lineCells(line, cells, combining);
    }
    QString lineText(std::int64_t line) const { return m_screen.lineText(line); }
    QString lineTextBefore(std::int64_t line, int column) const { return m_screen.lineTextBefore(line, column); }
    bool lineWraps(std::int64_t line) const { return m_screen.lineWraps(line); }
    std::pair<std::int64_t, std::int64_t> logicalLine(std::int64_t line) const { return m_screen.logicalLine(line); }
    QString logicalText(std::int64_t line, std::vector<qsizetype>* rowStarts = nullptr) const
    {
        return m_screen.logicalText(line, rowStarts);
    }
    QString allText() const { return m_screen.allText(); }
    std::uint32_t underlineColor(std::uint16_t id) const { return m_screen.underlineColor(id); }
    const std::vector<std::uint32_t>& underlineColors() const { return m_screen.underlineColors(); }
    std::optional<std::string> linkAt(std::int64_t line, int column) const { return m_screen.linkAt(line, column); }
    bool canScroll() const { return m_screen.canScroll(); }
    std::optional<SearchMatch> find(const QString& query, std::optional<TerminalPoint> from, bool backward) const
    {
        return m_screen.find(query, from, backward);
    }
    void matchesOnLine(const QString& foldedQuery, std::int64_t line, std::vector<SearchMatch>& out) const
    {
        m_screen.matchesOnLine(foldedQuery, line, out);
    }
    static QString foldForSearch(const QString& text) { return TerminalScreen::foldForSearch(text); }
    bool hasDamage() const { return m_screen.hasDamage(); }
    Damage takeDamage(std::vector<char>& rows) { return m_screen.takeDamage(rows); }
    int pendingScroll() const { return m_screen.pendingScroll(); }
    void damageAll() { m_screen.damageAll(); }

private:
    TerminalScreen m_screen;
    TerminalEmulation m_emulation;
};
