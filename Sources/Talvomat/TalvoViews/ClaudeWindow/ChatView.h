#pragma once

// The "Czat" tab: the model picker and "Nowa rozmowa", the bubbles, and the
// input row. Bubbles are appended as messages arrive and never rebuilt.

#include "TalvoViews/ClaudeWindow/ChatModel.h"

#include "TalvoCore/Themes/UIPalette.h"
#include "TalvoWidgets/ReachableButton.h"

#include <QWidget>

#include <vector>

class ChatBubble;
class ChatInput;
class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(ChatModel* model, QWidget* parent = nullptr);

    void setColors(const TalvoCore::Themes::UIPalette& ui);
    /// Only the visible tab's shortcuts are live (two tabs share Ctrl+Return).
    void setActive(bool active);

    ReachableButton* sendButton() const { return m_send; }
    ReachableButton* newButton() const { return m_new; }
    QAction* sendAction() const { return m_sendAction; }
    QAction* newAction() const { return m_newAction; }
    ChatInput* input() const { return m_input; }
    QComboBox* modelPicker() const { return m_picker; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* busyRow() const { return m_busyRow; }
    const std::vector<ChatBubble*>& bubbles() const { return m_bubbles; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appendBubble(int index);
    void clearBubbles();
    void updateEnabled();
    void updateWidths();
    void syncPicker();

    ChatModel* m_model;
    TalvoCore::Themes::UIPalette m_ui;
    bool m_active = true;
    QComboBox* m_picker;
    ReachableButton* m_new;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listLayout;
    QLabel* m_hint;
    QWidget* m_busyRow;
    ChatInput* m_input;
    QWidget* m_inputFrame;
    ReachableButton* m_send;
    QAction* m_sendAction;
    QAction* m_newAction;
    std::vector<ChatBubble*> m_bubbles;
    bool m_scrollPending = false;
};
