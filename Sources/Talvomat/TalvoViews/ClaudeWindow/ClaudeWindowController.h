#pragma once

// Owns the Claude window and its models for the rest of the run: created by
// the shell the first time the window is asked for. Closing the window only
// hides it; chat, writer and running requests carry on.
//
// The shell keeps the theme in step by calling setTheme() with the theme in
// force (at creation and on every change); the window's QPalette is the
// application's, inherited, so the shell's palette for the theme applies.

#include "TalvoViews/ClaudeWindow/ClaudeRunner.h"
#include "TalvoServices/ClaudeTab.h"

#include "TalvoCore/Themes/Theme.h"

#include <QObject>

#include <functional>
#include <optional>

class ChatModel;
class ClaudeWindowState;
class Preferences;
class ClaudeWindowView;
class WriterModel;

class ClaudeWindowController : public QObject {
    Q_OBJECT
public:
    /// `environment` is called once per run by both models (the shell hands
    /// in one that returns the session environment).
    /// The models and the window keep their choices in `preferences`.
    ClaudeWindowController(const TalvoCore::Themes::Theme& theme, std::function<ClaudeRunner::Environment()> environment,
                           Preferences& preferences, QObject* parent = nullptr);
    ~ClaudeWindowController() override;

    /// Selects `tab` when given (and stores it), shows the window and brings it to the front.
    void show(std::optional<ClaudeTab> tab = std::nullopt);
    void setTheme(const TalvoCore::Themes::Theme& theme);

    WriterModel* writer() const { return m_writer; }
    ChatModel* chat() const { return m_chat; }
    ClaudeWindowState* state() const { return m_state; }
    ClaudeWindowView* window() const { return m_window; }

private:
    WriterModel* m_writer;
    ChatModel* m_chat;
    ClaudeWindowState* m_state;
    ClaudeWindowView* m_window;
};
