#pragma once

// The "Czat" tab's state: the messages shown, the text being typed, the chosen
// model and the conversation's id on Claude's side. The first successful turn
// creates the conversation with "--session-id", later turns "--resume" it, so
// each run carries only the newest message.

#include "TalvoViews/ClaudeWindow/ClaudeRunner.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

class Preferences;

class ChatModel : public QObject {
    Q_OBJECT
public:
    struct Message {
        enum class Role { User, Claude, Error };
        QUuid id;
        Role role = Role::User;
        QString text;
        bool operator==(const Message&) const = default;
    };

    /// The model chosen is kept in `preferences`.
    explicit ChatModel(Preferences& preferences, QObject* parent = nullptr);

    const std::vector<Message>& messages() const { return m_messages; }
    QString input() const { return m_input; }
    bool busy() const { return m_busy; }
    QString model() const { return m_model; }
    /// The conversation id the next turn names.
    QString conversation() const { return m_conversation; }
    bool started() const { return m_started; }

    void setInput(const QString& input);
    /// Stored at once, also when equal.
    void setModel(const QString& model);
    /// Called once per turn for the child's environment; the process's own by default.
    void setEnvironment(std::function<ClaudeRunner::Environment()> environment);

    void send();
    void cancel();
    void reset();

    ClaudeRunner& runner() { return m_runner; }

signals:
    void messageAppended(int index);
    void messagesCleared();
    void inputChanged(const QString& input);
    void busyChanged(bool busy);
    void modelChanged(const QString& model);

private:
    void append(Message::Role role, const QString& text);
    void setBusy(bool busy);
    static QString freshId();

    Preferences& m_preferences;
    std::vector<Message> m_messages;
    QString m_input;
    bool m_busy = false;
    QString m_model;
    std::function<ClaudeRunner::Environment()> m_environment;
    QString m_conversation;
    bool m_started = false;
    ClaudeRunner m_runner;
};
