#pragma once

// One message of the chat: a caption, the prose and code pieces of its text,
// and for Claude's replies a "Kopiuj" button. A long text is laid out piece
// by piece in short turns of the event loop, so appending a huge reply never
// holds the window up.

#include "TalvoViews/ClaudeWindow/ChatModel.h"

#include "TalvoCore/Themes/UIPalette.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

class QVBoxLayout;

class ChatBubble : public QFrame {
    Q_OBJECT
public:
    /// `ui` is the view's palette, read whenever the bubble paints.
    ChatBubble(const ChatModel::Message& message, const TalvoCore::Themes::UIPalette* ui, QWidget* parent = nullptr);

    bool isBuilt() const { return m_pending.isEmpty(); }
    /// Recolours the caption after a theme change.
    void applyColors();

signals:
    void built();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Part {
        QString text;
        bool code;
    };
    static QList<Part> partsOf(const QString& text);
    void buildSome();
    void addPart(const Part& part);

    ChatModel::Message::Role m_role;
    const TalvoCore::Themes::UIPalette* m_ui;
    QVBoxLayout* m_layout;
    class QLabel* m_caption;
    QList<Part> m_pending;
    int m_insertAt = 1;
    QPointer<QWidget> m_chunk;
};
