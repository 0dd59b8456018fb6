#pragma once

// The "Pisarz" tab's state and logic: kind, tone and model of the text, the
// material and instruction typed, the cleaned result with its report and the
// machine-writing phrases found. Every run is one-shot.

#include "TalvoViews/ClaudeWindow/ClaudeRunner.h"

#include "TalvoCore/Writer/HumanText.h"
#include "TalvoCore/Writer/WriterPrompt.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Preferences;

class WriterModel : public QObject {
    Q_OBJECT
public:
    using Kind = TalvoCore::Writer::WriterPrompt::Kind;
    using Tone = TalvoCore::Writer::WriterPrompt::Tone;

    /// The kind, tone, model and quotes chosen are kept in `preferences`.
    explicit WriterModel(Preferences& preferences, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    Tone tone() const { return m_tone; }
    QString model() const { return m_model; }
    bool straightQuotes() const { return m_straightQuotes; }
    QString material() const { return m_material; }
    QString instruction() const { return m_instruction; }
    QString result() const { return m_result; }
    const std::optional<TalvoCore::Writer::HumanText::Report>& report() const { return m_report; }
    QStringList tells() const { return m_tells; }
    bool busy() const { return m_busy; }
    std::optional<QString> error() const { return m_error; }
    bool copied() const { return m_copied; }

    // The four kept choices are stored at every assignment, also an equal one.
    void setKind(Kind kind);
    void setTone(Tone tone);
    void setModel(const QString& model);
    void setStraightQuotes(bool straight);
    void setMaterial(const QString& material);
    void setInstruction(const QString& instruction);
    void setResult(const QString& result);
    void setBusy(bool busy);
    void setEnvironment(std::function<ClaudeRunner::Environment()> environment);

    /// One run with `prompt` on standard input.
    void send(const QString& prompt);
    /// Cleans `text` and makes it the result, with its report and tells.
    void apply(const QString& text);
    /// The second round: rewrite the current result without its tells.
    void humanize();
    /// Puts a freshly cleaned copy of the result on the clipboard.
    void copy();
    /// "Przerwij": the run in flight never reports.
    void stop();

    ClaudeRunner& runner() { return m_runner; }

signals:
    void changed(); ///< any field; views refresh what they show from the getters
    void resultChanged(const QString& result);
    void materialChanged(const QString& material);
    void instructionChanged(const QString& instruction);

private:
    void setError(std::optional<QString> error);
    void setCopied(bool copied);

    Preferences& m_preferences;
    Kind m_kind;
    Tone m_tone;
    QString m_model;
    bool m_straightQuotes;
    QString m_material;
    QString m_instruction;
    QString m_result;
    std::optional<TalvoCore::Writer::HumanText::Report> m_report;
    QStringList m_tells;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_copied = false;
    std::function<ClaudeRunner::Environment()> m_environment;
    ClaudeRunner m_runner;
};
