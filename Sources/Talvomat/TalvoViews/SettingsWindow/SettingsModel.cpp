/*
 * Stores the settings window's passing state and tells observers when it changes. The setters
 * share one template that compares, stores and then emits, in that order.
 */
#include "TalvoViews/SettingsWindow/SettingsModel.h"

#include "TalvoSettings/Preferences.h"

SettingsModel::SettingsModel(Preferences& preferences, QObject* parent)
    : SettingsModel(preferences, Preferences::monospacedFamilies(), parent)
{
}

SettingsModel::SettingsModel(Preferences& preferences, QStringList families, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_families(std::move(families))
{
}

namespace {

// The field is stored before the signal, so a slot reads the new value. The equality test also
// ends echoes: setTab makes the window select the page, the page change calls setTab with the same
// value, and that call returns here.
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
