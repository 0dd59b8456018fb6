#include "TalvoWidgets/AutoHeightTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

AutoHeightTextView::AutoHeightTextView(QWidget* parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // A palette, not a style sheet: a chat holds hundreds of these, and a
    // style sheet per widget makes every layout pass go through rule matching.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, &AutoHeightTextView::linkActivated);
    // Wheel events belong to the list around us.
    setFocusPolicy(Qt::ClickFocus);
}

void AutoHeightTextView::setContent(const QString& text, bool rich)
{
    if (rich)
        setHtml(text);
    else
        setPlainText(text);
    measure(text.size() > 2000);
}

void AutoHeightTextView::measure(bool wide)
{
    m_heights.clear();
    // Heights are asked of a copy: the widget's own document is laid out by
    // the widget at its current width (100 px before its first layout) and
    // undoes any other width set on it, so measuring there answered for
    // 100 px and every short message wrapped as if its bubble were that narrow.
    m_measure.reset(document()->clone());
    m_measure->setDefaultFont(document()->defaultFont());
    m_measure->setDefaultTextOption(document()->defaultTextOption());
    m_measure->setDocumentMargin(document()->documentMargin());
    // A long text fills the widest bubble anyway; measuring it unwrapped would
    // cost a whole layout for nothing.
    if (wide) {
        m_naturalWidth = QWIDGETSIZE_MAX / 4;
    } else {
        m_measure->setTextWidth(-1);
        m_naturalWidth = int(std::ceil(m_measure->idealWidth())) + 2;
    }
    updateGeometry();
}

void AutoHeightTextView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    // Measured in the font before: a widget moved into another parent may take on its font.
    if (m_measure && event->type() == QEvent::FontChange) measure(m_naturalWidth == QWIDGETSIZE_MAX / 4);
}

QSize AutoHeightTextView::sizeHint() const
{
    const int width = m_naturalWidth;
    return {width, heightForWidth(width)};
}

// The real height comes from heightForWidth; a minimum measured at some
// earlier, narrower width would keep the list too tall.
QSize AutoHeightTextView::minimumSizeHint() const { return {40, fontMetrics().lineSpacing()}; }

int AutoHeightTextView::heightForWidth(int width) const
{
    // Layouts ask for several widths over and over; each new width is one
    // layout of the text, each repeated one is free.
    if (auto it = m_heights.constFind(width); it != m_heights.cend()) return *it;
    if (!m_measure) return 0;
    if (m_measure->textWidth() != width) m_measure->setTextWidth(width);
    const int height = int(std::ceil(m_measure->size().height()));
    if (m_heights.size() > 16) m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

void AutoHeightTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // The layout asks heightForWidth; tell it when the answer for the new width changed.
    if (heightForWidth(viewport()->width()) != height()) updateGeometry();
}
