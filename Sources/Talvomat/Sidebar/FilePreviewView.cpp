/*
 * Shows a file or its diff as text, an image or a message, and loads it again when the file
 * changes. Each load runs on a pool thread, which also builds the text document; the result is
 * queued to the GUI thread and dropped there if a newer load has begun. Colours are not part of
 * the document: the editor asks the highlighter for them line by line as lines come into view. A
 * file watcher and a short timer start the reloads, which try to keep the scroll position.
 */
#include "Sidebar/FilePreviewView.h"

#include "App/ThemePalette.h"
#include "Settings/TerminalPrefs.h"
#include "Themes/TerminalPalette.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFont previewFont()
{
    return TerminalPrefs::font();
}

/// A read-only plain-text document holding `text`, built on the calling
/// thread and handed over to `owner` (the GUI thread); the last holder's
/// release deletes it there.
std::shared_ptr<QTextDocument> previewDocument(const QString& text, const QFont& font, QThread* owner)
{
    // Created without a parent: an object that has one cannot be moved to another thread.
    auto* document = new QTextDocument;
    document->setUndoRedoEnabled(false);
    // QPlainTextEdit takes only documents that have this kind of layout.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font);
    // The same margin as the editor gives its own first document.
    document->setDocumentMargin(6);
    document->setPlainText(text);
    // The editor clears every line's layout when it takes the document, and
    // makes the ones missing on the way: tens of thousands of allocations
    // that belong here, not on the GUI thread.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout();
    // Comes after all the building, as only the thread that owns an object may push it to another
    // one.
    document->moveToThread(owner);
    // The last reference may be dropped on either thread. On the owner's it is deleted at once;
    // from another, deleteLater() leaves the deletion to the owner's event loop.
    return std::shared_ptr<QTextDocument>(document, [](QTextDocument* gone) {
        if (gone->thread() == QThread::currentThread())
            delete gone;
        else
            gone->deleteLater();
    });
}

} // namespace

PreviewColors PreviewColors::fromPalette(const TalvoCore::Themes::TerminalPalette& palette)
{
    PreviewColors colors;
    colors.foreground = ThemePalette::color(palette.foreground);
    colors.selection = ThemePalette::color(palette.selection);
    // The palette's order is kept, so a colour has the same index in both lists.
    for (const auto& entry : palette.ansi)
        colors.ansi.push_back(ThemePalette::color(entry));
    return colors;
}

// ---- Text with a line-number gutter ----------------------------------------

