/*
 * Builds a header over either a terminal or a label with the file's path, and runs the session's
 * process through one life: the first show queues start, and terminate or the destructor ends it.
 * The flags m_started and m_closed make both steps happen at most once and silence the exit after
 * a deliberate end. Header text, state and colours are read from the store and theme manager
 * whenever their signals arrive, so the pane keeps no copy of the session. User actions go out as
 * signals carrying the session id.
 */
#include "Panes/TerminalPaneView.h"

#include "App/StoreAdapter.h"
#include "App/ThemeManager.h"
#include "App/ThemePalette.h"
#include "Terminal/ProcessExit.h"
#include "Terminal/TalvoTerminalView.h"
#include "Terminal/TerminalColors.h"
#include "Widgets/HeaderButton.h"
#include "Widgets/StatusDot.h"
#include "Workspace/SessionText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;

TerminalPaneView::TerminalPaneView(const Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                                   QWidget* parent)
    : QWidget(parent)
    , m_sessionID(sessionID)
    , m_launch(std::move(launch))
    , m_store(store)
    , m_themes(themes)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setAutoFillBackground(true);
    m_header->setFixedHeight(30);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(8, 0, 4, 0);
    header->setSpacing(6);
    m_dot = new StatusDot(m_header);
    m_title = new QLabel(m_header);
    // Session titles are free text; as plain text, any markup in them is shown literally.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(m_header);
    m_subtitle->setTextFormat(Qt::PlainText);
    QFont subtitleFont = m_subtitle->font();
    subtitleFont.setPixelSize(11);
    m_subtitle->setFont(subtitleFont);
    // The ignored width hint lets a long state text be cut to the space left, instead of widening
    // the pane's minimum size.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_close = new HeaderButton(QStringLiteral("xmark"), QStringLiteral("Zamknij panel"), m_header);
    header->addWidget(m_dot);
    header->addWidget(m_title);
    header->addWidget(m_subtitle, 1);
    header->addWidget(m_close);
    layout->addWidget(m_header);
    connect(m_close, &HeaderButton::clicked, this, [this] { emit closeRequested(m_sessionID); });

    // The kind is read once, here, and fixes what the pane holds. A session the store does not
    // know gets a terminal too.
    auto session = store.store().session(sessionID);
    if (session && session->kind == SessionKind::File) {
        m_fileView = new QLabel(this);
        m_fileView->setTextFormat(Qt::PlainText);
        m_fileView->setAlignment(Qt::AlignCenter);
        m_fileView->setWordWrap(true);
        m_fileView->setText(QString::fromStdString(session->filePath.value_or(std::string())));
        layout->addWidget(m_fileView, 1);
    } else {
        m_terminal = new TalvoTerminalView(this);
        m_terminal->setUp();
        // Lets eventFilter see the terminal gain keyboard focus by whatever route.
        m_terminal->installEventFilter(this);
        layout->addWidget(m_terminal, 1);
        connect(m_terminal, &TalvoTerminalView::noticeRequested, this, [this](const QString& text) { showNotice(text); });
        connect(m_terminal, &TalvoTerminalView::focusRequested, this, [this] { emit focused(m_sessionID); });
        connect(m_terminal, &TalvoTerminalView::processExited, this, [this](std::optional<int> status) {
            // Once terminate has run, the end of the process is expected and goes unreported.
            if (m_closed)
                return;
            emit exited(m_sessionID, TalvoCore::Terminal::ProcessExit::code(status));
        });
    }

    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setAutoFillBackground(true);
    m_notice->setMargin(6);
    m_notice->hide();
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(1500);
    connect(m_noticeTimer, &QTimer::timeout, m_notice, &QLabel::hide);

    connect(&store, &StoreAdapter::sessionChanged, this, [this](const Uuid& id) {
        if (id == m_sessionID)
            refreshHeader();
    });
    // Runs on every focus change, not just this session's, because the pane that loses focus must
    // drop its highlight as well.
    connect(&store, &StoreAdapter::focusedSessionChanged, this, &TerminalPaneView::refreshHeader);
    connect(&themes, &ThemeManager::currentChanged, this, &TerminalPaneView::applyTheme);
    // Comes last because it touches the header, the notice and the terminal, which must exist by
    // now.
    applyTheme();
}

