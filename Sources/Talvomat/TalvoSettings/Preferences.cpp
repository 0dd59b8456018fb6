#include "TalvoSettings/Preferences.h"

#include "TalvoSettings/SettingsStore.h"

#include "TalvoCore/Notifications/PhonePush.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoCore/Updates/Updates.h"

#include <QCollator>
#include <QFontDatabase>
#include <QMetaType>
#include <QSet>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

namespace Notifications = TalvoCore::Notifications;
namespace BuiltinThemes = TalvoCore::Themes::BuiltinThemes;
namespace WP = TalvoCore::Writer::WriterPrompt;

namespace {

QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// How a row's stored value reads.
enum class Type {
    Flag,   ///< SettingsStore::flag, with the row's default
    Bool,   ///< SettingsStore::boolValue: false when missing
    Text,   ///< a stored string, else the row's default (none: no value)
    Custom, ///< its getter's rule (several keys, or a reading of its own)
};

using PlainSignal = void (Preferences::*)();
using FlagSignal = void (Preferences::*)(bool);

// One preference: its key, how it reads, its default, the signal that
// announces its changes, and for a Custom row the value its getter gives.
// The rows drive the reading of every value a listener was told and the
// announcing of changes; a new preference is a row here, a getter and a
// setter, and its signal.
struct Row {
    QString key;
    Type type;
    QVariant fallback;
    std::variant<PlainSignal, FlagSignal> signal;
    QVariant (*custom)(const Preferences&) = nullptr;
};

template <auto Getter>
QVariant customValue(const Preferences& preferences)
{
    return QVariant::fromValue((preferences.*Getter)());
}

// Built at first use: the keys are static members, initialized by then.
const std::vector<Row>& rows()
{
    using P = Preferences;
    const QVariant none;
    static const std::vector<Row> table = {
        {P::kNotifications, Type::Flag, true, &P::notificationsChanged},
        {P::kNotificationSound, Type::Flag, true, &P::notificationSoundChanged},
        {P::kRestoreSessions, Type::Flag, true, &P::restoreSessionsChanged},
        {P::kAutoTitles, Type::Flag, true, &P::autoTitlesChanged},
        {P::kAutoTrustFolders, Type::Flag, false, &P::autoTrustFoldersChanged},
        {P::kCopyOnSelect, Type::Flag, true, &P::copyOnSelectChanged},
        {P::kTextBlink, Type::Flag, true, &P::textBlinkChanged},
        // With kPhoneTopic, kPhoneAlsoDone and kPhoneIdleMinutes.
        {P::kPhoneServer, Type::Custom, none, &P::phonePushChanged, &customValue<&P::phonePush>},
        {P::kFontSize, Type::Custom, none, &P::fontSizeChanged, &customValue<&P::fontSize>},
        {P::kFontFamily, Type::Text, none, &P::fontFamilyChanged},
        // With kThemeFixed, kThemeDark and kThemeLight.
        {P::kThemeFollowsSystem, Type::Custom, none, &P::themeChoiceChanged, &customValue<&P::themeChoice>},
        {P::kUpdateAutoCheck, Type::Flag, true, &P::updateAutoCheckChanged},
        {P::kUpdateFeedURL, Type::Custom, none, &P::updateFeedURLChanged, &customValue<&P::updateFeedURL>},
        {P::kUpdateSkippedVersion, Type::Text, none, &P::updateSkippedVersionChanged},
        {P::kUpdateAnnouncedVersion, Type::Text, none, &P::updateAnnouncedVersionChanged},
        {P::kFilesShowHidden, Type::Bool, false, &P::filesShowHiddenChanged},
        {P::kSidebarMode, Type::Text, QString(), &P::sidebarModeChanged},
        {P::kChatModel, Type::Text, QStringLiteral("sonnet"), &P::chatModelChanged},
        {P::kClaudeTab, Type::Text, QString(), &P::claudeTabChanged},
        {P::kWriterKind, Type::Custom, none, &P::writerKindChanged, &customValue<&P::writerKind>},
        {P::kWriterTone, Type::Custom, none, &P::writerToneChanged, &customValue<&P::writerTone>},
        {P::kWriterModel, Type::Text, QStringLiteral("sonnet"), &P::writerModelChanged},
        {P::kWriterStraightQuotes, Type::Flag, true, &P::writerStraightQuotesChanged},
        {P::kShortcutOverrides, Type::Custom, none, &P::shortcutOverridesChanged, &customValue<&P::shortcutOverrides>},
        {P::kMainWindowFrame, Type::Text, none, &P::mainWindowFrameChanged},
        {P::kSettingsWindowFrame, Type::Text, none, &P::settingsWindowFrameChanged},
        {P::kClaudeWindowFrame, Type::Text, none, &P::claudeWindowFrameChanged},
    };
    return table;
}

const Row& rowOf(const QString& key)
{
    const auto& table = rows();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Row& row) { return row.key == key; });
    Q_ASSERT(found != table.end());
    return found != table.end() ? *found : table.front();
}