class PreviewTextEdit : public QPlainTextEdit {
public:
    explicit PreviewTextEdit(QWidget* parent)
        : QPlainTextEdit(parent)
        , m_gutter(new Gutter(this))
    {
        setReadOnly(true);
        // Without wrapping a block is one line high, which the height estimate in showDocument()
        // relies on.
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        // Set after setReadOnly(), which resets these flags itself.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Read-only: the text is added in parts, and nothing needs undoing.
        document()->setUndoRedoEnabled(false);
        viewport()->setAutoFillBackground(false);
        setBackgroundVisible(false);
        document()->setDocumentMargin(6);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PreviewTextEdit::formatVisible);
        // A non-zero dy means that the text was scrolled by that many pixels, so the gutter moves
        // along with it; otherwise the strip beside the changed text is repainted.
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
            if (dy)
                m_gutter->scroll(0, dy);
            else
                m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
        });
        setNumbersVisible(true);
    }

    // The editor is a child widget, deleted by the QWidget base after the members of
    // FilePreviewView are gone, among them the highlighter that the callback reads. Clearing the
    // callback first keeps a scroll during the teardown from reaching it.
    ~PreviewTextEdit() override
    {
        // The editor lets go of the document before the document goes; the
        // colours' source may be gone already.
        m_formats = nullptr;
        if (m_document)
            setDocument(nullptr);
    }

    /// Shows a document built elsewhere; the one shown before goes once no one holds it.
    void showDocument(std::shared_ptr<QTextDocument> document)
    {
        // Setting an equal font would lay every line out again.
        if (document->defaultFont() != font())
            document->setDefaultFont(font());
        // A scroll bar that appears narrows the text, and a new width lays
        // every line out again: it is put in place while the old (small)
        // document is still shown.
        const bool tall = document->blockCount() * fontMetrics().lineSpacing() > viewport()->height();
        // For example, 100 lines of 20 pixels make 2000, more than a viewport of 600, so the bar
        // is there from the start.
        setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        // The order matters: the editor takes the new document while m_document still holds the
        // old one, so it never points to a deleted document. The document has no parent, so the
        // editor does not delete it either.
        setDocument(document.get());
        m_document = std::move(document);
    }

    /// Where the colours of a line come from; lines get them as they come into view.
    void setFormats(std::function<QVector<QTextLayout::FormatRange>(const QTextBlock&)> formats)
    {
        m_formats = std::move(formats);
    }

    /// Colours the lines on screen, and a screen above and below, that have none yet.
    void formatVisible()
    {
        if (!m_formats)
            return;
        QTextBlock block = firstVisibleBlock();
        const qreal lineHeight = std::max<qreal>(1, fontMetrics().lineSpacing());
        // Rounded up by one for a partly visible line: 600 pixels at 20 a line give 31.
        const int screen = static_cast<int>(viewport()->height() / lineHeight) + 1;
        // Steps back one screen at most; near the top there are fewer lines to step over, and the
        // pass below reaches further down instead.
        for (int i = 0; i < screen && block.previous().isValid(); ++i)
            block = block.previous();
        // One change for all of them: the lines are laid out again only
        // when painted, not one by one here.
        int from = -1;
        int to = -1;
        for (int i = 0; i < 3 * screen && block.isValid(); ++i, block = block.next()) {
            if (block.userState() == kFormatted)
                continue;
            // Marked before the colours are known, so a line that turns out to have none is not
            // asked about again. The mark lives in the block, so a new document starts with no
            // marks.
            block.setUserState(kFormatted);
            const auto formats = m_formats(block);
            if (formats.isEmpty())
                continue;
            block.layout()->setFormats(formats);
            if (from < 0)
                from = block.position();
            // length() counts the line break too, so the range runs to the start of the next
            // block.
            to = block.position() + block.length();
        }
        // The range spans from the first to the last newly coloured line; when nothing was
        // coloured, nothing is redrawn.
        if (from >= 0)
            document()->markContentsDirty(from, to - from);
    }

    void setNumbersVisible(bool visible)
    {
        m_numbers = visible;
        m_gutter->setVisible(visible);
        // The gutter stands in this left margin, outside the viewport; without numbers the text
        // gets the room back.
        setViewportMargins(visible ? kGutterWidth : 0, 0, 0, 0);
    }

    /// The numbers of the visible lines; a final empty line after the last
    /// line break gets none, and an empty text still shows 1.
    QStringList visibleNumbers() const
    {
        QStringList numbers;
        if (!m_numbers)
            return numbers;
        QTextBlock block = firstVisibleBlock();
        const int lastNumbered = lastNumberedBlock();
        // contentOffset() turns document coordinates into viewport ones, so top may be negative
        // for a line that is partly scrolled out.
        qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
        while (block.isValid() && top <= viewport()->height()) {
            if (block.blockNumber() > lastNumbered)
                break;
            if (block.isVisible())
                numbers << QString::number(block.blockNumber() + 1);
            top += blockBoundingRect(block).height();
            block = block.next();
        }
        return numbers;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The base class goes first, so that the viewport has its new size when formatVisible()
        // counts the lines that fit.
        QPlainTextEdit::resizeEvent(event);
        formatVisible();
        const QRect area = contentsRect();
        // The gutter is in no layout, so it is placed by hand at each resize.
        m_gutter->setGeometry(area.left(), area.top(), kGutterWidth, area.height());
    }

