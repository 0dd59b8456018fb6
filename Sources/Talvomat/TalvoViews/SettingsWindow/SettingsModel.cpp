#include "TalvoViews/SettingsWindow/SettingsModel.h"

#include "TalvoSettings/Preferences.h"

SettingsModel::SettingsModel(QObject* parent)
    : SettingsModel(Preferences::monospacedFamilies(), parent)
{
}

SettingsModel::SettingsModel(QStringList families, QObject* parent)
    : QObject(parent)
    , m_preferences(Preferences::shared())
    , m_families(std::move(families))
{
}

namespace {

template <typename T, typename Signal>
void assign(SettingsModel* model, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(model->*signal)();
}

} // namespace

void SettingsModel::setPhoneResult(const std::optional<QString>& value)
{
    assign(this, m_phoneResult, value, &SettingsModel::phoneResultChanged);
}

void SettingsModel::setTab(SettingsTab value)
{
    assign(this, m_tab, value, &SettingsModel::tabChanged);
}

void SettingsModel::setRecording(const std::optional<QString>& value)
{
    assign(this, m_recording, value, &SettingsModel::recordingChanged);
}

void SettingsModel::setMessage(const std::optional<QString>& value)
{
    assign(this, m_message, value, &SettingsModel::messageChanged);
}

void SettingsModel::setRevision(int value)
{
    assign(this, m_revision, value, &SettingsModel::revisionChanged);
}
