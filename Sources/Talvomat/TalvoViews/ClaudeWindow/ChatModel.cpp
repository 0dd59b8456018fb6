/*
 * Runs a chat one turn at a time and announces each change by signal. send() moves the typed text
 * into the message list, marks the model busy and hands the runner the newest message; the
 * completion clears the busy flag and appends the reply or the error. The conversation id and the
 * started flag belong together: the flag tells the prompt builder whether this is the first turn,
 * is set by a successful reply and is cleared only by reset().
 */
#include "TalvoViews/ClaudeWindow/ChatModel.h"

#include "TalvoSettings/Preferences.h"

#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Writer/ChatPrompt.h"

#include <QPointer>

ChatModel::ChatModel(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_model(preferences.chatModel())
    , m_environment([] { return TalvoCore::Support::currentEnvironment(); })
    , m_conversation(freshId())
{
}

QString ChatModel::freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

void ChatModel::setInput(const QString& input)
{
    // The early return ends the round trip in which the view's field and the model notify each
    // other of the same text.
    if (input == m_input) return;
    m_input = input;
    emit inputChanged(m_input);
}

void ChatModel::setModel(const QString& model)
{
    m_preferences.setChatModel(model);
    if (model == m_model) return;
    m_model = model;
    emit modelChanged(m_model);
}

void ChatModel::setEnvironment(std::function<ClaudeRunner::Environment()> environment)
{
    m_environment = std::move(environment);
}

void ChatModel::setBusy(bool busy)
{
    if (busy == m_busy) return;
    m_busy = busy;
    emit busyChanged(m_busy);
}

void ChatModel::append(Message::Role role, const QString& text)
{
    m_messages.push_back({QUuid::createUuid(), role, text});
    emit messageAppended(int(m_messages.size()) - 1);
}

void ChatModel::send()
{
    const QString text = QString::fromStdString(TalvoCore::Text::trimWhitespaceAndNewlines(m_input.toStdString()));
    if (text.isEmpty() || m_busy) return;
    setInput(QString());
    append(Message::Role::User, text);
    setBusy(true);
    const auto arguments = TalvoCore::Writer::ChatPrompt::arguments(m_model.toStdString(), m_conversation.toStdString(), !m_started);
    QPointer<ChatModel> self(this);
    // Claude Code runs a message that starts with "/" as one of its own
    // commands ("/cost" answers with the session's cost), and its switch to
    // turn commands off refuses them instead. A leading space keeps the
    // message plain text for Claude and changes nothing Claude reads into it.
    const QString message = text.startsWith(QLatin1Char('/')) ? QLatin1Char(' ') + text : text;
    m_runner.run(arguments, message.toStdString(), m_environment(), ClaudeRunner::chatDirectory(),
                 [self](const RunnerResult& result) {
                     if (!self) return;
                     self->setBusy(false);
                     if (result.ok) {
                         self->m_started = true;
                         self->append(Message::Role::Claude, result.text);
                     } else {
                         self->append(Message::Role::Error, result.error.description());
                         // Until a turn has succeeded, each failed attempt gets a fresh id, so the
                         // next first turn does not try to create a conversation under an id
                         // already used. After a success the id stays, and an error does not lose
                         // the context.
                         if (!self->m_started) self->m_conversation = freshId();
                     }
                 });
}

void ChatModel::cancel()
{
    m_runner.cancel();
    // A cancelled run never calls its completion, so the busy flag has to be cleared here.
    setBusy(false);
    if (!m_started) m_conversation = freshId();
}

void ChatModel::reset()
{
    // Cancelled before the list is emptied, so a late reply cannot land in the new conversation.
    m_runner.cancel();
    setBusy(false);
    if (!m_messages.empty()) {
        m_messages.clear();
        emit messagesCleared();
    }
    setInput(QString());
    m_conversation = freshId();
    m_started = false;
}