private:
    static constexpr int kGutterWidth = 44;

    // Paints the line numbers beside the text. Being nested in the editor lets it call the
    // editor's protected block geometry methods.
    class Gutter : public QWidget {
    public:
        explicit Gutter(PreviewTextEdit* edit)
            : QWidget(edit)
            , m_edit(edit)
        {
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            QFont font = m_edit->font();
            // Two pixels smaller than the text but at least 9: 13 gives 11, and 10 gives 9. A font
            // set in points reports a pixel size of -1 and gets 11.
            font.setPixelSize(std::max(9, font.pixelSize() > 0 ? font.pixelSize() - 2 : 11));
            painter.setFont(font);
            QColor colour = palette().color(QPalette::Text);
            colour.setAlphaF(0.35);
            painter.setPen(colour);
            QTextBlock block = m_edit->firstVisibleBlock();
            const int lastNumbered = m_edit->lastNumberedBlock();
            qreal top = m_edit->blockBoundingGeometry(block).translated(m_edit->contentOffset()).top();
            // The same walk as in visibleNumbers(): heights are added up from the first visible
            // block until the bottom edge or the last numbered line is passed.
            while (block.isValid() && top <= height() && block.blockNumber() <= lastNumbered) {
                const qreal lineHeight = m_edit->blockBoundingRect(block).height();
                if (block.isVisible())
                    painter.drawText(QRectF(0, top, width() - 6, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                                     QString::number(block.blockNumber() + 1));
                top += lineHeight;
                block = block.next();
            }
        }

    private:
        PreviewTextEdit* m_edit;
    };

    int lastNumberedBlock() const
    {
        const QTextDocument* doc = document();
        const int count = doc->blockCount();
        if (count > 1 && doc->lastBlock().length() <= 1)
            return count - 2;
        return count - 1;
    }

    // Differs from -1, the state of a block that was never given one.
    static constexpr int kFormatted = 1;

    Gutter* m_gutter;
    // Keeps the shown document alive, as the editor itself holds only a plain pointer.
    std::shared_ptr<QTextDocument> m_document;
    bool m_numbers = true;
    std::function<QVector<QTextLayout::FormatRange>(const QTextBlock&)> m_formats;
};

// ---- Colours from precomputed ranges ---------------------------------------

// Formats are given to the blocks on screen only, when they come into view:
// a 2 MiB file has tens of thousands of lines, and colouring them all at once
// (as a QSyntaxHighlighter does) holds the window for half a second.
class PreviewHighlighter {
public:

    // Spans are character ranges in the whole text, in ascending order. Clearing the diff kinds
    // matters, since formatsFor() takes the text for a diff as long as there are any.
    void setSpans(QVector<FilePreviewContent::Span> spans, const PreviewColors& colors)
    {
        m_spans = std::move(spans);
        m_diffKinds.clear();
        m_colors = colors;
    }

    // Needs one kind for each line, in the order of the lines in the document.
    void setDiff(QVector<FilePreviewContent::LineKind> kinds, const PreviewColors& colors)
    {
        m_spans.clear();
        m_diffKinds = std::move(kinds);
        m_colors = colors;
    }

