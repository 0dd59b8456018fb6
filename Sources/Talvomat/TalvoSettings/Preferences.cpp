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
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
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
/// A row's own signal; none for a preference heard only through watch().
using Signal = std::variant<std::monostate, PlainSignal, FlagSignal>;
using CustomValue = QVariant (*)(const Preferences&);

// One preference: its key, the name it is stored under, how it reads, its
// default, the signal that announces its changes, and for a Custom row the
// value its getter gives. The rows drive the reading of every value a
// listener was told and the announcing of changes.
struct Row {
    Preferences::Key key;
    std::string_view name;
    Type type;
    Signal signal;
    /// A Flag row's default.
    bool on = false;
    /// A Text row's default; none: no value.
    std::optional<std::string_view> text = std::nullopt;
    CustomValue custom = nullptr;
};

template <auto Getter>
QVariant customValue(const Preferences& preferences)
{
    return QVariant::fromValue((preferences.*Getter)());
}

using P = Preferences;
using K = Preferences::Key;

constexpr Row flagRow(K key, std::string_view name, bool on, Signal signal)
{
    return {key, name, Type::Flag, signal, on};
}

constexpr Row boolRow(K key, std::string_view name, Signal signal)
{
    return {key, name, Type::Bool, signal};
}

constexpr Row textRow(K key, std::string_view name, std::optional<std::string_view> text, Signal signal)
{
    return {key, name, Type::Text, signal, false, text};
}

template <auto Getter>
constexpr Row customRow(K key, std::string_view name, Signal signal)
{
    return {key, name, Type::Custom, signal, false, std::nullopt, &customValue<Getter>};
}

// Every preference, at its key's place. A new one is its key and a row here
// (its signal may be none, {}: watch() hears it by its key).
constexpr std::array<Row, Preferences::kKeyCount> kRows{{
    flagRow(K::Notifications, "notifications", true, &P::notificationsChanged),
    flagRow(K::NotificationSound, "notificationSound", true, &P::notificationSoundChanged),
    flagRow(K::RestoreSessions, "restoreSessions", true, &P::restoreSessionsChanged),
    flagRow(K::AutoTitles, "autoTitles", true, &P::autoTitlesChanged),
    flagRow(K::AutoTrustFolders, "autoTrustFolders", false, &P::autoTrustFoldersChanged),
    flagRow(K::CopyOnSelect, "copyOnSelect", true, &P::copyOnSelectChanged),
    flagRow(K::TextBlink, "textBlink", true, &P::textBlinkChanged),
    // With kPhoneTopic, kPhoneAlsoDone and kPhoneIdleMinutes.
    customRow<&P::phonePush>(K::PhonePush, "phoneServer", &P::phonePushChanged),
    customRow<&P::fontSize>(K::FontSize, "terminalFontSize", &P::fontSizeChanged),
    textRow(K::FontFamily, "terminalFontFamily", std::nullopt, &P::fontFamilyChanged),
    // With kThemeFixed, kThemeDark and kThemeLight.
    customRow<&P::themeChoice>(K::ThemeChoice, "themeFollowsSystem", &P::themeChoiceChanged),
    flagRow(K::UpdateAutoCheck, "updateAutoCheck", true, &P::updateAutoCheckChanged),
    customRow<&P::updateFeedURL>(K::UpdateFeedURL, "updateFeedURL", &P::updateFeedURLChanged),
    textRow(K::UpdateSkippedVersion, "updateSkippedVersion", std::nullopt, &P::updateSkippedVersionChanged),
    textRow(K::UpdateAnnouncedVersion, "updateAnnouncedVersion", std::nullopt, &P::updateAnnouncedVersionChanged),
    boolRow(K::FilesShowHidden, "filesShowHidden", &P::filesShowHiddenChanged),
    textRow(K::SidebarMode, "sidebarMode", "", &P::sidebarModeChanged),
    textRow(K::ChatModel, "czatModel", "sonnet", &P::chatModelChanged),
    textRow(K::ClaudeTab, "claudeTab", "", &P::claudeTabChanged),
    customRow<&P::writerKind>(K::WriterKind, "pisarzKind", &P::writerKindChanged),
    customRow<&P::writerTone>(K::WriterTone, "pisarzTone", &P::writerToneChanged),
    textRow(K::WriterModel, "pisarzModel", "sonnet", &P::writerModelChanged),
    flagRow(K::WriterStraightQuotes, "pisarzStraightQuotes", true, &P::writerStraightQuotesChanged),
    customRow<&P::shortcutOverrides>(K::ShortcutOverrides, "shortcutOverrides", &P::shortcutOverridesChanged),
    textRow(K::MainWindowFrame, "TalvomatMain", std::nullopt, &P::mainWindowFrameChanged),
    textRow(K::SettingsWindowFrame, "TalvomatSettings", std::nullopt, &P::settingsWindowFrameChanged),
    textRow(K::ClaudeWindowFrame, "TalvomatClaude", std::nullopt, &P::claudeWindowFrameChanged),
}};

