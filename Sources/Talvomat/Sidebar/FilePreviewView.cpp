#include "Sidebar/FilePreviewView.h"

#include "App/ThemePalette.h"
#include "Settings/TerminalPrefs.h"
#include "Themes/TerminalPalette.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QFont previewFont()
{
    return TerminalPrefs::font();
}

} // namespace

PreviewColors PreviewColors::fromPalette(const TalvoCore::Themes::TerminalPalette& palette)
{
    PreviewColors colors;
    colors.foreground = ThemePalette::color(palette.foreground);
    colors.selection = ThemePalette::color(palette.selection);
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
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Read-only: the text is added in parts, and nothing needs undoing.
        document()->setUndoRedoEnabled(false);
        viewport()->setAutoFillBackground(false);
        setBackgroundVisible(false);
        document()->setDocumentMargin(6);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PreviewTextEdit::formatVisible);
        connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
            if (dy)
                m_gutter->scroll(0, dy);
            else
                m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
        });
        setNumbersVisible(true);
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
        const int screen = static_cast<int>(viewport()->height() / lineHeight) + 1;
        for (int i = 0; i < screen && block.previous().isValid(); ++i)
            block = block.previous();
        QTextDocument* doc = document();
        for (int i = 0; i < 3 * screen && block.isValid(); ++i, block = block.next()) {
            if (block.userState() == kFormatted)
                continue;
            block.setUserState(kFormatted);
            const auto formats = m_formats(block);
            if (formats.isEmpty())
                continue;
            block.layout()->setFormats(formats);
            doc->markContentsDirty(block.position(), block.length());
        }
    }

    void setNumbersVisible(bool visible)
    {
        m_numbers = visible;
        m_gutter->setVisible(visible);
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
        QPlainTextEdit::resizeEvent(event);
        formatVisible();
        const QRect area = contentsRect();
        m_gutter->setGeometry(area.left(), area.top(), kGutterWidth, area.height());
    }

private:
    static constexpr int kGutterWidth = 44;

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
            font.setPixelSize(std::max(9, font.pixelSize() > 0 ? font.pixelSize() - 2 : 11));
            painter.setFont(font);
            QColor colour = palette().color(QPalette::Text);
            colour.setAlphaF(0.35);
            painter.setPen(colour);
            QTextBlock block = m_edit->firstVisibleBlock();
            const int lastNumbered = m_edit->lastNumberedBlock();
            qreal top = m_edit->blockBoundingGeometry(block).translated(m_edit->contentOffset()).top();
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

    static constexpr int kFormatted = 1;

    Gutter* m_gutter;
    bool m_numbers = true;
    std::function<QVector<QTextLayout::FormatRange>(const QTextBlock&)> m_formats;
};

// ---- Colours from precomputed ranges ---------------------------------------

// Formats are given to the blocks on screen only, when they come into view:
// a 2 MiB file has tens of thousands of lines, and colouring them all at once
// (as a QSyntaxHighlighter does) holds the window for half a second.
class PreviewHighlighter {
public:

    void setSpans(QVector<FilePreviewContent::Span> spans, const PreviewColors& colors)
    {
        m_spans = std::move(spans);
        m_diffKinds.clear();
        m_colors = colors;
    }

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
            if (line >= m_diffKinds.size())
                return formats;
            QTextCharFormat format;
            using Kind = FilePreviewContent::LineKind;
            switch (m_diffKinds[line]) {
            case Kind::Hunk:
                format.setForeground(m_colors.ansiOr(4));
                break;
            case Kind::Added:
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
            setFormat(0, std::max<int>(1, static_cast<int>(text.size())), format);
            return formats;
        }
        if (m_spans.isEmpty())
            return formats;
        const int start = block.position();
        const int end = start + static_cast<int>(text.size());
        auto it = std::lower_bound(m_spans.cbegin(), m_spans.cend(), start,
                                   [](const FilePreviewContent::Span& span, int position) {
                                       return span.start + span.length <= position;
                                   });
        static constexpr int kAnsiOfKind[] = {8, 2, 3, 5};
        for (; it != m_spans.cend() && it->start < end; ++it) {
            const int from = std::max(it->start, start);
            const int to = std::min(it->start + it->length, end);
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
        size /= m_image.devicePixelRatio();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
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
    m_text->setFormats([this](const QTextBlock& block) { return m_highlighter->formatsFor(block); });
    m_image = new PreviewImage(this);
    m_messagePage = new QWidget(this);
    auto* column = new QVBoxLayout(m_messagePage);
    m_message = new QLabel(m_messagePage);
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
    m_stack->addWidget(new QWidget(this));
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_messagePage);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_path && m_revealer)
            m_revealer(*m_path);
    });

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

void FilePreviewView::setLoaders(Loader file, Loader diff)
{
    m_fileLoader = std::move(file);
    m_diffLoader = std::move(diff);
}

void FilePreviewView::show(const QString& path, bool diff)
{
    const bool keepScroll = m_path && *m_path == path && diff == m_diffMode;
    const bool samePath = m_path && *m_path == path;
    m_path = path;
    m_diffMode = diff;
    load(keepScroll);
    if (!samePath || !m_watchedPath || m_watcher.files().isEmpty())
        watch(0);
}

