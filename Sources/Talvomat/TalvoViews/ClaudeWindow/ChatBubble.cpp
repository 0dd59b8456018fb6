/*
 * Turns a message into a column of widgets: a caption, then text views and code blocks grouped in
 * chunks, then a copy button for Claude's replies. The text is first split into parts, which wait
 * in a queue; buildSome drains it in short turns on the GUI thread and emits built() when it is
 * empty. A long text is split on the background pool, and its parts are posted back to the GUI
 * thread. The palette is borrowed through a pointer that the bubble and its code blocks read when
 * painting, so it must outlive them.
 */
#include "TalvoViews/ClaudeWindow/ChatBubble.h"

#include "TalvoServices/BackgroundPool.h"
#include "TalvoServices/Opener.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/ClaudeWindow/ChatMarkup.h"
#include "TalvoWidgets/AutoHeightTextView.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

/// Pieces of prose are laid out separately beyond this many characters.
constexpr qsizetype kPieceSize = 16000;
/// How long one turn of building may hold the event loop.
constexpr int kSliceMs = 4;
/// Longer texts are split into parts off the GUI thread.
constexpr qsizetype kSplitOffThreadAbove = 64 * 1024;
/// Parts per chunk of a long message.
constexpr int kChunkParts = 12;

QToolButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(11);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    return button;
}

void copyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

