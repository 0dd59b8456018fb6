#pragma once

// The application's terminal widget: a view of a TerminalSession (the
// program on its pseudo-terminal and the TerminalCore its output is parsed
// into: our parser and emulation, the scroll-back and search) through the
// session's TerminalWindow (reading position, selection, search match),
// reached only under their lock (lockCore(), SharedTerminalCore), shown by a
// plain QWidget. The view attaches to a session and detaches; the session
// goes on without it. A view made without one makes its own, which lives as
// long as the view. Detached, it draws the theme's empty pane, with no
// session: an empty model of its own answers what is asked of the grid.
//
// The program's output never passes through the GUI thread: the session is
// a client of the TerminalScheduler, whose threads read the terminal and
// parse what they read into the core, and which decides when the GUI thread
// hears of it and when the view paints (flushFrame(), through the session).
// The view's signals of the session's doings (output, input sent, title,
// exit) come while it shows the session; the session has its own.
// The exit is reported after the last output was parsed. Damage collects in
// the core; the GUI thread copies the rows it paints under the core's lock
// and paints without it, and waits for that lock only for the view typed
// in. While the program draws a synchronized frame (mode 2026) painting
// waits for its end, at most TerminalCore::kSynchronizedLimit, and frames
// drawn back to back are shown every kSynchronizedInterval. A hidden view
// keeps parsing and paints nothing. Rows are painted as background runs,
// then glyph runs placed on the cell grid (one per font for each stretch of
// one colour and style, glyphs cached per character); box drawing and block
// elements are drawn as shapes (BoxDrawing).
//
// A program may choose the grid's width (DECCOLM: 132 or 80 columns). The
// pane keeps its size: when the columns do not fit it, the cells are drawn
// narrower, as wide as the pane's width shared out (not whole pixels then),
// in the same font condensed (QFont::setStretch) to the cell, at the same
// height, so the rows stay as they are.
//
// Blinking text (SGR 5 and 6) hides and shows with xterm's rhythm (600 ms
// shown, 300 ms hidden). Painting notes which painted rows hold blinking
// text (a bit the row's walk gets for free); the blink timer runs only
// while one of them is on screen, and repaints only those rows.
//
// Everything the program receives (keys, pastes, mouse reports, the
// answers to queries) goes through send(), the one input path.
//
// The model's lock is not recursive. A public method locks it once, for
// itself; what it calls while holding it takes the handle as a parameter
// (the private overloads below), so it cannot lock again. Signals are
// emitted and focus is moved with the lock released, as slots and focus
// handlers may reach the model; inputSent is the one exception, as the
// model answers the program through send() from inside it.
//
// For the pane: the view talks back only through its signals (notices,
// compose, focus, the reading position, the exit, raw output for
// FolderTrustWatcher, input sent, links and folders the user asked to open).
// It opens nothing itself: which links may open, and how, is the owner's
// to decide. Delete it with deleteLater() when that happens from one of its
// own signals.
//
// The class is written in files by concern: TalvoTerminalView.cpp (the
// widget, attaching to a session, the input path, the grid's size),
// TerminalViewOutput.cpp (what the view does with what its session parsed),
// TerminalViewPainting.cpp, TerminalViewInput.cpp (keys, mouse, wheel,
// drops) and TerminalViewCommands.cpp (clipboard, links, menu, find);
// TerminalViewDetail.h holds what they share. The session (TerminalSession)
// reads, parses, answers and reports the exit.

#include "TalvoTerminal/PtyProcess.h"
#include "TalvoTerminal/SharedTerminalCore.h"
#include "TalvoTerminal/TerminalColors.h"
#include "TalvoTerminal/TerminalScheduler.h"
#include "TalvoTerminal/TerminalSession.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QKeySequence>
#include <QRawFont>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

class QGlyphRun;
class QMenu;
class QMimeData;
class QRectF;
class TerminalAnnouncer;
class TerminalFindBar;
class TerminalStart;