FilePreviewView::~FilePreviewView() = default;

void FilePreviewView::setColors(const PreviewColors& colors)
{
    m_colors = colors;
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Text, colors.foreground);
    palette.setColor(QPalette::Highlight, colors.selection);
    palette.setColor(QPalette::HighlightedText, colors.foreground);
    m_text->setPalette(palette);
    load(true);
}

void FilePreviewView::load(bool keepScroll)
{
    if (!m_path)
        return;
    const quint64 generation = ++m_run;
    const QString path = *m_path;
    const bool diff = m_diffMode;
    const Loader loader = diff ? m_diffLoader : m_fileLoader;
    QPointer<FilePreviewView> guard(this);
    QThreadPool::globalInstance()->start([guard, generation, path, diff, keepScroll, loader] {
        FilePreviewContent::Content content = loader(path);
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, generation, path, diff, keepScroll, content = std::move(content)] {
                if (!guard || guard->m_run != generation || guard->m_diffMode != diff || guard->m_path != path)
                    return;
                guard->apply(content, keepScroll, diff);
            },
            Qt::QueuedConnection);
    });
}

void FilePreviewView::apply(const FilePreviewContent::Content& content, bool keepScroll, bool diff)
{
    const int vertical = m_text->verticalScrollBar()->value();
    const int horizontal = m_text->horizontalScrollBar()->value();
    const bool wasText = m_stack->currentWidget() == m_text;
    QFont font = previewFont();
    m_text->setFont(font);

    if (const auto* message = std::get_if<FilePreviewContent::Message>(&content)) {
        showMessage(message->text, message->showReveal);
    } else if (const auto* image = std::get_if<FilePreviewContent::Image>(&content)) {
        m_image->setImage(image->image);
        m_stack->setCurrentWidget(m_image);
    } else {
        QString text;
        if (const auto* plain = std::get_if<FilePreviewContent::Text>(&content)) {
            m_highlighter->setSpans(plain->spans, m_colors);
            m_text->setNumbersVisible(true);
            text = plain->text;
        } else {
            const auto& changes = std::get<FilePreviewContent::Diff>(content);
            m_highlighter->setDiff(changes.kinds, m_colors);
            m_text->setNumbersVisible(false);
            text = changes.lines.join(QLatin1Char('\n'));
        }
        m_stack->setCurrentWidget(m_text);
        fill(text, 0, m_run, keepScroll && wasText ? std::optional<QPoint>(QPoint(horizontal, vertical)) : std::nullopt);
        return;
    }
    emit loaded();
}

void FilePreviewView::fill(const QString& text, qsizetype offset, quint64 generation, std::optional<QPoint> scroll)
{
    if (generation != m_run)
        return;
    // A long text goes in parts, about 8 ms of work per turn of the event
    // loop: setting two megabytes at once holds the window for a quarter of
    // a second or more. The first part shows at once, at the top.
    constexpr int kLinesPerPart = 250;
    constexpr qint64 kBudgetNs = 8'000'000;
    const auto nextEnd = [&text](qsizetype from) {
        qsizetype end = from;
        for (int lines = 0; lines < kLinesPerPart && end < text.size(); ++lines) {
            const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), end);
            end = lineFeed < 0 ? text.size() : lineFeed + 1;
        }
        return end;
    };
    QElapsedTimer clock;
    clock.start();
    qsizetype end = nextEnd(offset);
    if (offset == 0) {
        m_text->setPlainText(end == text.size() ? text : text.left(end));
        m_text->verticalScrollBar()->setValue(0);
        m_text->horizontalScrollBar()->setValue(0);
    } else {
        QTextCursor cursor(m_text->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(offset, end - offset));
    }
    while (end < text.size() && clock.nsecsElapsed() < kBudgetNs) {
        const qsizetype from = end;
        end = nextEnd(from);
        QTextCursor cursor(m_text->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(from, end - from));
    }
    if (end < text.size()) {
        m_text->formatVisible();
        QPointer<FilePreviewView> guard(this);
        QTimer::singleShot(0, this, [guard, text, end, generation, scroll] {
            if (guard)
                guard->fill(text, end, generation, scroll);
        });
        return;
    }
    if (scroll) {
        m_text->verticalScrollBar()->setValue(scroll->y());
        m_text->horizontalScrollBar()->setValue(scroll->x());
    }
    m_text->formatVisible();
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
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    const QString path = *m_path;
    m_watchedPath = path;
    if (m_watcher.addPath(path))
        return;
    if (attempt > 9)
        return;
    QPointer<FilePreviewView> guard(this);
    QTimer::singleShot(300, this, [guard, path, attempt] {
        if (!guard || guard->m_path != path || !guard->m_watcher.files().isEmpty())
            return;
        guard->watch(attempt + 1);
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
bool FilePreviewView::revealShown() const { return !m_reveal->isHidden(); }
QString FilePreviewView::plainText() const { return m_text->toPlainText(); }
QWidget* FilePreviewView::textWidget() const { return m_text; }
QStringList FilePreviewView::visibleLineNumbers() const { return m_text->visibleNumbers(); }
