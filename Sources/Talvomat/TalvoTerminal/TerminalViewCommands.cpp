// What the user asks of the view beyond typing: copying (the selection, or
// the whole panel, cleaned of the decorations a terminal copy would carry),
// pasting (text as if typed, in bracketed paste when the program asked for it,
// else letting the owner ask first before two or more lines run as commands; files as quoted
// paths; an image by passing Ctrl-V to Claude Code, which reads the
// clipboard itself), links (an OSC 8 link of the cell, else a URL in the text
// of the wrapped line, handed to the owner to open or refuse), the context menu,
// clearing, and the find bar, whose search runs in the core and scrolls the
// match into view.

#include "TalvoTerminal/TalvoTerminalView.h"

#include "TalvoTerminal/TerminalFindBar.h"
#include "TalvoCore/Terminal/TerminalText.h"
#include "TalvoTerminal/TerminalViewDetail.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace TerminalText = TalvoCore::Terminal::TerminalText;

namespace {

// A tool tip showing text from outside (a link) as it is: Qt guesses rich
// text from the first tag it sees, so the text goes escaped, as rich text.
QString literalToolTip(const QString& text)
{
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// A path's bytes hold a control character: C0 or DEL, or a C1 control as
// UTF-8 writes it (C2 80 to C2 9F; a lone byte 80 to 9F is no character, only
// a byte of a name that is not UTF-8).
bool hasControlCharacter(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> TalvoTerminalView::linkAt(const TerminalCoreLock& core, const QPointF& point) const
{
    if (m_cellWidth <= 0 || m_lineHeight <= 0)
        return std::nullopt;
    const int row = static_cast<int>(std::trunc(point.y() / m_lineHeight));
    const int column = static_cast<int>(std::trunc(point.x() / m_cellWidth));
    if (point.y() < 0 || row < 0 || row >= core->rows())
        return std::nullopt;
    const std::int64_t line = core.window().visibleLine(row);
    std::optional<std::string> picked = core->linkAt(line, column);
    if (!picked) {
        // The text of the whole wrapped line decides, so a URL wrapped over
        // rows opens whole; the column counts from the line's first row.
        std::vector<qsizetype> rowStarts;
        const QString lineText = core->logicalText(line, &rowStarts);
        const auto rowIndex = static_cast<std::size_t>(line - core->logicalLine(line).first);
        const qsizetype offset = rowStarts[rowIndex] + column;
        const auto links = TerminalText::urls(TerminalViewDetail::toStd(lineText), 10);
        if (links.empty())
            return std::nullopt;
        for (const auto& link : links) {
            const qsizetype at = lineText.indexOf(TerminalViewDetail::fromStd(link));
            if (at >= 0 && at <= offset && at + TerminalViewDetail::fromStd(link).size() > offset) {
                picked = link;
                break;
            }
        }
        if (!picked && links.size() == 1)
            picked = links.front();
    }
    return picked;
}

bool TalvoTerminalView::openLink(const QPointF& point)
{
    const std::optional<std::string> picked = linkAt(lockCore(), point);
    if (!picked)
        return false;
    emit linkActivated(QUrl(TerminalViewDetail::fromStd(*picked), QUrl::StrictMode));
    return true;
}

// A link's text may name another address than the one it opens: the target
// is shown on hover, as a browser shows it, so a click holds no surprise.
QString TalvoTerminalView::linkHintAt(const QPointF& point) const
{
    constexpr qsizetype kLongest = 300; // of the target as shown
    const auto core = lockCore();
    if (m_cellWidth <= 0 || m_lineHeight <= 0 || point.x() < 0 || point.y() < 0)
        return {};
    const int row = static_cast<int>(point.y() / m_lineHeight);
    const int column = static_cast<int>(point.x() / m_cellWidth);
    if (row >= core->rows() || column >= core->columns())
        return {};
    const std::int64_t line = core.window().visibleLine(row);
    const std::optional<std::string> target = core->linkAt(line, column);
    if (!target || target->empty())
        return {};
    // The link's text: the cells around the point that carry it.
    std::vector<TerminalCell> cells;
    std::vector<char32_t> combining;
    core->lineCells(line, cells, combining);
    if (static_cast<std::size_t>(column) >= cells.size())
        return {};
    const std::uint16_t id = cells[static_cast<std::size_t>(column)].link;
    QString text;
    std::size_t mark = 0;
    for (std::size_t at = 0; at < cells.size(); ++at) {
        const TerminalCell& cell = cells[at];
        if (cell.link == id) {
            if (cell.codePoint != TerminalCellCodes::kContinuation) {
                const char32_t shown = TerminalCellCodes::isBlank(cell.codePoint) ? U' ' : cell.codePoint;
                text += QString::fromUcs4(&shown, 1);
                for (std::size_t i = 0; i < cell.combining; ++i)
                    text += QString::fromUcs4(&combining[mark + i], 1);
            }
        } else if (at > static_cast<std::size_t>(column)) {
            break;
        } else {
            text.clear();
        }
        mark += cell.combining;
    }
    QString address = TerminalViewDetail::fromStd(*target);
    if (text.trimmed() == address)
        return {};
    if (address.size() > kLongest)
        address = address.left(kLongest) + QStringLiteral("…");
    return literalToolTip(QStringLiteral("Link prowadzi do: ") + address);
}

void TalvoTerminalView::updateLinkHint(const QPointF& position)
{
    const QString hint = linkHintAt(position);
    if (hint == toolTip())
        return;
    setToolTip(hint);
    // A tip already showing follows the pointer to the next link, or goes.
    if (QToolTip::isVisible()) {
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(mapToGlobal(position.toPoint()), hint, this);
    }
}

bool TalvoTerminalView::hasSelection() const
{
    return lockCore().window().selection().has_value();
}

bool TalvoTerminalView::copySelection(bool showNotice)
{
    QString selected;
    {
        const auto core = lockCore();
        if (core.window().selection())
            selected = core.window().selectedText();
    }
    if (selected.isEmpty())
        return false;
    const QString cleaned = TerminalViewDetail::fromStd(TerminalText::cleanCopied(TerminalViewDetail::toStd(selected)));
    if (cleaned.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(cleaned);
    if (showNotice)
        emit noticeRequested(QStringLiteral("Skopiowano"));
    return true;
}

void TalvoTerminalView::paste()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QList<QUrl> files = fileUrls(mime);
    if (!files.isEmpty()) {
        insertPaths(files);
        return;
    }
    if (mime && mime->hasText()) {
        pasteText(mime->text());
        return;
    }
    if (mime && mime->hasImage()) {
        // Claude Code reads the image from the clipboard itself on Ctrl-V.
        send("\x16");
        return;
    }
    QApplication::beep();
}

bool TalvoTerminalView::pasteText(const QString& text)
{
    if (text.isEmpty())
        return false;
    const auto lines = static_cast<int>(std::min<std::size_t>(TerminalText::lineCount(TerminalViewDetail::toStd(text)), 1u << 30));
    // Not held across the signal: whoever asks may answer at once.
    if (!lockCore()->bracketedPaste() && lines >= 2) {
        emit pasteQuestionRequested(text, lines);
        return false;
    }
    sendPaste(text);
    return true;
}

void TalvoTerminalView::sendPaste(const QString& text)
{
    const std::string utf8 = TerminalViewDetail::toStd(text);
    const auto lines = static_cast<int>(std::min<std::size_t>(TerminalText::lineCount(utf8), 1u << 30));
    bool bracketed = false;
    bool moved = false;
    {
        const auto core = lockCore();
        bracketed = core->bracketedPaste();
        moved = scrollToBottom(core);
    }
    if (moved) {
        reportLinesAboveBottom(0);
        update();
    }
    send(TerminalText::pastePayload(utf8, bracketed));
    if (lines >= 2)
        emit noticeRequested(QStringLiteral("Wklejono %1 linii").arg(lines));
}

bool TalvoTerminalView::insertPaths(const QList<QUrl>& urls)
{
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        // The URL's own bytes: a name that is not UTF-8 would not survive toLocalFile().
        if (!url.isLocalFile())
            continue;
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (bytes.isEmpty())
            continue;
        // A file name can carry Ctrl-U and a carriage return; typed into a
        // shell or Claude's prompt they would erase the line and submit
        // whatever follows. Such a path is never typed.
        if (hasControlCharacter(bytes)) {
            QApplication::beep();
            emit noticeRequested(QStringLiteral("Ścieżka zawiera znaki sterujące — nie wstawiono"));
            return false;
        }
        paths.push_back(bytes.toStdString());
    }
    if (paths.empty())
        return false;
    scrollToBottom();
    send(TerminalText::shellQuoted(paths) + " ");
    return true;
}

QString TalvoTerminalView::allText() const
{
    const QString text = lockCore()->allText();
    return TerminalViewDetail::fromStd(TerminalText::cleanCopied(TerminalViewDetail::toStd(text)));
}

QMenu* TalvoTerminalView::menu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    QPointer<TalvoTerminalView> self(this);
    auto add = [&](const QString& title, const QKeySequence& keys, std::function<void()> action) {
        QAction* item = menu->addAction(title);
        if (!keys.isEmpty()) {
            item->setShortcut(keys);
            item->setShortcutContext(Qt::WidgetShortcut);
        }
        QObject::connect(item, &QAction::triggered, menu, [self, action = std::move(action)] {
            if (self)
                action();
        });
        return item;
    };

    QAction* copyItem = add(QStringLiteral("Kopiuj"), m_menuKeys.copy, [this] { copySelection(true); });
    copyItem->setEnabled(hasSelection());
    add(QStringLiteral("Wklej"), m_menuKeys.paste, [this] { paste(); });
    add(QStringLiteral("Napisz dłuższą wiadomość…"), m_menuKeys.compose, [this] { emit composeRequested(); });
    menu->addSeparator();
    add(QStringLiteral("Kopiuj cały panel"), m_menuKeys.copyAll, [this] {
        QGuiApplication::clipboard()->setText(allText());
        emit noticeRequested(QStringLiteral("Skopiowano cały panel"));
    });
    add(QStringLiteral("Zaznacz wszystko"), m_menuKeys.selectAll, [this] { selectAll(); });
    const auto links = TerminalText::urls(TerminalViewDetail::toStd(allText()), 10);
    if (!links.empty()) {
        QMenu* submenu = menu->addMenu(QStringLiteral("Otwórz link"));
        submenu->setToolTipsVisible(true);
        for (const auto& link : links) {
            const QString whole = TerminalViewDetail::fromStd(link);
            const QString title = whole.size() <= 70 ? whole : whole.left(67) + QStringLiteral("…");
            // A link is text from outside: "&" in it is no accelerator.
            QAction* item = submenu->addAction(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
            item->setToolTip(literalToolTip(whole));
            QObject::connect(item, &QAction::triggered, menu, [self, whole] {
                if (self)
                    emit self->linkActivated(QUrl(whole, QUrl::StrictMode));
            });
        }
    }
    menu->addSeparator();
    add(QStringLiteral("Wyczyść"), m_menuKeys.clear, [this] { clear(); });
    if (m_directory) {
        const QString folder = *m_directory;
        add(QStringLiteral("Pokaż folder w menedżerze plików"), {}, [this, folder] { emit revealRequested(folder); });
    }
    return menu;
}

void TalvoTerminalView::clear()
{
    int above = 0;
    {
        const auto core = lockCore();
        core->feed("\x1b[H\x1b[2J\x1b[3J");
        above = core.window().linesAboveBottom();
    }
    reportLinesAboveBottom(above);
    send("\x0c");
    update();
}

void TalvoTerminalView::selectAll()
{
    lockCore().window().selectAll();
    update();
    emit selectionChanged();
}

QList<QUrl> TalvoTerminalView::fileUrls(const QMimeData* mime)
{
    QList<QUrl> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files.append(url);
    return files;
}

// ---- find bar ---------------------------------------------------------------

void TalvoTerminalView::showFindBar()
{
    if (!m_findBar) {
        m_findBar = new TerminalFindBar(this);
        connect(m_findBar, &TerminalFindBar::queryChanged, this, [this] { runSearch(true, false); });
        connect(m_findBar, &TerminalFindBar::nextRequested, this, &TalvoTerminalView::findNext);
        connect(m_findBar, &TerminalFindBar::previousRequested, this, &TalvoTerminalView::findPrevious);
        connect(m_findBar, &TerminalFindBar::closeRequested, this, &TalvoTerminalView::hideFindBar);
    }
    placeFindBar();
    m_findBar->show();
    m_findBar->raise();
    m_findBar->focusQuery();
}

void TalvoTerminalView::hideFindBar()
{
    if (!m_findBar)
        return;
    m_findBar->hide();
    lockCore().window().setSearchMatch(std::nullopt);
    setFocus(Qt::OtherFocusReason);
    update();
}

bool TalvoTerminalView::isFindBarVisible() const
{
    return m_findBar && m_findBar->isVisible();
}

void TalvoTerminalView::findNext()
{
    if (!isFindBarVisible()) {
        showFindBar();
        return;
    }
    runSearch(true, true);
}

void TalvoTerminalView::findPrevious()
{
    if (!isFindBarVisible()) {
        showFindBar();
        return;
    }
    runSearch(false, true);
}

void TalvoTerminalView::runSearch(bool backward, bool fromCurrent)
{
    const QString query = m_findBar ? m_findBar->query() : QString();
    std::optional<SearchMatch> match;
    bool moved = false;
    int above = 0;
    {
        const auto core = lockCore();
        std::optional<TerminalPoint> from;
        if (fromCurrent && core.window().searchMatch())
            from = TerminalPoint{core.window().searchMatch()->line, core.window().searchMatch()->column};
        if (!query.isEmpty())
            match = core->find(query, from, backward);
        core.window().setSearchMatch(match);
        moved = match && revealLine(core, match->line);
        above = core.window().linesAboveBottom();
    }
    if (m_findBar)
        m_findBar->setFound(match.has_value());
    if (moved)
        reportLinesAboveBottom(above);
    update();
}

bool TalvoTerminalView::revealLine(const TerminalCoreLock& core, std::int64_t line)
{
    if (core->altScreen())
        return false;
    const int rows = core->rows();
    const std::int64_t top = core.window().visibleLine(0);
    const std::int64_t bottom = core.window().visibleLine(rows - 1);
    if (line >= top && line <= bottom)
        return false;
    // Put the line a third of the way down, so its context shows.
    const std::int64_t wantedTop = line - rows / 3;
    const std::int64_t wanted = core->screenTop() - wantedTop;
    return scrollBy(core, wanted - core.window().linesAboveBottom());
}

void TalvoTerminalView::placeFindBar()
{
    if (!m_findBar)
        return;
    const QSize hint = m_findBar->sizeHint();
    const int barWidth = std::min(hint.width(), std::max(width() - 16, 120));
    m_findBar->setGeometry(std::max(width() - barWidth - 8, 0), 4, barWidth, hint.height());
}