class TalvoTerminalView : public QWidget, public TerminalSession::View {
    Q_OBJECT
public:
    /// A view of a session of its own, on the application's scheduler.
    explicit TalvoTerminalView(QWidget* parent = nullptr);
    explicit TalvoTerminalView(TerminalScheduler& scheduler, QWidget* parent = nullptr);
    /// Takes over a program started before the view (see TerminalStart):
    /// shows what it wrote from its first byte, and keeps its grid until
    /// the view is given a size.
    explicit TalvoTerminalView(TerminalStart&& start, QWidget* parent = nullptr);
    /// A view of `session`, which its owner keeps (see attach()).
    explicit TalvoTerminalView(TerminalSession& session, QWidget* parent = nullptr);
    ~TalvoTerminalView() override;

    /// Shows `session` from now on, taking it from a view that showed it;
    /// what the session's program wrote meanwhile is all there. A session
    /// with a program keeps its grid until this view is given a size. The
    /// view's own session, if it had one, ends.
    void attach(TerminalSession& session);
    /// Shows no session any more (the theme's empty pane); the session goes
    /// on. The view's own session, if it showed it, ends.
    void detach();
    /// The session shown; null while detached.
    TerminalSession* session() const { return m_session; }

    /// The process's working folder, offered in the context menu.
    void setDirectory(const std::optional<QString>& directory) { m_directory = directory; }
    const std::optional<QString>& directory() const { return m_directory; }

    /// Part of a trackpad scroll not yet turned into whole lines, in pixels.
    double wheelRemainder() const { return m_wheelRemainder; }

    /// The font given (the application's preferences hold it), 5000 lines of
    /// scroll-back, file drops.
    void setUp(const QFont& font);
    void setTerminalFont(const QFont& font);
    const QFont& terminalFont() const { return m_font; }
    void setColors(const TerminalColors& colors);
    const TerminalColors& colors() const { return m_colors; }

    /// Starts the program on a pseudo-terminal of the view's current grid;
    /// a detached view shows a session of its own for it first.
    bool startProcess(const PtyProcess::Launch& launch);
    PtyProcess* process() const { return m_session ? m_session->process() : nullptr; }
    /// Hangs up the program and stops watching it; no exit is reported.
    void terminateProcess();

    /// The model, locked for as long as the handle lives: while a process
    /// runs, a worker may be parsing into it. The GUI thread's wait makes
    /// the worker give the model up after its current piece.
    TerminalCoreLock lockCore() const;
    int columns() const { return lockCore()->columns(); }
    int rows() const { return lockCore()->rows(); }
    /// Output waiting to be parsed, most kParseChunk bytes at a time.
    static constexpr std::size_t kParseChunk = TerminalScheduler::kParseChunk;
    double cellWidth() const { return m_cellWidth; }
    double lineHeight() const { return m_lineHeight; }

    /// Output of the program (or bytes shown as if it wrote them).
    void dataReceived(std::string_view bytes);
    /// Input for the program: to the process when there is one, and always
    /// announced through inputSent(). May be called with the model locked.
    void send(std::string_view bytes);
    void sendText(const QString& text);

    int linesAboveBottom() const;
    /// Positive n scrolls back into the history.
    void scrollBy(std::int64_t lines);
    /// Back to the newest output.
    void scrollToBottom();

    /// Scroll-wheel handling: history, arrow keys on the alternate screen, or
    /// mouse reports, as the program's modes ask.
    void wheel(QWheelEvent* event);
    /// The cell under a point, clamped to the grid and to 222.
    QPoint cellAt(const QPointF& point) const;
    /// Ctrl+click: asks for the link under the point (an OSC 8 link of the
    /// cell, else a URL in the text of the wrapped line) through
    /// linkActivated(); true when there was one.
    bool openLink(const QPointF& point);
    /// The tool tip of an OSC 8 link at the point whose text is not its
    /// target ("Link prowadzi do: …"); empty elsewhere.
    QString linkHintAt(const QPointF& point) const;

