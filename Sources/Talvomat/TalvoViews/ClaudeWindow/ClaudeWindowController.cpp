/*
 * Creates the writer, chat and tab-state models, builds the window on top of them and passes each
 * theme on to it. The models are children of the controller, but the window has no parent, so the
 * destructor deletes it by hand. Both models get their environment function before the window sees
 * them.
 */
#include "TalvoViews/ClaudeWindow/ClaudeWindowController.h"

#include "TalvoViews/ClaudeWindow/ChatModel.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowState.h"
#include "TalvoViews/ClaudeWindow/ClaudeWindowView.h"
#include "TalvoViews/ClaudeWindow/WriterModel.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/WindowActivation.h"
#include "TalvoWidgets/WindowFitter.h"

ClaudeWindowController::ClaudeWindowController(const TalvoCore::Themes::Theme& theme,
                                               std::function<ClaudeRunner::Environment()> environment,
                                               Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_writer(new WriterModel(preferences, this))
    , m_chat(new ChatModel(preferences, this))
    , m_state(new ClaudeWindowState(preferences, this))
    , m_window(nullptr)
{
    m_writer->setEnvironment(environment);
    m_chat->setEnvironment(environment);
    m_window = new ClaudeWindowView(m_writer, m_chat, m_state, preferences);
    setTheme(theme);
}

// Runs before QObject deletes the child models, so the window never outlives the models it points
// to.
ClaudeWindowController::~ClaudeWindowController() { delete m_window; }

void ClaudeWindowController::show(std::optional<ClaudeTab> tab)
{
    // The tab has to be chosen before focusMessageField(), which takes its field from the page
    // then shown.
    if (tab) m_state->setTab(*tab);
    m_window->placeOnce();
    if (!m_window->isVisible()) // the screens may have changed since
        m_window->fitter()->fit();
    WindowActivation::bringForward(m_window);
    m_window->focusMessageField();
}

void ClaudeWindowController::setTheme(const TalvoCore::Themes::Theme& theme)
{
    // The whole palette first: without it fields, buttons and labels keep the
    // light default and turn unreadable on a dark window.
    m_window->setPalette(ThemePalette::palette(theme));
    m_window->setColors(theme.ui);
}
