/*
 * Holds what the writer tab shows and runs its requests. send() starts a run, its callback gives
 * the reply to apply(), and apply() turns it into the cleaned result, the report and the tells,
 * which humanize() sends back for a second round. Setters for the shown fields stay silent on an
 * equal value, so the view can echo a text back without starting a loop.
 */
#include "TalvoViews/ClaudeWindow/WriterModel.h"

#include "TalvoSettings/Preferences.h"

#include "TalvoCore/Support/Environment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace WP = TalvoCore::Writer::WriterPrompt;
namespace HT = TalvoCore::Writer::HumanText;

namespace {
const QString kLongDashTell = QStringLiteral("długi myślnik —");

QStringList toStringList(const std::vector<std::string>& items)
{
    QStringList out;
    for (const auto& item : items) out << QString::fromStdString(item);
    return out;
}
} // namespace

WriterModel::WriterModel(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_kind(preferences.writerKind())
    , m_tone(preferences.writerTone())
    , m_model(preferences.writerModel())
    , m_straightQuotes(preferences.writerStraightQuotes())
    , m_environment([] { return TalvoCore::Support::currentEnvironment(); })
{
}

void WriterModel::setKind(Kind kind)
{
    m_preferences.setWriterKind(kind);
    if (kind == m_kind) return;
    m_kind = kind;
    emit changed();
}

void WriterModel::setTone(Tone tone)
{
    m_preferences.setWriterTone(tone);
    if (tone == m_tone) return;
    m_tone = tone;
    emit changed();
}

void WriterModel::setModel(const QString& model)
{
    m_preferences.setWriterModel(model);
    if (model == m_model) return;
    m_model = model;
    emit changed();
}

void WriterModel::setStraightQuotes(bool straight)
{
    m_preferences.setWriterStraightQuotes(straight);
    if (straight == m_straightQuotes) return;
    m_straightQuotes = straight;
    emit changed();
}

void WriterModel::setMaterial(const QString& material)
{
    if (material == m_material) return;
    m_material = material;
    // Goes out before changed(), so the editor already has the new text when the view refreshes.
    emit materialChanged(m_material);
    emit changed();
}

void WriterModel::setInstruction(const QString& instruction)
{
    if (instruction == m_instruction) return;
    m_instruction = instruction;
    emit instructionChanged(m_instruction);
    emit changed();
}

// Leaves m_report and m_tells alone: they describe the last apply(), not what was typed since.
void WriterModel::setResult(const QString& result)
{
    if (result == m_result) return;
    m_result = result;
    emit resultChanged(m_result);
    emit changed();
}

void WriterModel::setBusy(bool busy)
{
    if (busy == m_busy) return;
    m_busy = busy;
    emit changed();
}

void WriterModel::setError(std::optional<QString> error)
{
    if (error == m_error) return;
    m_error = std::move(error);
    emit changed();
}

void WriterModel::setCopied(bool copied)
{
    if (copied == m_copied) return;
    m_copied = copied;
    emit changed();
}

void WriterModel::setEnvironment(std::function<ClaudeRunner::Environment()> environment)
{
    m_environment = std::move(environment);
}

// Starts a run without asking whether one is active; the view keeps its ways in here closed while
// busy. Kind, tone and model are read now, so a change made during the run counts from the next
// one.
void WriterModel::send(const QString& prompt)
{
    setBusy(true);
    setError(std::nullopt);
    const std::string system = WP::system(m_kind, m_tone);
    const auto arguments = WP::arguments(m_model.toStdString(), system);
    // A callback that comes after the model is deleted finds this pointer null and stops there.
    QPointer<WriterModel> self(this);
    m_runner.run(arguments, prompt.toStdString(), m_environment(), ClaudeRunner::workDirectory(),
                 [self](const RunnerResult& result) {
                     if (!self) return;
                     self->setBusy(false);
                     if (result.ok)
                         self->apply(result.text);
                     else
                         self->setError(result.error.description());
                 });
}

void WriterModel::apply(const QString& text)
{
    const auto cleaned = HT::clean(text.toStdString(), m_straightQuotes, true);
    m_report = cleaned.report;
    m_tells = toStringList(HT::aiTells(cleaned.text));
    // Looks at the text as it came in, since the cleaned copy given to aiTells() may have lost its
    // dashes. The second test keeps the phrase from being listed twice.
    if (text.contains(QChar(0x2014)) && !m_tells.contains(kLongDashTell)) m_tells << kLongDashTell;
    const QString result = QString::fromStdString(cleaned.text);
    if (result != m_result) {
        m_result = result;
        emit resultChanged(m_result);
    }
    // Emitted for an equal result too, because the report and the tells may still differ.
    emit changed();
}

void WriterModel::humanize()
{
    if (m_result.isEmpty()) return;
    std::vector<std::string> tells;
    for (const auto& tell : m_tells) tells.push_back(tell.toStdString());
    send(QString::fromStdString(WP::humanize(m_result.toStdString(), tells)));
}

void WriterModel::copy()
{
    // The result may have been edited since the last apply(), so it is cleaned again; the field
    // keeps its own text.
    const auto cleaned = HT::clean(m_result.toStdString(), m_straightQuotes, true);
    QGuiApplication::clipboard()->setText(QString::fromStdString(cleaned.text));
    setCopied(true);
    // Each copy schedules its own reset: two copies in a row fall back 1.5 s after the first.
    QTimer::singleShot(1500, this, [this] { setCopied(false); });
}

void WriterModel::stop()
{
    m_runner.cancel();
    // A cancelled run does not reach the callback that would clear this.
    setBusy(false);
}
