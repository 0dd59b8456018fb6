#include "Widgets/AutoHeightTextView.h"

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
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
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
    QTextDocument* doc = document();
    doc->setTextWidth(-1);
    m_naturalWidth = int(std::ceil(doc->idealWidth())) + 2;
    updateGeometry();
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
    QTextDocument* doc = document();
    if (doc->textWidth() != width) doc->setTextWidth(width);
    return int(std::ceil(doc->size().height()));
}

void AutoHeightTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // The layout asks heightForWidth; tell it when the answer for the new width changed.
    if (heightForWidth(viewport()->width()) != height()) updateGeometry();
}