    /// The colours of one line.
    QVector<QTextLayout::FormatRange> formatsFor(const QTextBlock& block) const
    {
        QVector<QTextLayout::FormatRange> formats;
        const QString text = block.text();
        const auto setFormat = [&formats](int start, int length, const QTextCharFormat& format) {
            formats.push_back({start, length, format});
        };
        const auto setColour = [&setFormat](int start, int length, const QColor& colour) {
            QTextCharFormat format;
            format.setForeground(colour);
            setFormat(start, length, format);
        };
        if (!m_diffKinds.isEmpty()) {
            const int line = block.blockNumber();
            // A line beyond the list of kinds stays uncoloured.
            if (line >= m_diffKinds.size())
                return formats;
            QTextCharFormat format;
            using Kind = FilePreviewContent::LineKind;
            switch (m_diffKinds[line]) {
            case Kind::Hunk:
                format.setForeground(m_colors.ansiOr(4));
                break;
            case Kind::Added:
            // Both kinds get a faint background in the colour of their text.
            case Kind::Removed: {
                const QColor colour = m_colors.ansiOr(m_diffKinds[line] == Kind::Added ? 2 : 1);
                format.setForeground(colour);
                QColor background = colour;
                background.setAlphaF(0.12);
                format.setBackground(background);
                break;
            }
            case Kind::Note:
                format.setForeground(m_colors.ansiOr(8));
                break;
            case Kind::Context:
                return formats;
            }
            // The whole line gets one format; an empty line gets a range of length 1 instead of an
            // empty one.
            setFormat(0, std::max<int>(1, static_cast<int>(text.size())), format);
            return formats;
        }
        if (m_spans.isEmpty())
            return formats;
        const int start = block.position();
        const int end = start + static_cast<int>(text.size());
        // Finds the first span that ends after the line's start, skipping the earlier ones by
        // binary search, which needs the spans' ends in ascending order. A span at 10 of length 5
        // is skipped for a line starting at 15, but found for one starting at 12.
        auto it = std::lower_bound(m_spans.cbegin(), m_spans.cend(), start,
                                   [](const FilePreviewContent::Span& span, int position) {
                                       return span.start + span.length <= position;
                                   });
        static constexpr int kAnsiOfKind[] = {8, 2, 3, 5};
        for (; it != m_spans.cend() && it->start < end; ++it) {
            // A span may cover several lines, so it is cut to this one, and the result is counted
            // from the line's start. A span from 10 to 30 on a line from 20 to 25 gives 0 to 5.
            const int from = std::max(it->start, start);
            const int to = std::min(it->start + it->length, end);
            // The mask keeps the index within the table's four entries.
            if (to > from)
                setColour(from - start, to - from, m_colors.ansiOr(kAnsiOfKind[it->kind & 3]));
        }
        return formats;
    }

private:
    QVector<FilePreviewContent::Span> m_spans;
    QVector<FilePreviewContent::LineKind> m_diffKinds;
    PreviewColors m_colors;
};

// ---- An image scaled down to fit, never up ---------------------------------

class PreviewImage : public QWidget {
public:
    using QWidget::QWidget;

    void setImage(QImage image)
    {
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        const QRect area = rect().adjusted(12, 12, -12, -12);
        QSizeF size = m_image.size();
        // From image pixels to logical ones: 400 pixels at a ratio of 2 take up 200.
        size /= m_image.devicePixelRatio();
        // Only a size that overflows is scaled, so small images keep theirs: 800 x 400 in an area
        // of 400 x 400 becomes 400 x 200.
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        // QRect::center() names a whole pixel; the added half moves the point to that pixel's
        // middle.
        const QRectF target(area.center().x() - size.width() / 2 + 0.5, area.center().y() - size.height() / 2 + 0.5,
                            size.width(), size.height());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// ---- The preview ------------------------------------------------------------

FilePreviewView::FilePreviewView(QWidget* parent)
    : QWidget(parent)
    , m_fileLoader(&FilePreviewContent::load)
    , m_diffLoader(&FilePreviewContent::loadDiff)
{
    m_stack = new QStackedLayout(this);
    m_text = new PreviewTextEdit(this);
    m_highlighter = std::make_unique<PreviewHighlighter>();
    // The highlighter is looked up at each call, so new spans or diff kinds take effect without
    // setting the callback again.
    m_text->setFormats([this](const QTextBlock& block) { return m_highlighter->formatsFor(block); });
    m_image = new PreviewImage(this);
    m_messagePage = new QWidget(this);
    auto* column = new QVBoxLayout(m_messagePage);
    m_message = new QLabel(m_messagePage);
    // Keeps a message that contains markup characters from being shown as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_reveal = new QPushButton(QStringLiteral("Pokaż w menedżerze plików"), m_messagePage);
    column->addStretch(1);
    column->addWidget(m_message);
    column->addSpacing(10);
    column->addWidget(m_reveal, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // An empty page, current until the first result arrives because it is added first; shown()
    // reports it as Nothing.
    m_stack->addWidget(new QWidget(this));
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_messagePage);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_path && m_revealer)
            m_revealer(*m_path);
    });

    // Each start() sets the single shot back to 200 ms, so a burst of change signals ends in one
    // load after the last of them.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(200);
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] { load(true); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString&) {
        // inotify follows the inode: after a rename-over or a delete the
        // watch is on the wrong file or gone, so it is set up afresh.
        watch(0);
        scheduleReload();
    });
}