// The value a reader of the row gets; for a Text row without a default, no
// value when none is stored.
QVariant valueOf(const Preferences& preferences, const Row& row)
{
    switch (row.type) {
    case Type::Flag:
        return SettingsStore::flag(row.key, row.fallback.toBool());
    case Type::Bool:
        return SettingsStore::boolValue(row.key);
    case Type::Text:
        if (auto stored = SettingsStore::stringValue(row.key))
            return *stored;
        return row.fallback;
    case Type::Custom:
        return row.custom(preferences);
    }
    return {};
}

} // namespace

class Preferences::Writing {
public:
    explicit Writing(Preferences& preferences)
        : m_preferences(preferences)
    {
        // What this object's listeners were told comes before the write,
        // also when nobody read a value yet.
        m_preferences.remember();
        SettingsStore::beginWrites();
    }
    ~Writing() { SettingsStore::endWrites(); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

private:
    Preferences& m_preferences;
};

Preferences::Preferences(QObject* parent)
    : QObject(parent)
{
    m_listener = SettingsStore::addChangeListener([this] { announce(); }, [this] { m_told.reset(); });
}

Preferences::~Preferences()
{
    SettingsStore::removeChangeListener(m_listener);
}

bool Preferences::flag(const QString& key, bool fallback) const
{
    remember();
    return SettingsStore::flag(key, fallback);
}

bool Preferences::flag(const QString& key) const
{
    remember();
    return valueOf(*this, rowOf(key)).toBool();
}

bool Preferences::notifications() const { return flag(kNotifications); }
bool Preferences::notificationSound() const { return flag(kNotificationSound); }
bool Preferences::restoreSessions() const { return flag(kRestoreSessions); }
bool Preferences::autoTitles() const { return flag(kAutoTitles); }
bool Preferences::autoTrustFolders() const { return flag(kAutoTrustFolders); }
bool Preferences::copyOnSelect() const { return flag(kCopyOnSelect); }
bool Preferences::textBlink() const { return flag(kTextBlink); }

void Preferences::setFlag(const QString& key, bool on)
{
    const Writing writing(*this);
    SettingsStore::setBool(key, on);
}

void Preferences::setNotifications(bool on) { setFlag(kNotifications, on); }
void Preferences::setNotificationSound(bool on) { setFlag(kNotificationSound, on); }
void Preferences::setRestoreSessions(bool on) { setFlag(kRestoreSessions, on); }
void Preferences::setAutoTitles(bool on) { setFlag(kAutoTitles, on); }
void Preferences::setAutoTrustFolders(bool on) { setFlag(kAutoTrustFolders, on); }
void Preferences::setCopyOnSelect(bool on) { setFlag(kCopyOnSelect, on); }
void Preferences::setTextBlink(bool on) { setFlag(kTextBlink, on); }

Notifications::PhonePushConfig Preferences::phonePush() const
{
    remember();
    Notifications::PhonePushConfig config;
    config.server = SettingsStore::stringValue(kPhoneServer)
                        .value_or(QString::fromUtf8(Notifications::PhonePush::defaultServer.data(),
                                                    static_cast<qsizetype>(Notifications::PhonePush::defaultServer.size())))
                        .toStdString();
    config.topic = SettingsStore::stringValue(kPhoneTopic).value_or(QString()).toStdString();
    config.alsoDone = SettingsStore::boolValue(kPhoneAlsoDone);
    config.idleMinutes = 2;
    const QVariant minutes = SettingsStore::object(kPhoneIdleMinutes);
    switch (minutes.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        config.idleMinutes = minutes.toLongLong();
        break;
    case QMetaType::Double: {
        // A whole number written as a floating-point value is still an integer.
        const double value = minutes.toDouble();
        if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 1e15)
            config.idleMinutes = static_cast<std::int64_t>(value);
        break;
    }
    default:
        break;
    }
    return config;
}

void Preferences::setPhonePush(const Notifications::PhonePushConfig& config)
{
    const Writing writing(*this);
    SettingsStore::setString(kPhoneServer, QString::fromStdString(config.server));
    SettingsStore::setString(kPhoneTopic, QString::fromStdString(config.topic));
    SettingsStore::setBool(kPhoneAlsoDone, config.alsoDone);
    SettingsStore::setInt(kPhoneIdleMinutes, config.idleMinutes);
}

