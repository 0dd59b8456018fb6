#include "TalvoViews/Panes/TerminalPaneView.h"

#include "TalvoServices/MenuCommands.h"
#include "TalvoServices/Opener.h"
#include "TalvoServices/RepositoryTrust.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Panes/ClaudeTurnSigns.h"
#include "TalvoViews/Panes/FolderTrustWatcher.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/PasteQuestion.h"
#include "TalvoViews/Panes/TerminalSessions.h"
#include "TalvoViews/Panes/TerminalTheme.h"
#include "TalvoViews/Panes/TrustButton.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Terminal/ProcessExit.h"
#include "TalvoCore/Workspace/SessionText.h"
#include "TalvoTerminal/TalvoTerminalView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <string_view>
#include <utility>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;

namespace {

constexpr int kTopInset = 4;
constexpr int kLeftInset = 8;
constexpr int kRightInset = 4;
constexpr int kBottomInset = 4;

// The keys of the menu bar's commands that the terminal's context menu
// repeats, as the user has them now.
TalvoTerminalView::MenuKeys menuKeysNow()
{
    TalvoTerminalView::MenuKeys keys;
    keys.copy = Shortcuts::current(MenuCommand::Copy);
    keys.paste = Shortcuts::current(MenuCommand::Paste);
    keys.compose = Shortcuts::current(MenuCommand::Compose);
    keys.copyAll = Shortcuts::current(MenuCommand::CopyAll);
    keys.selectAll = Shortcuts::current(MenuCommand::SelectAll);
    keys.clear = Shortcuts::current(MenuCommand::ClearPane);
    return keys;
}

// The same keys, looked up once for all panes (each lookup walks the whole
// menu bar) until the shortcuts or the menu bar change.
TalvoTerminalView::MenuKeys terminalMenuKeys()
{
    static std::optional<TalvoTerminalView::MenuKeys> kept;
    static QMenuBar* keptFrom = nullptr;
    static const bool watching = [] {
        // Connected before any pane's own update, so that those read afresh.
        QObject::connect(Shortcuts::Notifier::instance(), &Shortcuts::Notifier::changed,
                         Shortcuts::Notifier::instance(), [] { kept.reset(); });
        return true;
    }();
    Q_UNUSED(watching);
    if (!kept || keptFrom != Shortcuts::mainMenu()) {
        kept = menuKeysNow();
        keptFrom = Shortcuts::mainMenu();
    }
    return *kept;
}

double steadySeconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

TerminalPaneView::TerminalPaneView(const Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                                   const Preferences& preferences, QWidget* parent)
    : TerminalPaneView(sessionID, std::move(launch), store, themes, preferences, nullptr, parent)
{
}

TerminalPaneView::TerminalPaneView(const Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                                   const Preferences& preferences, TerminalSessions& sessions, QWidget* parent)
    : TerminalPaneView(sessionID, std::move(launch), store, themes, preferences, &sessions, parent)
{
}

TerminalPaneView::TerminalPaneView(const Uuid& sessionID, Launch launch, StoreAdapter& store, ThemeManager& themes,
                                   const Preferences& preferences, TerminalSessions* sessions, QWidget* parent)
    : PaneView(sessionID, store, themes, parent)
    , m_preferences(preferences)
    , m_launch(std::move(launch))
    , m_sessions(sessions)
    , m_clock(steadySeconds)
{
    m_trust = new FolderTrustWatcher(this);
    connect(m_trust, &FolderTrustWatcher::trustDialogChanged, this, &TerminalPaneView::trustDialogChanged);
    m_trustRecheck = new QTimer(this);
    m_trustRecheck->setSingleShot(true);
    m_trustRecheck->setInterval(kTrustRecheckMs);
    connect(m_trustRecheck, &QTimer::timeout, m_trust, &FolderTrustWatcher::checkNow);

    m_startFallback = new QTimer(this);
    m_startFallback->setSingleShot(true);
    m_startFallback->setInterval(kStartFallbackMs);
    connect(m_startFallback, &QTimer::timeout, this, [this] {
        // Out of the tree meanwhile (a zoom shows another pane): no start.
        if (m_started || !isVisible())
            return;
        m_started = true;
        start();
    });

    install(makeTerminal(false));
    // A program that runs already (its pane was away) is not started again.
    m_started = m_terminal->process() != nullptr;
    // A screen reader names the terminal after its session.
    connect(&store, &StoreAdapter::sessionChanged, this, [this](const Uuid& id) {
        if (id != m_sessionID)
            return;
        nameTerminal();
    });

    m_trustButton = new TrustButton(this);
    m_trustButton->hide();
    connect(m_trustButton, &QPushButton::clicked, this, &TerminalPaneView::acceptTrust);
    connect(m_trustButton, &TrustButton::widthChanged, this, &TerminalPaneView::placeChildren);
    // Escape, or a key typed at the question: back to the terminal, and the
    // button keeps off the keyboard until the next question.
    connect(m_trustButton, &TrustButton::dismissed, this, [this] {
        m_trustDismissed = true;
        if (m_terminal)
            m_terminal->setFocus(Qt::OtherFocusReason);
    });
    connect(m_trustButton, &TrustButton::keyPassedOn, this, [this](QKeyEvent* key) {
        m_trustDismissed = true;
        if (!m_terminal)
            return;
        m_terminal->setFocus(Qt::OtherFocusReason);
        QKeyEvent again(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                        key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        QApplication::sendEvent(m_terminal, &again);
    });

    m_bottomButton = new QPushButton(QStringLiteral("↓ Najnowsze"), this);
    m_bottomButton->setToolTip(QStringLiteral("Wróć na dół (%1)")
                                   .arg(QKeySequence(Qt::SHIFT | Qt::Key_End).toString(QKeySequence::NativeText)));
    m_bottomButton->setFocusPolicy(Qt::NoFocus);
    QFont small = m_bottomButton->font();
    small.setPixelSize(11);
    m_bottomButton->setFont(small);
    // A session read scrolled back before its pane went is still so.
    m_bottomButton->setVisible(m_terminal->linesAboveBottom() != 0);
    connect(m_bottomButton, &QPushButton::clicked, this, &TerminalPaneView::jumpToBottom);

    connect(&m_preferences, &Preferences::fontSizeChanged, this, &TerminalPaneView::applyFont);
    connect(&m_preferences, &Preferences::fontFamilyChanged, this, &TerminalPaneView::applyFont);
    connect(&m_preferences, &Preferences::copyOnSelectChanged, this, [this](bool on) {
        if (m_terminal)
            m_terminal->setCopyOnSelect(on);
    });
    connect(&m_preferences, &Preferences::textBlinkChanged, this, [this](bool on) {
        if (m_terminal)
            m_terminal->setTextBlink(on);
    });
    applyTheme();
    raiseFloating();
    if (m_started)
        resumeTrustWatch();
}

TerminalPaneView::~TerminalPaneView()
{
    // A kept session goes on without its pane.
    if (!m_sessions)
        terminate();
}

TalvoTerminalView* TerminalPaneView::makeTerminal(bool fresh)
{
    if (!m_sessions)
        return new TalvoTerminalView(this);
    TerminalSession& session = fresh ? m_sessions->renew(m_sessionID) : m_sessions->session(m_sessionID);
    return new TalvoTerminalView(session, this);
}

void TerminalPaneView::nameTerminal()
{
    const auto session = m_store.store().session(m_sessionID);
    // Qt announces every call, also one that changes nothing: only a new name.
    if (!m_terminal || !session)
        return;
    if (const QString name = QString::fromStdString(TalvoCore::Workspace::SessionText::title(*session));
        m_terminal->accessibleName() != name)
        m_terminal->setAccessibleName(name);
}

bool TerminalPaneView::isStartPending() const
{
    return m_startFallback->isActive();
}

double TerminalPaneView::now() const
{
    return m_clock();
}

TalvoTerminalView* TerminalPaneView::terminal() const
{
    return m_terminal;
}

void TerminalPaneView::install(TalvoTerminalView* view)
{
    m_terminal = view;
    view->setUp(m_preferences.terminalFont());
    view->setCopyOnSelect(m_preferences.copyOnSelect());
    view->setTextBlink(m_preferences.textBlink());
    askBeforeRunningPastes(*view);
    // The folder the pane's relative links resolve against is its project's:
    // read from the store, as the whole launch description searches the PATH
    // and the transcripts, for each of a large layout's panes.
    const auto session = m_store.store().session(m_sessionID);
    const auto project = session ? m_store.store().project(session->projectID) : std::nullopt;
    if (project)
        view->setDirectory(QString::fromStdString(project->path));
    else if (m_launch)
        view->setDirectory(QString::fromStdString(m_launch().directory));
    view->installEventFilter(this);
    view->setMenuKeys(terminalMenuKeys());
    connect(Shortcuts::Notifier::instance(), &Shortcuts::Notifier::changed, view,
            [view] { view->setMenuKeys(terminalMenuKeys()); });
    // The opener decides which links open: the program's output is text from outside.
    connect(view, &TalvoTerminalView::linkActivated, this, [](const QUrl& url) { opener().openLink(url); });
    connect(view, &TalvoTerminalView::revealRequested, this,
            [](const QString& folder) { opener().openWithDefault(folder); });
    connect(view, &TalvoTerminalView::noticeRequested, this, &TerminalPaneView::showNotice);
    connect(view, &TalvoTerminalView::composeRequested, this, [this] { emit composeRequested(m_sessionID); });
    connect(view, &TalvoTerminalView::focusRequested, this, [this] { emit focusRequested(m_sessionID); });
    connect(view, &TalvoTerminalView::linesAboveBottomChanged, this, [this](int lines) {
        const bool appears = lines != 0 && m_bottomButton->isHidden();
        m_bottomButton->setVisible(lines != 0);
        if (appears)
            placeChildren();
        if (lines != 0)
            m_bottomButton->raise();
    });
    if (const auto session = m_store.store().session(m_sessionID);
        session && session->kind == SessionKind::Claude && view->session())
        m_signs = m_sessions ? &m_sessions->turnSigns(m_sessionID)
                             : new ClaudeTurnSigns(*view->session(), m_sessionID, m_store); // a fresh session each view
    connect(view, &TalvoTerminalView::processExited, this, [this, view](std::optional<int> status) {
        if (view == m_terminal)
            reportExit(status);
    });
    m_trust->observe(view);
    nameTerminal();
    placeChildren();
    view->show();
}

void TerminalPaneView::placeChildren()
{
    PaneView::placeChildren();
    const int top = PaneHeader::kHeight;
    if (m_terminal)
        m_terminal->setGeometry(kLeftInset, top + kTopInset, qMax(0, width() - kLeftInset - kRightInset),
                                qMax(0, height() - top - kTopInset - kBottomInset));
    // The floating buttons are placed while shown, and when they are shown
    // (see PaneView::placeChildren).
    if (m_trustButton && !m_trustButton->isHidden()) {
        m_trustButton->adjustSize();
        m_trustButton->move(width() - 24 - m_trustButton->width(), 44);
    }
    if (m_bottomButton && !m_bottomButton->isHidden()) {
        m_bottomButton->adjustSize();
        m_bottomButton->move(width() - 24 - m_bottomButton->width(), height() - 12 - m_bottomButton->height());
    }
}

void TerminalPaneView::raiseFloating()
{
    PaneView::raiseFloating();
    m_trustButton->raise();
    m_bottomButton->raise();
}

void TerminalPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
    maybeStartFromSize();
}

void TerminalPaneView::maybeStartFromSize()
{
    if (m_started || !m_terminal)
        return;
    if (m_terminal->width() <= kStartWidth || m_terminal->height() <= kStartHeight)
        return;
    m_started = true;
    // After this layout pass, so the terminal's grid already has its size.
    QTimer::singleShot(0, this, &TerminalPaneView::start);
}

void TerminalPaneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_started)
        m_startFallback->start();
}

