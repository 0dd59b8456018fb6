/*
 * Builds the frame shared by all panes and runs the notice's life cycle. showNotice() fades the
 * label in and starts the timer, the timer's end starts the fade out, and the end of that fade
 * hides the label. Both directions share one animation, so each stops it before setting it up
 * again.
 */
#include "TalvoViews/Panes/PaneView.h"

#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Panes/PaneHeader.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

using TalvoCore::Support::Uuid;

PaneView::PaneView(const Uuid& sessionID, StoreAdapter& store, ThemeManager& themes, QWidget* parent)
    : QWidget(parent)
    , m_sessionID(sessionID)
    , m_store(store)
    , m_themes(themes)
{
    setAutoFillBackground(true);
    m_header = new PaneHeader(sessionID, store, themes, this);
    connect(m_header, &PaneHeader::actionRequested, this, [this](const PaneAction& action) {
        if (action.kind == PaneAction::Kind::Restart)
            restart();
        else
            emit actionRequested(m_sessionID, action);
    });

    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setAutoFillBackground(true);
    QFont noticeFont = m_notice->font();
    noticeFont.setPixelSize(12);
    noticeFont.setWeight(QFont::Medium);
    m_notice->setFont(noticeFont);
    m_notice->setContentsMargins(2, 3, 2, 3);
    // Clicks go through the notice to whatever lies beneath it.
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noticeOpacity = new QGraphicsOpacityEffect(m_notice);
    m_noticeOpacity->setOpacity(0);
    m_notice->setGraphicsEffect(m_noticeOpacity);
    m_notice->hide();
    m_noticeFade = new QPropertyAnimation(m_noticeOpacity, "opacity", this);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(kNoticeMs);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        m_noticeFade->stop();
        m_noticeFade->setDuration(400);
        // Starts from the opacity reached so far, so an unfinished fade does not jump.
        m_noticeFade->setStartValue(m_noticeOpacity->opacity());
        m_noticeFade->setEndValue(0.0);
        m_noticeFade->start();
    });
    connect(m_noticeFade, &QPropertyAnimation::finished, this, [this] {
        // Both fades end here: after a fade in the opacity is 1 and the label stays, after a fade
        // out it is 0.
        if (m_noticeOpacity->opacity() <= 0.0)
            m_notice->hide();
    });

    // The constructor does not colour the pane itself: a virtual call from here would miss the
    // subclass's applyTheme(), so the subclass makes the first call.
    connect(&themes, &ThemeManager::currentChanged, this, [this] { applyTheme(); });
}

void PaneView::placeChildren()
{
    m_header->setGeometry(0, 0, width(), PaneHeader::kHeight);
    // Placed while shown, and when shown: measuring it hidden at every resize
    // loaded its font and shaped its text for every pane of a restored
    // workspace before its first frame.
    if (!m_notice->isHidden()) {
        m_notice->adjustSize();
        m_notice->move(width() - 14 - m_notice->width(), PaneHeader::kHeight + 8);
    }
}

void PaneView::raiseFloating()
{
    m_notice->raise();
}

void PaneView::applyTheme()
{
    const TalvoCore::Themes::Theme& theme = m_themes.current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemePalette::color(theme.terminal.background));
    setPalette(palette);
    QPalette notice = m_notice->palette();
    notice.setColor(QPalette::Window, ThemePalette::color(theme.ui.accent));
    notice.setColor(QPalette::WindowText, ThemePalette::color(theme.ui.background));
    m_notice->setPalette(notice);
}

void PaneView::showNotice(const QString& text)
{
    m_notice->setText(QStringLiteral("  ") + text + QStringLiteral("  "));
    // Shown before placing, because placeChildren() skips a hidden notice.
    m_notice->show();
    placeChildren();
    m_notice->raise();
    m_noticeFade->stop();
    m_noticeFade->setDuration(120);
    m_noticeFade->setStartValue(m_noticeOpacity->opacity());
    m_noticeFade->setEndValue(1.0);
    m_noticeFade->start();
    // Starting a running timer begins it anew: a second notice 1000 ms after the first keeps the
    // label until 2500 ms.
    m_noticeTimer->start();
}

// For "Done" the label holds 8 characters, and mid(2, 4) gives the word back.
QString PaneView::noticeText() const
{
    // The label pads the text with two spaces each side.
    return isNoticeShown() ? m_notice->text().mid(2, m_notice->text().size() - 4) : QString();
}

bool PaneView::isNoticeShown() const
{
    // Asks relative to the pane, so a notice counts even while the pane itself is hidden. Once the
    // timer has run out it no longer counts, although the label is still fading.
    return m_notice->isVisibleTo(const_cast<PaneView*>(this)) && m_noticeTimer->isActive();
}