// Loaders are called on a pool thread, so they must not touch widgets. New ones apply from the
// next load; one already running keeps its own copy.
void FilePreviewView::setLoaders(Loader file, Loader diff)
{
    m_fileLoader = std::move(file);
    m_diffLoader = std::move(diff);
}

void FilePreviewView::show(const QString& path, bool diff)
{
    // Worked out before the members are overwritten. Only the same path in the same mode keeps its
    // scroll position.
    const bool keepScroll = m_path && *m_path == path && diff == m_diffMode;
    const bool samePath = m_path && *m_path == path;
    m_path = path;
    m_diffMode = diff;
    load(keepScroll);
    // Going from file to diff keeps a working watch; a lost one is set up again even for the same
    // path.
    if (!samePath || !m_watchedPath || m_watcher.files().isEmpty())
        watch(0);
}

// Defined here, where PreviewHighlighter is complete, as the unique_ptr must be able to delete it.
FilePreviewView::~FilePreviewView() = default;

void FilePreviewView::setColors(const PreviewColors& colors)
{
    m_colors = colors;
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Text, colors.foreground);
    palette.setColor(QPalette::Highlight, colors.selection);
    palette.setColor(QPalette::HighlightedText, colors.foreground);
    m_text->setPalette(palette);
    // Colours already given to lines stay in the old document, whose lines are marked as done. A
    // reload brings a fresh document that is coloured anew.
    load(true);
}

void FilePreviewView::load(bool keepScroll)
{
    if (!m_path)
        return;
    // Each load gets its own number and makes the earlier ones stale.
    const quint64 generation = ++m_run;
    // The path, mode and loader are copied for the worker, which must not read the members while
    // the GUI thread may change them.
    const QString path = *m_path;
    const bool diff = m_diffMode;
    const Loader loader = diff ? m_diffLoader : m_fileLoader;
    // Read here: the preferences belong to the GUI thread.
    const QFont font = previewFont();
    QPointer<FilePreviewView> guard(this);
    QThread* gui = thread();
    QThreadPool::globalInstance()->start([guard, generation, path, diff, keepScroll, loader, font, gui] {
        FilePreviewContent::Content content = loader(path);
        // The text's document is built here too: filling a document with
        // two megabytes allocates and copies for hundreds of milliseconds,
        // which the window would otherwise wait for.
        std::shared_ptr<QTextDocument> document;
        // For an image or a message the document stays null, and apply() does not need one.
        if (const auto* plain = std::get_if<FilePreviewContent::Text>(&content))
            document = previewDocument(plain->text, font, gui);
        else if (const auto* changes = std::get_if<FilePreviewContent::Diff>(&content))
            document = previewDocument(changes->lines.join(QLatin1Char('\n')), font, gui);
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, generation, path, diff, keepScroll, content = std::move(content), document] {
                // Runs on the GUI thread, where the members may be read. If load 4 finishes after
                // load 5 has begun, m_run is 5 and the result of load 4 is dropped.
                if (!guard || guard->m_run != generation || guard->m_diffMode != diff || guard->m_path != path)
                    return;
                guard->apply(content, document, keepScroll);
            },
            Qt::QueuedConnection);
    });
}