void TerminalPaneView::start()
{
    if (m_closed || !m_terminal || !m_launch)
        return;
    m_started = true;
    m_startFallback->stop();
    if (m_startHeld) {
        m_startWaiting = true;
        return;
    }
    m_exitReported = false;
    m_startedAt = now();
    const auto session = m_store.store().session(m_sessionID);
    m_trust->setWatching(session && session->kind == SessionKind::Claude);
    const TalvoCore::Workspace::LaunchSpec spec = m_launch();
    m_trustFolder = spec.directory;
    m_terminal->setDirectory(QString::fromStdString(spec.directory));
    const PtyProcess::Launch launch{spec.executable, spec.args, spec.environment, spec.directory};
    // Started or failed, the session is no longer waiting for its turn.
    m_store.store().processStarted(m_sessionID);
    if (!m_terminal->startProcess(launch)) {
        showNotice(m_terminal->process() ? m_terminal->process()->errorText() : QStringLiteral("Nie uruchomiono procesu"));
        reportExit(std::nullopt);
    }
}

void TerminalPaneView::holdStart()
{
    m_startHeld = true;
}

void TerminalPaneView::releaseStart()
{
    m_startHeld = false;
    if (std::exchange(m_startWaiting, false))
        start();
}

void TerminalPaneView::terminate()
{
    if (m_closed)
        return;
    m_closed = true;
    m_startFallback->stop();
    m_trustRecheck->stop();
    if (m_signs)
        m_signs->stop();
    if (m_terminal)
        m_terminal->terminateProcess();
    if (m_sessions)
        m_sessions->end(m_sessionID);
}

