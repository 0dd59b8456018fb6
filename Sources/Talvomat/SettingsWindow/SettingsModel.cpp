/*
 * Holds the settings window's copy of the preferences and passes edits on to the store. The
 * constructor fills the copy; after that, setters for stored preferences update the field, write
 * the key, then signal if the field changed. Transient members go through assign, which writes
 * nothing. Since the copy does not follow writes made elsewhere, reloadSwitches must be called to
 * pick up outside changes to the four switches it covers.
 */
#include "TalvoViews/SettingsWindow/SettingsModel.h"

#include "TalvoSettings/AppPrefs.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoSettings/TerminalPrefs.h"


SettingsModel::SettingsModel(QObject* parent)
    : SettingsModel(TerminalPrefs::monospacedFamilies(), parent)
{
}

SettingsModel::SettingsModel(QStringList families, QObject* parent)
    : QObject(parent)
    , m_copyOnSelect(TerminalPrefs::copyOnSelect())
    , m_autoTitles(AppPrefs::autoTitles())
    , m_restoreSessions(AppPrefs::restoreSessions())
    , m_autoTrust(AppPrefs::autoTrustFolders())
    , m_notifications(AppPrefs::notifications())
    , m_sound(AppPrefs::notificationSound())
    , m_phone(AppPrefs::phonePush())
    , m_fontFamily(TerminalPrefs::fontFamily().value_or(QString()))
    // The size as stored, not limited: a value written outside the
    // application shows as it is until the next change.
    , m_fontSize(TerminalPrefs::fontSize())
    , m_families(std::move(families))
{
}

namespace {

// The field is set before the signal goes out, so a slot reading the model sees the new value. A
// slot that sets the same value again ends at the comparison, which stops signal loops.
template <typename T, typename Signal>
void assign(SettingsModel* model, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    emit(model->*signal)();
}

} // namespace

// The comparison has to come before the assignment, which would hide the difference. The key is
// written even when the values match, so the store takes the window's value if something else
// changed it meanwhile.
void SettingsModel::storeFlag(bool& field, bool value, const QString& key, void (SettingsModel::*changed)())
{
    const bool differs = field != value;
    field = value;
    SettingsStore::setBool(key, value);
    if (differs)
        emit(this->*changed)();
}

void SettingsModel::setCopyOnSelect(bool value)
{
    storeFlag(m_copyOnSelect, value, TerminalPrefs::kCopyOnSelect, &SettingsModel::copyOnSelectChanged);
}

void SettingsModel::setAutoTitles(bool value)
{
    storeFlag(m_autoTitles, value, AppPrefs::kAutoTitles, &SettingsModel::autoTitlesChanged);
}

void SettingsModel::setRestoreSessions(bool value)
{
    storeFlag(m_restoreSessions, value, AppPrefs::kRestoreSessions, &SettingsModel::restoreSessionsChanged);
}

void SettingsModel::setAutoTrust(bool value)
{
    storeFlag(m_autoTrust, value, AppPrefs::kAutoTrustFolders, &SettingsModel::autoTrustChanged);
}

void SettingsModel::setNotifications(bool value)
{
    storeFlag(m_notifications, value, AppPrefs::kNotifications, &SettingsModel::notificationsChanged);
}

void SettingsModel::setSound(bool value)
{
    storeFlag(m_sound, value, AppPrefs::kNotificationSound, &SettingsModel::soundChanged);
}

void SettingsModel::setPhone(const TalvoCore::Notifications::PhonePushConfig& value)
{
    const bool changed = !(m_phone == value);
    m_phone = value;
    // The field is already updated and the keys are written before phoneChanged, so a listener
    // finds the new configuration in the model.
    AppPrefs::setPhonePush(value);
    if (changed)
        emit phoneChanged();
}

void SettingsModel::setFontFamily(const QString& value)
{
    const bool changed = m_fontFamily != value;
    m_fontFamily = value;
    // The announcement below may run observers that read the model: the new
    // value is in place before the key is written.
    TerminalPrefs::setFontFamily(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    if (changed)
        emit fontFamilyChanged();
}

void SettingsModel::setFontSize(double value)
{
    const bool changed = m_fontSize != value;
    m_fontSize = value;
    // The store may differ from the field: for 40 the model keeps 40, while TerminalPrefs stores
    // 28 and announces fontChanged, before fontSizeChanged is emitted here. A model created later
    // would start from 28.
    TerminalPrefs::setFontSize(value);
    if (changed)
        emit fontSizeChanged();
}

// No value and an empty text count as different, so going from one to the other emits the signal.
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

// Setting the current number again is silent; bumpRevision() passes the next one, so going from 0
// to 1 notifies listeners.
void SettingsModel::setRevision(int value)
{
    assign(this, m_revision, value, &SettingsModel::revisionChanged);
}

// Uses assign rather than the setters, which would write the keys back. Only switches that differ
// from the store emit a signal; notifications, sound, phone and font keep the values the model
// holds.
void SettingsModel::reloadSwitches()
{
    assign(this, m_copyOnSelect, TerminalPrefs::copyOnSelect(), &SettingsModel::copyOnSelectChanged);
    assign(this, m_autoTitles, AppPrefs::autoTitles(), &SettingsModel::autoTitlesChanged);
    assign(this, m_restoreSessions, AppPrefs::restoreSessions(), &SettingsModel::restoreSessionsChanged);
    assign(this, m_autoTrust, AppPrefs::autoTrustFolders(), &SettingsModel::autoTrustChanged);
}