TerminalPaneView::~TerminalPaneView()
{
    terminate();
}

void TerminalPaneView::start()
{
    // Several shows can queue several starts before the first one runs; the later ones stop here,
    // as do file panes and panes already terminated.
    if (m_started || m_closed || !m_terminal || !m_launch)
        return;
    // Set before the attempt, so a failed start is not tried again on the next show.
    m_started = true;
    const TalvoCore::Workspace::LaunchSpec spec = m_launch();
    PtyProcess::Launch launch{spec.executable, spec.args, spec.environment, spec.directory};
    m_terminal->setDirectory(QString::fromStdString(spec.directory));
    if (!m_terminal->startProcess(launch)) {
        showNotice(m_terminal->process() ? m_terminal->process()->errorText() : QStringLiteral("Nie uruchomiono procesu"));
        // A start that failed is reported like an exit, with -1 as its code.
        emit exited(m_sessionID, -1);
    }
}

void TerminalPaneView::terminate()
{
    if (m_closed)
        return;
    // Set before the process is ended, so an exit signalled during that call is already ignored.
    m_closed = true;
    if (m_terminal)
        m_terminal->terminateProcess();
}

QString TerminalPaneView::noticeText() const
{
    // Tests isHidden rather than isVisible, so a notice also counts while the pane itself is not
    // on screen.
    return m_notice->isHidden() ? QString() : m_notice->text();
}

void TerminalPaneView::showNotice(const QString& text)
{
    m_notice->setText(text);
    // The new text sets the size, which the centring below needs. A 120 px notice in a 400 px pane
    // lands at x = 140, and y = 30 + 12 = 42, just under the header.
    m_notice->adjustSize();
    m_notice->move((width() - m_notice->width()) / 2, m_header->height() + 12);
    m_notice->raise();
    m_notice->show();
    // Starting a running timer restarts it, so a newer notice gets its full 1.5 s.
    m_noticeTimer->start();
}

void TerminalPaneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshHeader();
    // After the first layout, so the terminal starts with the grid it is shown at.
    if (!m_started)
        QTimer::singleShot(0, this, &TerminalPaneView::start);
}

void TerminalPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_notice->isVisible())
        m_notice->move((width() - m_notice->width()) / 2, m_header->height() + 12);
}

bool TerminalPaneView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_terminal && event->type() == QEvent::FocusIn)
        emit focused(m_sessionID);
    // The focus event is only observed; passing it on lets the terminal handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void TerminalPaneView::refreshHeader()
{
    auto session = m_store.store().session(m_sessionID);
    // A session already gone from the store leaves the last header in place.
    if (!session)
        return;
    m_dot->setState(session->state);
    m_title->setText(QString::fromStdString(session->title));
    m_subtitle->setText(QString::fromStdString(TalvoCore::Workspace::SessionText::subtitle(*session)));
    const bool focusedNow = m_store.store().focusedSessionID() == m_sessionID;
    const auto& ui = m_themes.current().ui;
    QPalette palette = m_header->palette();
    palette.setColor(QPalette::Window, ThemePalette::color(focusedNow ? ui.highlight : ui.card));
    m_header->setPalette(palette);
}

void TerminalPaneView::applyTheme()
{
    const TalvoCore::Themes::Theme& theme = m_themes.current();
    const auto& ui = theme.ui;
    m_dot->setPalette(ui);
    m_close->setPalette(ui);
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, ThemePalette::color(ui.text));
    m_title->setPalette(title);
    QPalette subtitle = m_subtitle->palette();
    subtitle.setColor(QPalette::WindowText, ThemePalette::color(ui.muted));
    m_subtitle->setPalette(subtitle);
    QPalette notice = m_notice->palette();
    notice.setColor(QPalette::Window, ThemePalette::color(ui.card));
    notice.setColor(QPalette::WindowText, ThemePalette::color(ui.text));
    m_notice->setPalette(notice);
    if (m_terminal)
        m_terminal->setColors(TerminalColors::fromPalette(theme.terminal));
    // The header's background depends on both theme and focus, so it is set in refreshHeader
    // alone.
    refreshHeader();
}