void FilePreviewView::apply(const FilePreviewContent::Content& content, const std::shared_ptr<QTextDocument>& document,
                            bool keepScroll)
{
    // Read before the document is replaced, since that changes the scroll bars.
    const int vertical = m_text->verticalScrollBar()->value();
    const int horizontal = m_text->horizontalScrollBar()->value();
    // The scroll values belong to the shown content only if the text page was the current one.
    const bool wasText = m_stack->currentWidget() == m_text;
    // The worker used the same preference, so showDocument() normally finds equal fonts; if the
    // setting changed meanwhile, the document takes the new one.
    m_text->setFont(previewFont());

    if (const auto* message = std::get_if<FilePreviewContent::Message>(&content)) {
        showMessage(message->text, message->showReveal);
    } else if (const auto* image = std::get_if<FilePreviewContent::Image>(&content)) {
        m_image->setImage(image->image);
        m_stack->setCurrentWidget(m_image);
    } else if (document) {
        if (const auto* plain = std::get_if<FilePreviewContent::Text>(&content)) {
            // Filled before the document is handed over, as scrolling or resizing the editor can
            // already ask for colours.
            m_highlighter->setSpans(plain->spans, m_colors);
            m_text->setNumbersVisible(true);
        } else {
            m_highlighter->setDiff(std::get<FilePreviewContent::Diff>(content).kinds, m_colors);
            m_text->setNumbersVisible(false);
        }
        // Shown first, at its size, while it holds the small document: a
        // resize later would lay the big one out once more.
        m_stack->setCurrentWidget(m_text);
        m_text->showDocument(document);
        const bool keep = keepScroll && wasText;
        // setValue() limits the value to the bar's range, so a file that became shorter ends up at
        // its last lines.
        m_text->verticalScrollBar()->setValue(keep ? vertical : 0);
        m_text->horizontalScrollBar()->setValue(keep ? horizontal : 0);
        // Called outright, since the scroll bar sends no signal when its value stays the same, as
        // from 0 to 0.
        m_text->formatVisible();
    }
    // Sent for messages and images too, but not for a load that was dropped as stale.
    emit loaded();
}

void FilePreviewView::showMessage(const QString& text, bool reveal)
{
    m_message->setText(text);
    m_reveal->setVisible(reveal);
    m_stack->setCurrentWidget(m_messagePage);
}

void FilePreviewView::watch(int attempt)
{
    if (!m_path)
        return;
    // One file at most is watched, so the old path goes before the new one is added.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    const QString path = *m_path;
    m_watchedPath = path;
    // Fails while the file does not exist, for instance between a delete and the new file taking
    // its place.
    if (m_watcher.addPath(path))
        return;
    // Attempts 0 to 9 each plan another try, so there are ten retries at 300 ms, about three
    // seconds in all.
    if (attempt > 9)
        return;
    QPointer<FilePreviewView> guard(this);
    QTimer::singleShot(300, this, [guard, path, attempt] {
        // Gives up when another path is shown by now, or when another call has already set up a
        // watch.
        if (!guard || guard->m_path != path || !guard->m_watcher.files().isEmpty())
            return;
        guard->watch(attempt + 1);
        // Changes made while there was no watch sent no signal, so the file is read again once it
        // can be watched.
        if (!guard->m_watcher.files().isEmpty())
            guard->load(true);
    });
}

void FilePreviewView::scheduleReload()
{
    m_reloadTimer.start();
}

FilePreviewView::Shown FilePreviewView::shown() const
{
    QWidget* current = m_stack->currentWidget();
    if (current == m_text)
        return Shown::Text;
    if (current == m_image)
        return Shown::Image;
    if (current == m_messagePage)
        return Shown::Message;
    return Shown::Nothing;
}

QString FilePreviewView::messageText() const { return m_message->text(); }
// isVisible() would also be false while the preview itself is not on screen; isHidden() tells only
// whether the button was hidden.
bool FilePreviewView::revealShown() const { return !m_reveal->isHidden(); }
QString FilePreviewView::plainText() const { return m_text->toPlainText(); }
QWidget* FilePreviewView::textWidget() const { return m_text; }
QStringList FilePreviewView::visibleLineNumbers() const { return m_text->visibleNumbers(); }