double Preferences::fontSize() const
{
    remember();
    // Fonts take their size in whole pixels, as an int: a stored number that
    // rounds past it (1e308, infinity) is no size at all, where a cast would
    // wrap it to a 1-pixel font.
    constexpr double kLargestSize = static_cast<double>(std::numeric_limits<int>::max()) + 0.5;
    const double size = SettingsStore::doubleValue(kFontSize);
    return size > 0 && size < kLargestSize ? size : kDefaultFontSize;
}

void Preferences::setFontSize(double size)
{
    if (!std::isfinite(size))
        size = kDefaultFontSize;
    const Writing writing(*this);
    SettingsStore::setDouble(kFontSize, std::clamp(size, kMinimumFontSize, kMaximumFontSize));
}

std::optional<QString> Preferences::fontFamily() const
{
    remember();
    return SettingsStore::stringValue(kFontFamily);
}

void Preferences::setFontFamily(const std::optional<QString>& family)
{
    const Writing writing(*this);
    if (family)
        SettingsStore::setString(kFontFamily, *family);
    else
        SettingsStore::remove(kFontFamily);
}

QFont Preferences::terminalFont() const
{
    // Sizes are logical pixels: a 13-point font is 13 px tall here, as the
    // cell metrics and every size derived from them expect.
    const int pixels = std::max(1, static_cast<int>(std::lround(fontSize())));
    const auto family = fontFamily();
    // QFont substitutes silently; only the font database knows whether the
    // family really exists.
    const bool installed = family && !family->isEmpty() && QFontDatabase::families().contains(*family);
    QFont font = installed ? QFont(*family) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    if (installed)
        font.setFixedPitch(true);
    return font;
}