void TerminalPaneView::restart()
{
    if (!m_terminal || m_closed)
        return;
    const bool hadFocus = m_terminal->hasFocus();
    TalvoTerminalView* old = m_terminal;
    old->disconnect(this);
    old->removeEventFilter(this);
    if (m_signs)
        m_signs->stop();
    old->terminateProcess();
    old->hide();
    old->deleteLater();
    install(makeTerminal(true));
    raiseFloating();
    m_bottomButton->hide();
    hideTrustButton();
    m_trustState.reset();
    m_trustAccepting = false;
    m_trustByHand = false;
    m_trustYesSince.reset();
    m_trustRecheck->stop();
    applyTheme();
    m_store.store().restarted(m_sessionID);
    m_started = true;
    start();
    if (hadFocus)
        m_terminal->setFocus(Qt::OtherFocusReason);
}

bool TerminalPaneView::isIdleTitlePending() const
{
    return m_signs && m_signs->isIdleTitlePending();
}

void TerminalPaneView::reportExit(std::optional<int> waitStatus)
{
    if (m_exitReported || m_closed)
        return;
    m_exitReported = true;
    stopTrust();
    TerminalSession* session = m_terminal ? m_terminal->session() : nullptr;
    emit exited(m_sessionID, session ? TerminalSessions::reportExit(m_store, m_sessionID, *session, waitStatus)
                                     : TalvoCore::Terminal::ProcessExit::code(waitStatus));
}

