/*
 * Shows one path as text, diff, image or message, each on its own page of a stacked layout. A load
 * runs the loader and the line splitting on a pool thread, then hands the result to the GUI
 * thread, where apply() fills the matching page. Each load takes a new run number, and a result
 * whose number, path or mode is no longer current is dropped. A file watcher and a short timer
 * start further loads when the file changes, and those keep the scroll position. Colours are
 * worked out once per theme or content and handed out line by line as the text view asks for them.
 */
#include "TalvoViews/Preview/FilePreviewView.h"

#include "TalvoServices/BackgroundPool.h"
#include "TalvoServices/NativePath.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoViews/Preview/PreviewTextView.h"
#include "TalvoCore/Themes/TerminalPalette.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

PreviewColors PreviewColors::fromPalette(const TalvoCore::Themes::TerminalPalette& palette)
{
    PreviewColors colors;
    colors.foreground = ThemePalette::color(palette.foreground);
    colors.background = ThemePalette::color(palette.background);
    colors.selection = ThemePalette::color(palette.selection);
    // The order is kept, since the colours are later picked by their ANSI index.
    for (const auto& entry : palette.ansi)
        colors.ansi.push_back(ThemePalette::color(entry));
    return colors;
}

QColor PreviewColors::readableAnsi(std::size_t index, std::optional<QColor> behind) const
{
    // Without `behind` the colour is judged on the plain background; a changed diff line passes
    // its tint instead.
    const QColor ground = behind.value_or(background);
    const QColor nearText = ThemePalette::readableOn(ansiOr(index), ground, foreground, ThemePalette::kTextContrast);
    // Where the foreground itself falls short on the ground (Solarized's on a
    // changed line's tint), on toward black or white.
    const QColor beyond = ground.lightnessF() > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    return ThemePalette::readableOn(nearText, ground, beyond, ThemePalette::kTextContrast);
}

// ---- Colours from precomputed ranges ---------------------------------------

// A line gets its colours when it is laid out, which happens only for the
// lines on screen: a 2 MiB file has tens of thousands of lines, and colouring
// them all at once (as a QSyntaxHighlighter does) holds the window for half a second.
class PreviewHighlighter {
public:

    void setSpans(QVector<FilePreviewContent::Span> spans, const PreviewColors& colors)
    {
        // The spans must be in ascending order and must not overlap, because formatsFor() finds
        // the first one by binary search. Clearing the diff kinds is what switches it from diff to
        // syntax colours.
        m_spans = std::move(spans);
        m_diffKinds.clear();
        setColors(colors);
    }

    void setDiff(QVector<FilePreviewContent::LineKind> kinds, const PreviewColors& colors)
    {
        m_spans.clear();
        m_diffKinds = std::move(kinds);
        setColors(colors);
    }

    /// The colours of one line.
    QVector<QTextLayout::FormatRange> formatsFor(int line, int start, QStringView text) const
    {
        // `start` is the line's offset in the whole text, while the ranges returned count from the
        // start of the line.
        QVector<QTextLayout::FormatRange> formats;
        const auto setFormat = [&formats](int start, int length, const QTextCharFormat& format) {
            formats.push_back({start, length, format});
        };
        const auto setColour = [&setFormat](int start, int length, const QColor& colour) {
            QTextCharFormat format;
            format.setForeground(colour);
            setFormat(start, length, format);
        };
        if (!m_diffKinds.isEmpty()) {
            // A line that has no kind stays uncoloured instead of reading past the end of the
            // list.
            if (line >= m_diffKinds.size())
                return formats;
            QTextCharFormat format;
            using Kind = FilePreviewContent::LineKind;
            switch (m_diffKinds[line]) {
            case Kind::Hunk:
                format.setForeground(m_hunk);
                break;
            case Kind::Added:
                format.setForeground(m_added.text);
                format.setBackground(m_added.fill);
                break;
            case Kind::Removed:
                format.setForeground(m_removed.text);
                format.setBackground(m_removed.fill);
                break;
            case Kind::Note:
                format.setForeground(m_note);
                break;
            case Kind::Context:
                return formats;
            }
            // An empty added or removed line has length 0, and a range of that length would cover
            // nothing; at least 1 keeps its tint in the result.
            setFormat(0, std::max<int>(1, static_cast<int>(text.size())), format);
            return formats;
        }
        if (m_spans.isEmpty())
            return formats;
        const int end = start + static_cast<int>(text.size());
        // Skips the spans that end at or before this line. For a line at 100 with 20 characters, a
        // span at 90 of length 10 is passed over, while one at 95 of length 10 is the first taken.
        auto it = std::lower_bound(m_spans.cbegin(), m_spans.cend(), start,
                                   [](const FilePreviewContent::Span& span, int position) {
                                       return span.start + span.length <= position;
                                   });
        for (; it != m_spans.cend() && it->start < end; ++it) {
            // A span may run over several lines, as a block comment does, so it is cut to this
            // one. On a line from 100 to 120, a span from 95 to 105 colours 0 to 5, and one from
            // 118 to 128 colours the last two characters.
            const int from = std::max(it->start, start);
            const int to = std::min(it->start + it->length, end);
            if (to > from)
                setColour(from - start, to - from, m_spanColours[it->kind & 3]);
        }
        return formats;
    }

