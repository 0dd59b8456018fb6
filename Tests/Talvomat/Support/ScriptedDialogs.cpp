/*
 * Answers dialogs from queues the test fills beforehand, recording each request first. Alerts and
 * path choosers return their answer at once. Questions and prompts take theirs off the queue
 * during the call but deliver it in a later event-loop turn, so answers are matched to requests in
 * call order.
 */
#include "Support/ScriptedDialogs.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

ScriptedDialogs::ScriptedDialogs()
{
    setDialogService(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogService(nullptr);
}

int ScriptedDialogs::alert(QWidget*, const DialogAlert& alert)
{
    alerts.append(alert);
    return buttons.isEmpty() ? -1 : buttons.takeFirst();
}

void ScriptedDialogs::question(QWidget* window, const DialogAlert& alert, std::function<void(int)> done)
{
    alerts.append(alert);
    int answer = buttons.isEmpty() ? -1 : buttons.takeFirst();
    QPointer<QWidget> guard = window;
    // A null guard alone could mean that no window was given or that it died meanwhile; only the
    // second drops the answer.
    bool hadWindow = window != nullptr;
    QTimer::singleShot(0, [guard, hadWindow, answer, done = std::move(done)] {
        if ((!hadWindow || guard) && done)
            done(answer);
    });
}

void ScriptedDialogs::prompt(QWidget* window, const DialogTextPrompt& prompt, std::function<void(const QString&)> done)
{
    prompts.append(prompt);
    std::optional<QString> answer = texts.isEmpty() ? std::nullopt : texts.takeFirst();
    // A cancelled prompt never calls `done`, unlike a question, which passes -1.
    if (!answer)
        return;
    QPointer<QWidget> guard = window;
    bool hadWindow = window != nullptr;
    QTimer::singleShot(0, [guard, hadWindow, text = *answer, done = std::move(done)] {
        if ((!hadWindow || guard) && done)
            done(text);
    });
}

QStringList ScriptedDialogs::choosePaths(QWidget*, const DialogFileChoice& choice)
{
    choices.append(choice);
    return paths.isEmpty() ? QStringList{} : paths.takeFirst();
}