    bool copySelection(bool notice);
    /// Copy on select: while on, a selection gesture (a drag, a double or a
    /// triple click) that changed the selection copies it, with the notice;
    /// off until set.
    void setCopyOnSelect(bool on) { m_copyOnSelect = on; }
    bool copyOnSelect() const { return m_copyOnSelect; }
    /// Something is selected (what "Kopiuj" would copy).
    bool hasSelection() const;
    void copy() { copySelection(true); }
    void paste();
    /// Pastes as if typed. Two or more lines into a program without
    /// bracketed paste are not sent: the owner is asked first
    /// (pasteQuestionRequested), and sends them with sendPaste() when the
    /// user agrees. True when the text was sent now; false when nothing was
    /// sent now (empty text, or the owner was asked).
    bool pasteText(const QString& text);
    /// Sends `text` as a paste now (bracketed when the program asked for it),
    /// with the notice for two or more lines.
    void sendPaste(const QString& text);
    /// Types the paths, shell-quoted, followed by a blank. Refuses (and sends
    /// nothing) when a path holds control characters.
    bool insertPaths(const QList<QUrl>& urls);
    QString allText() const;
    /// The keys the context menu shows beside its items: those of the same
    /// commands in the owner's menus, given as values. Until then, the keys
    /// those commands are built with: the terminal reaches no menus, so it
    /// holds them here, and the panes' tests hold them equal to the menus'.
    /// An empty sequence shows none.
    struct MenuKeys {
        QKeySequence copy{QStringLiteral("Ctrl+Shift+C")};
        QKeySequence paste{QStringLiteral("Ctrl+Shift+V")};
        QKeySequence compose{QStringLiteral("Ctrl+Shift+E")};
        QKeySequence copyAll{QStringLiteral("Ctrl+Alt+Shift+C")};
        QKeySequence selectAll{QStringLiteral("Ctrl+Shift+A")};
        QKeySequence clear{QStringLiteral("Ctrl+Shift+K")};
    };
    void setMenuKeys(const MenuKeys& keys) { m_menuKeys = keys; }
    const MenuKeys& menuKeys() const { return m_menuKeys; }
    /// A new context menu (the caller owns it).
    QMenu* menu(QWidget* parent = nullptr);
    /// Empties screen and scroll-back, then asks the program to redraw (Ctrl-L).
    void clear();
    void selectAll();

    void showFindBar();
    void hideFindBar();
    bool isFindBarVisible() const;
    /// Toward older output / toward newer output; both wrap.
    void findNext();
    void findPrevious();
    TerminalFindBar* findBar() const { return m_findBar; }

    /// File URLs of a drag or paste (local files only).
    static QList<QUrl> fileUrls(const QMimeData* mime);

    /// Paints damaged rows now instead of at the next frame (tests).
    void flushDamage();

    /// Blinking text blinks (on until set): off, it is drawn steady.
    void setTextBlink(bool on);
    bool textBlink() const { return m_textBlink; }
    /// The blink timer runs: blinking text is on screen.
    bool isBlinking() const { return m_blinkTimer.isActive(); }
    /// Blinking text hides or shows again: what the timer does at its end.
    void blinkStep();
    bool blinkHidden() const { return m_blinkHidden; }

    /// What screen readers are told of the screen; made at the first call
    /// (by the view's accessible interface), and until then output costs
    /// nothing of the sort.
    TerminalAnnouncer& announcer();

signals:
    /// A short feedback text for the pane's notice.
    void noticeRequested(const QString& text);
    /// The context menu asked for the long-message composer.
    void composeRequested();
    /// A click or a drop: make this view's session the focused one.
    void focusRequested();
    /// A selection gesture or "Zaznacz wszystko" made or dropped the selection.
    void selectionChanged();
    /// linesAboveBottom() changed.
    void linesAboveBottomChanged(int linesAboveBottom);
    /// The process ended: its raw wait status, or nullopt when unknown. Once.
    void processExited(std::optional<int> waitStatus);
    /// Every piece of program output, after it was parsed, in order (pieces
    /// read together come in one call, on the GUI thread; should the GUI
    /// thread fall 4 MiB behind, only the newest 4 MiB). The bytes are valid
    /// only during the call: connect directly, copy what you keep.
    void outputReceived(QByteArrayView bytes);
    /// Bytes sent to the program (keys, pastes, reports, answers). May come
    /// while the model is locked (its answers and key encodings go out from
    /// inside it): a slot must not reach the model.
    void inputSent(QByteArrayView bytes);
    /// The program set its window title (OSC 0 or 2); GUI thread.
    void titleChanged(const QString& title);
    /// `text`, `lines` lines (two or more), was pasted into a program that
    /// cannot tell a paste from typing, so each line would run as a command
    /// at once: nothing was sent. The owner asks the user and calls
    /// sendPaste(text) if they agree (the view may be gone by then).
    void pasteQuestionRequested(const QString& text, int lines);
    /// The user asked to open a link (Ctrl+click, "Otwórz link"): any
    /// address the program wrote, unchecked; the owner decides what opens.
    void linkActivated(const QUrl& url);
    /// The user asked to see the working folder in the file manager.
    void revealRequested(const QString& folder);

protected:
    void connectNotify(const QMetaMethod& signal) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    /// The window's moves, for the window reports (CSI 13 t).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    /// Shows `shown`, or `own`, a session the view owns.
    TalvoTerminalView(TerminalSession* shown, std::unique_ptr<TerminalSession> own, QWidget* parent);
    // TerminalSession::View
    void outputParsed(int linesAboveBottom, bool damaged) override;
    bool flushFrame(bool waitForCore) override;
    void titleArrived(const QString& title) override;
    void columnsArrived() override;
    void programColorsArrived() override { applyProgramColors(); }
    bool hasInputFocus() const override { return hasFocus(); }
    bool isShown() const override { return isVisible(); }
    bool wantsOutput() const override;
    void relayOutput(QByteArrayView bytes) override { emit outputReceived(bytes); }
    void relayInput(QByteArrayView bytes) override { emit inputSent(bytes); }
    void relayExit(std::optional<int> waitStatus) override { emit processExited(waitStatus); }
    void sessionLeft() override { detach(); }