// A key without its row leaves the array's last rows empty: every row must
// stand at its key's place.
constexpr bool everyRowAtItsKey()
{
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].key != static_cast<K>(i) || kRows[i].name.empty())
            return false;
    return true;
}
static_assert(everyRowAtItsKey(), "Preferences::Key and the rows of kRows must agree one by one");

const Row& rowOf(K key)
{
    return kRows[static_cast<std::size_t>(key)];
}

// The rows' names as the store takes them, made once.
const QString& nameOf(K key)
{
    static const auto names = [] {
        std::array<QString, Preferences::kKeyCount> made;
        for (std::size_t i = 0; i < kRows.size(); ++i)
            made[i] = qstring(kRows[i].name);
        return made;
    }();
    return names[static_cast<std::size_t>(key)];
}

// The value a reader of the row gets; for a Text row without a default, no
// value when none is stored.
QVariant valueOf(const Preferences& preferences, const Row& row)
{
    const QString& key = nameOf(row.key);
    switch (row.type) {
    case Type::Flag:
        return SettingsStore::flag(key, row.on);
    case Type::Bool:
        return SettingsStore::boolValue(key);
    case Type::Text:
        if (auto stored = SettingsStore::stringValue(key))
            return *stored;
        if (!row.text)
            return {};
        return row.text->empty() ? QString() : qstring(*row.text);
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

// Announces every change by its key (watch()); a preference of its own
// signal is announced there too.
class PreferenceChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed(Preferences::Key key);
};

Preferences::Preferences(QObject* parent)
    : QObject(parent)
    , m_changes(new PreferenceChanges(this))
{
    m_listener = SettingsStore::addChangeListener([this] { announce(); }, [this] { m_told.reset(); });
}

Preferences::~Preferences()
{
    SettingsStore::removeChangeListener(m_listener);
}

QString Preferences::keyName(Key key)
{
    return nameOf(key);
}

bool Preferences::storedFlag(const QString& key, bool fallback) const
{
    remember();
    return SettingsStore::flag(key, fallback);
}

bool Preferences::flag(Key key) const
{
    const Row& row = rowOf(key);
    if (row.type != Type::Flag && row.type != Type::Bool) {
        qWarning("Preferences::flag: \"%s\" is no Bool preference", row.name.data());
        return false;
    }
    remember();
    return valueOf(*this, row).toBool();
}

void Preferences::setFlag(Key key, bool on)
{
    const Row& row = rowOf(key);
    if (row.type != Type::Flag && row.type != Type::Bool) {
        qWarning("Preferences::setFlag: \"%s\" is no Bool preference", row.name.data());
        return;
    }
    const Writing writing(*this);
    SettingsStore::setBool(nameOf(key), on);
}

QMetaObject::Connection Preferences::watch(Key key, const QObject* context, std::function<void()> onChange) const
{
    // What a new listener will be told of is measured from the values now.
    remember();
    return connect(m_changes, &PreferenceChanges::changed, context, [key, onChange = std::move(onChange)](Key changed) {
        if (changed == key)
            onChange();
    });
}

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

QString Preferences::textOrDefault(Key key) const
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
    return {storedFlag(kThemeFollowsSystem, true),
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

QString Preferences::sidebarMode() const { return textOrDefault(Key::SidebarMode); }
void Preferences::setSidebarMode(const QString& mode) { setText(kSidebarMode, mode); }

QString Preferences::chatModel() const { return textOrDefault(Key::ChatModel); }
void Preferences::setChatModel(const QString& model) { setText(kChatModel, model); }

QString Preferences::claudeTab() const { return textOrDefault(Key::ClaudeTab); }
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

QString Preferences::writerModel() const { return textOrDefault(Key::WriterModel); }
void Preferences::setWriterModel(const QString& model) { setText(kWriterModel, model); }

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
    values.reserve(kRows.size());
    for (const Row& row : kRows)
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
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (now[i] == before[i])
            continue;
        const Row& row = kRows[i];
        if (const auto* plain = std::get_if<PlainSignal>(&row.signal))
            emit(this->*(*plain))();
        else if (const auto* flag = std::get_if<FlagSignal>(&row.signal))
            emit(this->*(*flag))(now[i].toBool());
        emit m_changes->changed(row.key);
    }
}

#include "Preferences.moc"