QStringList Preferences::monospacedFamilies()
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& family : QFontDatabase::families()) {
        if (family.isEmpty() || family.startsWith(QLatin1Char('.')) || !QFontDatabase::isFixedPitch(family))
            continue;
        if (seen.contains(family))
            continue;
        seen.insert(family);
        result.append(family);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(result.begin(), result.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return result;
}

std::optional<QString> Preferences::text(const QString& key) const
{
    remember();
    return SettingsStore::stringValue(key);
}

QString Preferences::textOrDefault(const QString& key) const
{
    remember();
    return valueOf(*this, rowOf(key)).toString();
}

void Preferences::setText(const QString& key, const QString& value)
{
    const Writing writing(*this);
    SettingsStore::setString(key, value);
}

QByteArray Preferences::frame(const QString& key) const
{
    const auto stored = text(key);
    return stored ? QByteArray::fromBase64(stored->toLatin1()) : QByteArray();
}

Preferences::ThemeChoice Preferences::themeChoice() const
{
    return {flag(kThemeFollowsSystem, true),
            text(kThemeFixed).value_or(qstring(BuiltinThemes::talvoNoc().id)).toStdString(),
            text(kThemeDark).value_or(qstring(BuiltinThemes::talvoNoc().id)).toStdString(),
            text(kThemeLight).value_or(qstring(BuiltinThemes::talvoDzien().id)).toStdString()};
}

void Preferences::setThemeChoice(const ThemeChoice& choice)
{
    const Writing writing(*this);
    SettingsStore::setBool(kThemeFollowsSystem, choice.followsSystem);
    SettingsStore::setString(kThemeFixed, QString::fromStdString(choice.fixedID));
    SettingsStore::setString(kThemeDark, QString::fromStdString(choice.darkID));
    SettingsStore::setString(kThemeLight, QString::fromStdString(choice.lightID));
}

bool Preferences::updateAutoCheck() const { return flag(kUpdateAutoCheck); }

QString Preferences::updateFeedURL() const
{
    if (auto stored = text(kUpdateFeedURL)) {
        const QUrl url(*stored, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return *stored;
    }
    return QString::fromStdString(TalvoCore::Updates::defaultFeed());
}

std::optional<QString> Preferences::updateSkippedVersion() const { return text(kUpdateSkippedVersion); }
void Preferences::setUpdateSkippedVersion(const QString& version) { setText(kUpdateSkippedVersion, version); }
std::optional<QString> Preferences::updateAnnouncedVersion() const { return text(kUpdateAnnouncedVersion); }
void Preferences::setUpdateAnnouncedVersion(const QString& version) { setText(kUpdateAnnouncedVersion, version); }

bool Preferences::filesShowHidden() const { return flag(kFilesShowHidden); }
void Preferences::setFilesShowHidden(bool show) { setFlag(kFilesShowHidden, show); }

QString Preferences::sidebarMode() const { return textOrDefault(kSidebarMode); }
void Preferences::setSidebarMode(const QString& mode) { setText(kSidebarMode, mode); }

QString Preferences::chatModel() const { return textOrDefault(kChatModel); }
void Preferences::setChatModel(const QString& model) { setText(kChatModel, model); }

QString Preferences::claudeTab() const { return textOrDefault(kClaudeTab); }
void Preferences::setClaudeTab(const QString& tab) { setText(kClaudeTab, tab); }

WP::Kind Preferences::writerKind() const
{
    const auto stored = text(kWriterKind);
    if (!stored)
        return WP::Kind::Reply;
    return WP::kindFromRawValue(stored->toStdString()).value_or(WP::Kind::Reply);
}
void Preferences::setWriterKind(WP::Kind kind) { setText(kWriterKind, qstring(WP::rawValue(kind))); }

WP::Tone Preferences::writerTone() const
{
    const auto stored = text(kWriterTone);
    if (!stored)
        return WP::Tone::Plain;
    return WP::toneFromRawValue(stored->toStdString()).value_or(WP::Tone::Plain);
}
void Preferences::setWriterTone(WP::Tone tone) { setText(kWriterTone, qstring(WP::rawValue(tone))); }

QString Preferences::writerModel() const { return textOrDefault(kWriterModel); }
void Preferences::setWriterModel(const QString& model) { setText(kWriterModel, model); }

bool Preferences::writerStraightQuotes() const { return flag(kWriterStraightQuotes); }
void Preferences::setWriterStraightQuotes(bool straight) { setFlag(kWriterStraightQuotes, straight); }

QMap<QString, QString> Preferences::shortcutOverrides() const
{
    remember();
    QSettings& settings = SettingsStore::settings();
    // A plain value under the key itself is not a dictionary.
    if (settings.contains(kShortcutOverrides))
        return {};
    QMap<QString, QString> result;
    settings.beginGroup(kShortcutOverrides);
    const QStringList keys = settings.allKeys();
    bool valid = true;
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        if (value.metaType().id() != QMetaType::QString) {
            valid = false;
            break;
        }
        result.insert(key, value.toString());
    }
    settings.endGroup();
    return valid ? result : QMap<QString, QString>{};
}

void Preferences::setShortcutOverrides(const QMap<QString, QString>& overrides)
{
    const Writing writing(*this);
    QSettings& settings = SettingsStore::settings();
    settings.remove(kShortcutOverrides);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        settings.setValue(kShortcutOverrides + QLatin1Char('/') + it.key(), it.value());
    settings.sync();
}

QByteArray Preferences::mainWindowFrame() const { return frame(kMainWindowFrame); }

void Preferences::setMainWindowFrame(const QByteArray& geometry)
{
    setText(kMainWindowFrame, QString::fromLatin1(geometry.toBase64()));
    SettingsStore::settings().sync();
}

QByteArray Preferences::settingsWindowFrame() const { return frame(kSettingsWindowFrame); }
void Preferences::setSettingsWindowFrame(const QByteArray& geometry)
{
    setText(kSettingsWindowFrame, QString::fromLatin1(geometry.toBase64()));
}

QByteArray Preferences::claudeWindowFrame() const { return frame(kClaudeWindowFrame); }
void Preferences::setClaudeWindowFrame(const QByteArray& geometry)
{
    setText(kClaudeWindowFrame, QString::fromLatin1(geometry.toBase64()));
}

void Preferences::setDamageHandler(std::function<void(const QString& title, const QString& message)> handler)
{
    if (!handler) {
        SettingsStore::setDamageHandler({});
        return;
    }
    SettingsStore::setDamageHandler([handler = std::move(handler)] {
        for (const SettingsStore::Damage& damage : SettingsStore::takeDamage())
            handler(SettingsStore::kDamageTitle, SettingsStore::damageMessage(damage));
    });
}

Preferences::Values Preferences::read() const
{
    Values values;
    values.reserve(rows().size());
    for (const Row& row : rows())
        values.push_back(valueOf(*this, row));
    return values;
}

void Preferences::remember() const
{
    if (m_told || m_remembering)
        return;
    // read() goes through the getters, which come back here.
    m_remembering = true;
    m_told = read();
    m_remembering = false;
}

void Preferences::announce()
{
    if (!m_told) {
        // Nobody read a value since the store moved to another file: nobody
        // holds one to bring up to date.
        remember();
        return;
    }
    const Values before = *m_told;
    const Values now = read();
    m_told = now;
    // Each listener may write again; that write announces its own change,
    // against the values taken above.
    const auto& table = rows();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (now[i] == before[i])
            continue;
        if (const auto* plain = std::get_if<PlainSignal>(&table[i].signal))
            emit(this->*(*plain))();
        else
            emit(this->*std::get<FlagSignal>(table[i].signal))(now[i].toBool());
    }
}
