#pragma once

// The Claude window itself: the tab switch above the chat and the writer.
// Both tabs stay alive; switching only changes which one is shown, so running
// requests and typed text survive. Closing the window hides it, whether by
// its title bar, the close shortcut or an Escape no field used. It opens
// inside the screen's available area at any scale, smaller than its usual
// minimum where the screen is. Its colours come from the application's
// palette, with the theme's own interface colours painted on top.

#include "TalvoViews/ClaudeWindow/ClaudeWindowState.h"

#include "TalvoCore/Themes/UIPalette.h"

#include <QSize>
#include <QWidget>

class ChatModel;
class ChatView;
class Preferences;
class QStackedWidget;
class SegmentedControl;
class WindowFitter;
class WriterModel;
class WriterView;

class ClaudeWindowView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{820, 640};
    /// The usual minimum; a smaller screen lowers it to what fits.
    static constexpr QSize kMinimumSize{760, 560};

    /// The window's frame is kept in `preferences`.
    ClaudeWindowView(WriterModel* writer, ChatModel* chat, ClaudeWindowState* state, Preferences& preferences,
                     QWidget* parent = nullptr);

    void setColors(const TalvoCore::Themes::UIPalette& ui);
    /// Before the first showing: without a saved frame, centres the window
    /// on the main window's screen.
    void placeOnce();
    /// The caret into the shown tab's message field, so that typing right
    /// after opening the window goes there.
    void focusMessageField();

    ChatView* chatView() const { return m_chat; }
    WriterView* writerView() const { return m_writer; }
    SegmentedControl* tabSwitch() const { return m_switch; }
    WindowFitter* fitter() const { return m_fitter; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showTab(ClaudeTab tab);
    void saveFrame();

    Preferences& m_preferences;
    ClaudeWindowState* m_state;
    WindowFitter* m_fitter;
    SegmentedControl* m_switch;
    QStackedWidget* m_stack;
    ChatView* m_chat;
    WriterView* m_writer;
    bool m_frameRestored = false;
    bool m_placed = false;
};