/// Links take the theme's accent: the HTML reader colours them from the
/// application's palette once, when the text is read, and a dark theme would
/// keep them dark blue.
void colourLinks(QTextDocument* document, const QColor& colour)
{
    // The ranges are gathered before anything is recoloured, because merging a format changes the
    // fragments this loop walks over.
    QList<std::pair<int, int>> ranges;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) ranges.append({it.fragment().position(), it.fragment().length()});
    QTextCharFormat format;
    format.setForeground(colour);
    QTextCursor cursor(document);
    for (const auto& [start, length] : ranges) {
        cursor.setPosition(start);
        // Selects the link's text: for a link at 10 of length 5 the anchor is at 10 and the cursor
        // at 15. Merging then sets only the foreground and leaves the link's address in place.
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

void openLink(const QUrl& url)
{
    opener().openLink(url, Opener::Links::WebAndMail);
}

/// A fenced code block: monospaced, literal, with its own copy button.
class CodeBlock : public QFrame {
public:
    CodeBlock(const QString& code, const TalvoCore::Themes::UIPalette* ui, QWidget* parent)
        : QFrame(parent)
        , m_ui(ui)
    {
        setObjectName(QStringLiteral("codeBlock"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(4);
        auto* text = new AutoHeightTextView(this);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        text->setFont(mono);
        text->document()->setDefaultFont(mono);
        text->setContent(code, false);
        layout->addWidget(text);
        auto* copy = linkButton(QStringLiteral("Kopiuj kod"), this);
        copy->setObjectName(QStringLiteral("copyCode"));
        // The lambda holds its own copy of the code, so the clipboard gets the source string
        // rather than text read back from the view.
        connect(copy, &QToolButton::clicked, this, [code] { copyText(code); });
        layout->addWidget(copy, 0, Qt::AlignLeft);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the centre of the 1-pixel pen in the middle of the edge
        // pixels, so the straight sides come out sharp.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, ThemePalette::color(m_ui->background));
        p.setPen(QPen(ThemePalette::color(m_ui->line), 1));
        p.drawPath(path);
    }

private:
    const TalvoCore::Themes::UIPalette* m_ui;
};

/// A group of parts of a long message whose height is settled inside it: the
/// layouts around it see one item of a fixed height, so adding a part to a
/// huge reply does not make every layout above walk every part again.
class Chunk : public QWidget {
public:
    explicit Chunk(QWidget* parent)
        : QWidget(parent)
        , m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(4);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void add(QWidget* part)
    {
        m_layout->addWidget(part);
        ++m_count;
        settle();
    }
    int count() const { return m_count; }

    // Answering false keeps the layouts above from asking for a height for each width, which would
    // walk all the parts again; they use the fixed height instead.
    bool hasHeightForWidth() const override { return false; }
    QSize sizeHint() const override { return {m_layout->sizeHint().width(), height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        settle();
    }

private:
    // Gives the chunk the height its parts need at the present width. It runs after each added
    // part and each resize; setFixedHeight can cause another resize event, and the comparison ends
    // that round once the height fits.
    void settle()
    {
        if (width() <= 0) return;
        const int h = m_layout->totalHeightForWidth(width());
        if (h != height()) setFixedHeight(h);
    }

    QVBoxLayout* m_layout;
    int m_count = 0;
};

} // namespace

ChatBubble::ChatBubble(const ChatModel::Message& message, const TalvoCore::Themes::UIPalette* ui, QWidget* parent)
    : QFrame(parent)
    , m_role(message.role)
    , m_ui(ui)
    , m_layout(new QVBoxLayout(this))
    , m_caption(new QLabel(this))
{
    using Role = ChatModel::Message::Role;
    setObjectName(message.role == Role::User ? QStringLiteral("userBubble") : QStringLiteral("claudeBubble"));
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(4);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setText(message.role == Role::User ? QStringLiteral("Ty")
                       : message.role == Role::Error ? QStringLiteral("Błąd")
                                                     : QStringLiteral("Claude"));
    QFont captionFont = m_caption->font();
    captionFont.setPixelSize(11);
    captionFont.setWeight(QFont::DemiBold);
    m_caption->setFont(captionFont);
    m_layout->addWidget(m_caption);
    // Only the caption exists at this point; prose built later gets its link colour in addPart.
    applyColors();

    if (message.role == Role::Claude) {
        auto* copy = linkButton(QStringLiteral("Kopiuj"), this);
        copy->setObjectName(QStringLiteral("copyReply"));
        const QString whole = message.text;
        // Copies the message as it was received, Markdown included, and works even while parts are
        // still waiting to be built.
        connect(copy, &QToolButton::clicked, this, [whole] { copyText(whole); });
        m_layout->addWidget(copy, 0, Qt::AlignLeft);
    }
    if (message.text.size() < kSplitOffThreadAbove) {
        m_pending = partsOf(message.text);
        // The first turn runs inside the constructor, so a short message can emit built() before a
        // caller is able to connect to it; isBuilt() tells that case apart.
        buildSome();
        return;
    }
    // A huge reply is split on the pool; the bubble fills in when the parts are back.
    m_pending.append({QString(), false}); // not built until then
    // The bubble may be destroyed while the pool is still splitting. The worker only carries this
    // pointer along; it is tested on the GUI thread, where widgets are destroyed, so the bubble
    // cannot vanish between the test and its use.
    QPointer<ChatBubble> self(this);
    const QString text = message.text;
    backgroundPool().start([self, text] {
        QList<Part> parts = partsOf(text);
        // The application object is the target because it does not depend on the bubble still
        // existing when the worker finishes.
        QMetaObject::invokeMethod(
            qApp,
            [self, parts = std::move(parts)] {
                if (!self) return;
                // Replaces the placeholder that kept isBuilt() false during the split.
                self->m_pending = parts;
                self->buildSome();
            },
            Qt::QueuedConnection);
    });
}

// Touches no widget and no member, so it can run on the pool as well as on the GUI thread. Code
// stays whole, while prose is cut: 40000 characters without a line break become pieces of 16000,
// 16000 and 8000.
QList<ChatBubble::Part> ChatBubble::partsOf(const QString& text)
{
    QList<Part> parts;
    for (const auto& segment : ChatMarkup::segments(text)) {
        if (segment.code) {
            parts.append({segment.text, true});
            continue;
        }
        for (const auto& piece : ChatMarkup::pieces(segment.text, kPieceSize)) parts.append({piece, false});
    }
    return parts;
}

void ChatBubble::applyColors()
{
    QPalette palette = m_caption->palette();
    const bool error = m_role == ChatModel::Message::Role::Error;
    palette.setColor(QPalette::WindowText, error ? ThemePalette::markText(ThemePalette::color(m_ui->error), *m_ui)
                                                 : ThemePalette::color(m_ui->muted));
    m_caption->setPalette(palette);
    const QColor accent = ThemePalette::color(m_ui->accent);
    // The search is recursive, so it also reaches the copy buttons of code blocks nested inside
    // chunks.
    for (auto* button : findChildren<QToolButton*>()) {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, accent);
        button->setPalette(p);
    }
    for (auto* text : findChildren<AutoHeightTextView*>()) colourLinks(text->document(), accent);
    update();
}

void ChatBubble::addPart(const Part& part)
{
    QWidget* widget = nullptr;
    if (part.code) {
        widget = new CodeBlock(part.text, m_ui, this);
    } else {
        auto* text = new AutoHeightTextView(this);
        QFont font = text->font();
        font.setPixelSize(13);
        text->setFont(font);
        text->document()->setDefaultFont(font);
        text->setContent(ChatMarkup::inlineHtml(part.text), true);
        // Must follow setContent, since the links exist in the document only once the HTML has
        // been read.
        colourLinks(text->document(), ThemePalette::color(m_ui->accent));
        connect(text, &AutoHeightTextView::linkActivated, this, &openLink);
        widget = text;
    }
    // m_chunk is declared as a plain QWidget pointer because Chunk is local to this source file;
    // only a Chunk is ever stored in it, which makes the cast valid.
    auto* chunk = static_cast<Chunk*>(m_chunk.data());
    if (!chunk || chunk->count() >= kChunkParts) {
        chunk = new Chunk(this);
        m_chunk = chunk;
        // The index starts at 1, after the caption, and grows with each chunk, so chunks keep
        // their order and stay above the copy button. Thirty parts give chunks of 12, 12 and 6.
        m_layout->insertWidget(m_insertAt++, chunk);
    }
    widget->setParent(chunk);
    chunk->add(widget);
}

void ChatBubble::buildSome()
{
    QElapsedTimer clock;
    clock.start();
    while (!m_pending.isEmpty()) {
        addPart(m_pending.takeFirst());
        // The clock is read after a part is added, so each turn makes progress even when a single
        // part takes longer than the slice.
        if (clock.elapsed() >= kSliceMs) break;
    }
    if (m_pending.isEmpty()) {
        emit built();
        return;
    }
    // A zero timer lets waiting events run before the next turn, and with the bubble as its
    // context it does not fire once the bubble is gone.
    QTimer::singleShot(0, this, &ChatBubble::buildSome);
}

void ChatBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool user = m_role == ChatModel::Message::Role::User;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, ThemePalette::color(user ? m_ui->highlight : m_ui->card));
    // Several light themes' card is their background's white: a reply would
    // read as loose text beside the user's tinted bubbles. Its outline, in
    // the line colour, holds it together in every theme.
    if (!user) {
        QPainterPath outline;
        // The radius shrinks by the same half pixel as the rectangle, so the outline's corners run
        // parallel to those of the fill.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
        p.strokePath(outline, QPen(ThemePalette::color(m_ui->line), 1));
    }
}