    /// The colours are worked out here, once, not per line laid out.
    void setColors(const PreviewColors& colors)
    {
        // Indexed by the kind of a span: comments take ANSI colour 8, strings 2, numbers 3 and
        // keywords 5.
        static constexpr std::size_t kAnsiOfKind[] = {8, 2, 3, 5};
        for (std::size_t kind = 0; kind < std::size(kAnsiOfKind); ++kind)
            m_spanColours[kind] = colors.readableAnsi(kAnsiOfKind[kind]);
        m_hunk = colors.readableAnsi(4);
        m_note = colors.readableAnsi(8);
        const auto changed = [&colors](std::size_t index) {
            QColor fill = colors.ansiOr(index);
            fill.setAlphaF(0.12);
            // Read against the tint as it is painted over the background.
            const qreal alpha = fill.alphaF();
            // Mixes one channel as painting the tint would: a front of 200 over a back of 30 at
            // 0.12 gives 50.4, rounded to 50.
            const auto over = [alpha](int front, int back) { return qRound(back + (front - back) * alpha); };
            const QColor behind(over(fill.red(), colors.background.red()), over(fill.green(), colors.background.green()),
                                over(fill.blue(), colors.background.blue()));
            // The text colour is chosen against the opaque mix, but the fill stays translucent,
            // because it is still to be painted over the background.
            return Changed{colors.readableAnsi(index, behind), fill};
        };
        m_added = changed(2);
        m_removed = changed(1);
    }

private:
    /// A changed line: its text on its tint of the mark's colour.
    struct Changed {
        QColor text;
        QColor fill;
    };

    // Positions count in the whole text, not per line.
    QVector<FilePreviewContent::Span> m_spans;
    // One kind per diff line; not being empty is what marks the content as a diff.
    QVector<FilePreviewContent::LineKind> m_diffKinds;
    // One colour per span kind; the lookup masks the kind with 3, so it stays within these four.
    QColor m_spanColours[4];
    QColor m_hunk;
    QColor m_note;
    Changed m_added;
    Changed m_removed;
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
        // No image has been set yet, or an empty one was.
        if (m_image.isNull())
            return;
        const QRect area = rect().adjusted(12, 12, -12, -12);
        // Measured in logical pixels: an image of 400 by 200 with a pixel ratio of 2 takes 200 by
        // 100.
        QSizeF size = m_image.size();
        size /= m_image.devicePixelRatio();
        // Either side being too long is enough to scale both. In an area of 300 by 200, an image
        // of 600 by 200 becomes 300 by 100, and a smaller image keeps its size.
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        // QRect::center() gives a whole pixel. For an area starting at 12 and 101 wide it is 62,
        // while the middle lies at 62.5, so the half is added back.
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

FilePreviewView::FilePreviewView(const Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_fileLoader(&FilePreviewContent::load)
    , m_diffLoader(&FilePreviewContent::loadDiff)
{
    m_stack = new QStackedLayout(this);
    m_text = new PreviewTextView(this);
    m_highlighter = std::make_unique<PreviewHighlighter>();
    // The highlighter is asked at each call, so new spans or colours take effect without setting
    // this function again.
    m_text->setFormats([this](int line, int start, QStringView text) { return m_highlighter->formatsFor(line, start, text); });
    m_image = new PreviewImage(this);
    m_messagePage = new QWidget(this);
    auto* column = new QVBoxLayout(m_messagePage);
    m_message = new QLabel(m_messagePage);
    // Keeps anything in a message that looks like markup from being read as rich text.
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
    // The first page added becomes the current one, so this blank page shows until a load
    // finishes, and shown() reports it as Nothing.
    m_stack->addWidget(new QWidget(this));
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_messagePage);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // Either may be unset: no file shown yet, or nobody to reveal it.
        if (m_path && m_revealer)
            m_revealer(*m_path);
    });

    // Each start begins the wait anew, so a burst of writes leads to one reload. Changes at 0, 50
    // and 120 ms load the file once, at about 320 ms.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(200);
    connect(&m_reloadTimer, &QTimer::timeout, this, [this] { load(true); });
    connect(&m_watcher, &NativeFileWatcher::fileChanged, this, [this] {
        // inotify follows the inode: after a rename-over or a delete the
        // watch is on the wrong file or gone, so it is set up afresh.
        watch(0);
        // Reloads even if the new watch could not be set, so a deleted file gives way to whatever
        // the loader says of it.
        scheduleReload();
    });
}