    /// Shows `session`; `own` when the view owns it.
    void showSession(TerminalSession& session, std::unique_ptr<TerminalSession> own);
    /// While a session is shown.
    TerminalScheduler& scheduler() const { return m_session->scheduler(); }
    TerminalScheduler::Registration& registration() const { return m_session->registration(); }

    bool isInteractive() const { return m_session && scheduler().isInteractive(registration()); }
    void applyGridSize();
    /// The cells for `columns` columns: the font's own, or narrower for a
    /// width the program chose that the pane cannot show in them.
    void fitCells(int columns, bool chosen);
    /// Starts or stops the blink timer after a paint.
    void updateBlinking();
    TerminalEmulation::Placement placement(int rows, int columns) const;
    /// Tells the model where the text area and its window are now.
    void updatePlacement();
    void applyProgramColors();
    /// Without the model's lock: the scheduler may flush at once.
    void scheduleRepaint();
    /// `mayWait` lets a flood wait a frame.
    bool flushLocked(const TerminalCoreLock& core, bool mayWait);
    /// Tells of the reading position read under the lock; call it without.
    void reportLinesAboveBottom(int linesAboveBottom);
    /// True when the reading position moved.
    bool scrollBy(const TerminalCoreLock& core, std::int64_t lines);
    bool scrollToBottom(const TerminalCoreLock& core);
    QPoint cellAt(const TerminalCoreLock& core, const QPointF& point) const;
    TerminalPoint pointAt(const TerminalCoreLock& core, const QPointF& position) const;
    bool reportsMouse(const TerminalCoreLock& core, Qt::KeyboardModifiers modifiers) const;
    void reportMouse(const TerminalCoreLock& core, QMouseEvent* event, int button, bool pressed);
    /// The target of the link under the point (see openLink()).
    std::optional<std::string> linkAt(const TerminalCoreLock& core, const QPointF& point) const;
    void updateLinkHint(const QPointF& position);
    void runSearch(bool backward, bool fromCurrent);
    /// True when the reading position moved.
    bool revealLine(const TerminalCoreLock& core, std::int64_t line);
    void placeFindBar();
    QColor colorOf(std::uint32_t packed, bool foreground) const;
    const QFont& fontFor(std::uint16_t attributes);
    struct Glyph {
        QRawFont font;
        quint32 index = 0;
        double advance = 0;
        bool found = false;
    };
    /// The glyph Qt would draw for the character in the style (Bold|Italic).
    const Glyph& glyphFor(char32_t codePoint, std::uint16_t style);
    static constexpr qsizetype kGlyphCacheLimit = 8192;
    /// A character with its combining marks (or one no font maps to a
    /// single glyph) on its `cells`, starting at `column`.
    void drawCluster(QPainter& painter, const QString& text, std::uint16_t style, int column, int cells, double baseline,
                     const QColor& color);
    /// Moves the glyphs of `runs` not in `letterFont` (marks the letter's font
    /// lacks) onto the letter, whose ink is `letter`, in the row of `baseline`.
    void placeForeignMarks(QList<QGlyphRun>& runs, const QRawFont& letterFont, const QRectF& letter, double baseline) const;
    // One row as painted: copied from the core under its lock.
    struct PaintedRow {
        std::int64_t line = 0;
        std::vector<TerminalCell> cells;
        std::vector<char32_t> combining;
        std::vector<SearchMatch> matches;
    };
    struct PaintState {
        std::optional<SearchMatch> current;
        TerminalPoint cursor;
        bool cursorVisible = true;
        CursorShape cursorShape = CursorShape::Block;
        bool reverse = false;
        std::vector<std::uint32_t> underlineColors; ///< the core's, by id − 1; it only grows
    };
    struct RowPainter;
    void paintRow(QPainter& painter, int row, const PaintedRow& painted,
                  const std::optional<std::pair<TerminalPoint, TerminalPoint>>& selection);

