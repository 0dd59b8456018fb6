#pragma once

#include "TalvoServices/DialogService.h"

#include <QList>
#include <QStringList>

#include <optional>

/// A dialog service whose answers a test sets in advance. It records every request, answers
/// `question` and `prompt` in the next event-loop turn (as the real window-modal dialogs do),
/// and puts itself in place for its lifetime.
class ScriptedDialogs final : public DialogService {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    /// Button indexes to answer alerts and questions with, in order; when none is left, -1.
    QList<int> buttons;
    /// Texts to answer prompts with, in order; std::nullopt or none left: cancelled.
    QList<std::optional<QString>> texts;
    /// Path lists to answer choosers with, in order; none left: cancelled.
    QList<QStringList> paths;

    QList<DialogAlert> alerts;   ///< every alert and question shown, in order
    QList<DialogTextPrompt> prompts;
    QList<DialogFileChoice> choices;

    int alert(QWidget* parent, const DialogAlert& alert) override;
    void question(QWidget* window, const DialogAlert& alert, std::function<void(int)> done) override;
    void prompt(QWidget* window, const DialogTextPrompt& prompt, std::function<void(const QString&)> done) override;
    QStringList choosePaths(QWidget* parent, const DialogFileChoice& choice) override;
};