void FilePreviewView::setLoaders(Loader file, Loader diff)
{
    // Takes effect from the next load; one already under way keeps its own copy. Both loaders are
    // called on a pool thread and must not touch widgets.
    m_fileLoader = std::move(file);
    m_diffLoader = std::move(diff);
}

void FilePreviewView::showFile(const QString& path, bool diff)
{
    // Compared before the members are overwritten below. Switching between the file and its diff
    // starts at the top, since the lines of the two do not correspond.
    const bool keepScroll = m_path && *m_path == path && diff == m_diffMode;
    const bool samePath = m_path && *m_path == path;
    m_path = path;
    m_diffMode = diff;
    // Read out as the file it shows, and whether it is the file or its changes.
    // The name as the header and the window title show it: its controls
    // (a direction override, an escape) shown, never obeyed.
    const QString name = NativePath::shown(QFileInfo(path).fileName());
    m_text->setAccessibleName(diff ? QStringLiteral("Zmiany w %1").arg(name) : name);
    load(keepScroll);
    // Switching the mode alone keeps a working watch; a missing one is tried again.
    if (!samePath || !m_watchedPath || m_watcher.files().isEmpty())
        watch(0);
}

// Defined here because PreviewHighlighter is a complete type only in this file, and the unique_ptr
// that owns it needs that to delete it.
FilePreviewView::~FilePreviewView() = default;

void FilePreviewView::setColors(const PreviewColors& colors)
{
    // Kept for content that arrives later, which apply() passes to the highlighter together with
    // these colours.
    m_colors = colors;
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Text, colors.foreground);
    palette.setColor(QPalette::Highlight, colors.selection);
    palette.setColor(QPalette::HighlightedText, colors.foreground);
    m_text->setPalette(palette);
    // Recoloured in place: a theme switch shows at once, not once the file is read again.
    m_highlighter->setColors(colors);
    // Comes after the highlighter has its new colours, since laying out a line asks for them.
    m_text->relayout();
}

void FilePreviewView::load(bool keepScroll)
{
    if (!m_path)
        return;
    // Makes every earlier load stale. If loads 4 and 5 overlap and 4 finishes last, its number no
    // longer equals m_run and its result is dropped.
    const quint64 generation = ++m_run;
    // The pool thread works on copies of the path, mode and loader, because the members may change
    // or the view may go while it reads.
    const QString path = *m_path;
    const bool diff = m_diffMode;
    const Loader loader = diff ? m_diffLoader : m_fileLoader;
    QPointer<FilePreviewView> guard(this);
    backgroundPool().start([guard, generation, path, diff, keepScroll, loader] {
        FilePreviewContent::Content content = loader(path);
        // Where the lines start is found here too: the view then lays out
        // only the lines on screen, whatever the length of the file.
        std::shared_ptr<const PreviewLines> lines;
        // For a message or an image `lines` stays null, which apply() relies on. Diff lines are
        // joined with one line break between neighbours, so that line numbers can index the kinds.
        if (const auto* plain = std::get_if<FilePreviewContent::Text>(&content))
            lines = PreviewLines::split(plain->text);
        else if (const auto* changes = std::get_if<FilePreviewContent::Diff>(&content))
            lines = PreviewLines::split(changes->lines.join(QLatin1Char('\n')));
        deliverToGui(guard, [generation, path, diff, keepScroll, content = std::move(content), lines](FilePreviewView* view) {
            // Runs on the GUI thread, where these members are changed, so nothing can alter them
            // between this check and apply().
            if (view->m_run != generation || view->m_diffMode != diff || view->m_path != path)
                return;
            view->apply(content, lines, keepScroll);
        });
    });
}