    TerminalSession* m_session = nullptr;   ///< null while detached
    std::unique_ptr<TerminalSession> m_own; ///< the view's own session, when it shows it
    TerminalScheduler& m_scheduler;         ///< the sessions' scheduler, for one of the view's own
    std::unique_ptr<SharedTerminalCore> m_empty; ///< the grid while detached
    bool m_gridGiven = false; ///< the grid is a started program's until the view is given a size

    bool m_repaintAll = false;  ///< a paint found the core busy and painted nothing
    int m_reportedLinesAboveBottom = 0;
    TerminalColors m_themeColors;
    TerminalColors m_colors; ///< the theme's, with the program's on top
    std::array<QRgb, 256> m_table{};
    QFont m_font;
    QFont m_cellFont; ///< m_font, condensed when the cells are narrower than its own
    std::array<std::optional<QFont>, 16> m_fonts;
    double m_fontCellWidth = 8; ///< the cell of m_font
    double m_fontAdvance = 8;
    double m_cellWidth = 8; ///< the cell as drawn
    double m_lineHeight = 16;
    double m_ascent = 12;
    double m_lineThickness = 1;   ///< of underline and strike-through
    double m_underlineOffset = 2; ///< below the baseline
    double m_strikeOffset = 4;    ///< above the baseline
    double m_wheelLineHeight = 16;
    double m_wheelRemainder = 0;
    double m_wheelRemainderAcross = 0; ///< of a sideways precise delta
    std::optional<QString> m_directory;
    MenuKeys m_menuKeys;
    QTimer m_frameTimer; ///< the end of a synchronized frame, or its limit
    QTimer m_resizeTimer;
    bool m_widthChanged = false; ///< since the grid was last fitted
    // Blinking text.
    QTimer m_blinkTimer;
    bool m_textBlink = true;
    bool m_blinkHidden = false;
    std::vector<char> m_blinkRows; ///< per row on screen: its pixels show blinking text
    bool m_focused = false;
    QString m_preedit;

    // Selection gesture.
    bool m_selecting = false;
    bool m_dragged = false;
    QPointF m_pressPosition;
    TerminalPoint m_pressPoint;
    SelectionMode m_gestureMode = SelectionMode::Character;
    bool m_selectionGesture = false; ///< the press became a drag or a multiple click
    bool m_copyOnSelect = false;
    int m_pressedButton = 0;

    TerminalFindBar* m_findBar = nullptr;
    TerminalAnnouncer* m_announcer = nullptr;

    // Painting buffers, reused so painting does not allocate per cell.
    std::vector<PaintedRow> m_paintRows;
    PaintState m_paintState;
    std::vector<char> m_damageRows;
    struct Batch {
        QRawFont font;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    std::vector<Batch> m_batches; ///< one per font in the stretch being drawn
    QString m_cluster;            ///< a letter and its marks being drawn
    QHash<quint64, Glyph> m_glyphs;

    // What the last paint put on screen, to know what a pixel scroll keeps.
    int m_paintedCursorRow = -1;
    std::optional<std::pair<TerminalPoint, TerminalPoint>> m_paintedSelection;
    std::optional<SearchMatch> m_paintedMatch;
};