void TerminalPaneView::jumpToBottom()
{
    if (!m_terminal)
        return;
    m_terminal->scrollToBottom();
    m_bottomButton->hide();
    m_terminal->setFocus(Qt::OtherFocusReason);
}

void TerminalPaneView::applyTheme()
{
    PaneView::applyTheme();
    if (m_terminal)
        m_terminal->setColors(terminalColors(m_themes.current().terminal));
}

void TerminalPaneView::applyFont()
{
    if (m_terminal)
        m_terminal->setTerminalFont(m_preferences.terminalFont());
}

bool TerminalPaneView::eventFilter(QObject* watched, QEvent* event)
{
    // Focus moving by itself (a rebuild re-parents the focused terminal) is
    // not the user's choice: only clicks and drops focus a session.
    if (watched == m_terminal) {
        // Come to by keyboard (another pane left, the sidebar left) while the
        // question waits for the button: the keyboard is the button's, so
        // that Enter answers as the button says. A click means the terminal.
        if (event->type() == QEvent::FocusIn && m_trustButton->isVisible() && !m_trustDismissed
            && !m_trustHiding) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason
                && reason != Qt::PopupFocusReason)
                QTimer::singleShot(0, this, &TerminalPaneView::focusTrustButton);
        }
        // The user answers (or types past) the question by hand, also while
        // the pane was answering it: from now on nothing is typed for them,
        // and their own answer is watched for.
        if (event->type() == QEvent::KeyPress && m_trust->isWatching()
            && !Shortcuts::isModifierKey(static_cast<QKeyEvent*>(event)->key())) {
            m_trustByHand = true;
            m_trustAccepting = false;
            m_trustRecheck->stop();
            hideTrustButton();
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Judged on all the output so far: after an arrow key the
                // redrawn question may not have been checked yet.
                m_trust->checkNow();
                if (m_trustState) {
                    // Enter on the Yes option is the user's own yes.
                    if (m_trustState == TrustDialog::YesSelected)
                        RepositoryTrust::accept(m_trustFolder);
                    stopTrust();
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalPaneView::stopTrust()
{
    m_trust->setWatching(false);
    m_trustState.reset();
    m_trustAccepting = false;
    m_trustRecheck->stop();
    hideTrustButton();
}

void TerminalPaneView::hideTrustButton()
{
    if (m_trustButton->isHidden())
        return;
    // The keyboard back to the terminal first: a focused widget that hides
    // hands it to the next one in the window, wherever that is.
    if (m_trustButton->hasFocus() && m_terminal) {
        m_trustHiding = true;
        m_terminal->setFocus(Qt::OtherFocusReason);
        m_trustHiding = false;
    }
    m_trustButton->hide();
}

void TerminalPaneView::showTrustButton()
{
    const bool appears = m_trustButton->isHidden();
    m_trustButton->show();
    placeChildren();
    m_trustButton->raise();
    if (!appears)
        return;
    // A new question: the button may take the keyboard again.
    m_trustDismissed = false;
    focusTrustButton();
}

void TerminalPaneView::focusTrustButton()
{
    // Where the terminal has the keyboard, or will have it when the window
    // comes to the front again (the question may come while it is behind).
    // As a keyboard move, so that the style rings it as it rings a control
    // reached by Tab.
    if (m_trustButton->isVisible() && !m_trustDismissed && m_terminal && window()->focusWidget() == m_terminal)
        m_trustButton->setFocus(Qt::TabFocusReason);
}

void TerminalPaneView::trustDialogChanged(std::optional<TrustDialog> result)
{
    const auto session = m_store.store().session(m_sessionID);
    const bool starting = session && session->state.is<SessionState::Starting>();
    const bool overdue = !m_trustState && !m_trustAccepting && now() - m_startedAt > kTrustWatchLimit;
    if ((!result && !starting) || overdue) {
        m_trust->setWatching(false);
        if (!m_exitReported) {
            m_trustState.reset();
            m_trustAccepting = false;
            hideTrustButton();
        }
        return;
    }
    if (m_exitReported)
        return;
    m_trustState = result;
    if (!result) {
        hideTrustButton();
        return;
    }
    if (m_trustByHand)
        return;
    if (m_preferences.autoTrustFolders())
        m_trustAccepting = true;
    if (m_trustAccepting) {
        stepTrust(*result);
    } else {
        showTrustButton();
    }
}

void TerminalPaneView::resumeTrustWatch()
{
    const auto session = m_store.store().session(m_sessionID);
    if (!m_launch || !session || session->kind != SessionKind::Claude || !session->state.is<SessionState::Starting>())
        return;
    m_startedAt = now();
    m_trustFolder = m_launch().directory;
    QByteArray screen;
    {
        const auto core = m_terminal->lockCore();
        const std::int64_t top = core->screenTop();
        for (int row = 0; row < core->rows(); ++row)
            screen += core->lineText(top + row).toUtf8() + '\n';
    }
    m_trust->setWatching(true);
    m_trust->seed(screen);
    m_trust->checkNow();
}

void TerminalPaneView::acceptTrust()
{
    if (!m_trustState)
        return;
    m_trustAccepting = true;
    stepTrust(*m_trustState);
    if (m_terminal && m_store.store().focusedSessionID() == m_sessionID)
        m_terminal->setFocus(Qt::OtherFocusReason);
}

void TerminalPaneView::stepTrust(TrustDialog state)
{
    hideTrustButton();
    const double t = now();
    if (state == TrustDialog::NoSelected)
        m_trustYesSince.reset();
    else if (!m_trustYesSince)
        m_trustYesSince = t;
    if (t - m_trustKeyAt >= kTrustKeyGap && m_terminal) {
        if (state == TrustDialog::YesSelected && t - *m_trustYesSince >= kTrustYesHold) {
            m_trustAccepting = false;
            m_trustState.reset();
            m_trust->setWatching(false);
            m_trustRecheck->stop();
            RepositoryTrust::accept(m_trustFolder);
            // Raw bytes: a key through the terminal's encoder could become
            // ESC O B in application-cursor mode.
            m_terminal->send("\r");
            return;
        }
        if (state == TrustDialog::NoSelected) {
            m_trustKeyAt = t;
            m_terminal->send("\x1b[B");
        }
    }
    if (!m_trustRecheck->isActive())
        m_trustRecheck->start();
}

TerminalAccess* TerminalPaneView::terminalAccess()
{
    return m_terminal ? this : nullptr;
}

QWidget* TerminalPaneView::terminalWidget() const
{
    return m_terminal;
}

bool TerminalPaneView::hasSelection() const
{
    return m_terminal->hasSelection();
}

void TerminalPaneView::copy()
{
    m_terminal->copy();
}

void TerminalPaneView::paste()
{
    m_terminal->paste();
}

void TerminalPaneView::selectAll()
{
    m_terminal->selectAll();
}

void TerminalPaneView::showFindBar()
{
    m_terminal->showFindBar();
}

void TerminalPaneView::findNext()
{
    m_terminal->findNext();
}

void TerminalPaneView::findPrevious()
{
    m_terminal->findPrevious();
}

QMetaObject::Connection TerminalPaneView::watchSelection(QObject* context, std::function<void()> changed)
{
    return connect(m_terminal, &TalvoTerminalView::selectionChanged, context, std::move(changed));
}

QString TerminalPaneView::terminalText() const
{
    return m_terminal->allText();
}

void TerminalPaneView::sendText(const QString& text)
{
    m_terminal->sendText(text);
}

bool TerminalPaneView::pasteText(const QString& text)
{
    return m_terminal->pasteText(text);
}

void TerminalPaneView::sendBytes(std::string_view bytes)
{
    m_terminal->send(bytes);
}

void TerminalPaneView::clearTerminal()
{
    m_terminal->clear();
}