void FilePreviewView::apply(const FilePreviewContent::Content& content, const std::shared_ptr<const PreviewLines>& lines,
                            bool keepScroll)
{
    // Read first, because the new font and the new lines can change the range of the scroll bars
    // and so move them.
    const int vertical = m_text->verticalScrollBar()->value();
    const int horizontal = m_text->horizontalScrollBar()->value();
    // After a message or an image the old scroll position says nothing about the text, so it is
    // kept only if text was on show.
    const bool wasText = m_stack->currentWidget() == m_text;
    // Taken anew at each load, so a changed font setting arrives with the next one.
    m_text->setFont(m_preferences.terminalFont());

    if (const auto* message = std::get_if<FilePreviewContent::Message>(&content)) {
        showMessage(message->text, message->showReveal);
    } else if (const auto* image = std::get_if<FilePreviewContent::Image>(&content)) {
        m_image->setImage(image->image);
        m_stack->setCurrentWidget(m_image);
    } else if (lines) {
        // Lines come only with text or a diff, so what is not text here must be a diff, and
        // std::get cannot throw.
        if (const auto* plain = std::get_if<FilePreviewContent::Text>(&content)) {
            m_highlighter->setSpans(plain->spans, m_colors);
            m_text->setNumbersVisible(true);
        } else {
            m_highlighter->setDiff(std::get<FilePreviewContent::Diff>(content).kinds, m_colors);
            // A diff holds only parts of the file, along with removed lines and labels, so
            // counting its lines would not give the file's line numbers.
            m_text->setNumbersVisible(false);
        }
        // The highlighter is filled before this, so that the new lines are not coloured from the
        // old content's spans or kinds.
        m_text->showLines(lines);
        m_stack->setCurrentWidget(m_text);
        const bool keep = keepScroll && wasText;
        // Set once the new lines are in. A scroll bar limits the value to its range, so if the
        // file became shorter the view ends up at its last position.
        m_text->verticalScrollBar()->setValue(keep ? vertical : 0);
        m_text->horizontalScrollBar()->setValue(keep ? horizontal : 0);
    }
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
    // At most one file is watched at a time, so an empty list afterwards means that adding this
    // path failed.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    const QString path = *m_path;
    // Set even if the watch fails; showFile() therefore also looks at the watcher's list.
    m_watchedPath = path;
    if (m_watcher.addPath(path))
        return;
    // Attempts 0 to 9 each plan another after 300 ms, and attempt 10 plans none, so a file that
    // stays missing is given up after about three seconds.
    if (attempt > 9)
        return;
    QPointer<FilePreviewView> guard(this);
    QTimer::singleShot(300, this, [guard, path, attempt] {
        // The wait may have outlived the view, the view may show another file by now, or another
        // call may have set the watch already.
        if (!guard || guard->m_path != path || !guard->m_watcher.files().isEmpty())
            return;
        guard->watch(attempt + 1);
        // Whatever was written before the watch was in place raised no signal, so the file is read
        // once more.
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
    // The blank first page: no load has finished yet.
    return Shown::Nothing;
}

QString FilePreviewView::messageText() const { return m_message->text(); }
// Asks for the button's own state; isVisible() would also be false whenever the page or window
// around it is not on screen.
bool FilePreviewView::revealShown() const { return !m_reveal->isHidden(); }
QString FilePreviewView::plainText() const { return m_text->toPlainText(); }
QWidget* FilePreviewView::textWidget() const { return m_text; }
QStringList FilePreviewView::visibleLineNumbers() const { return m_text->visibleNumbers(); }
