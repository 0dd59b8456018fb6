/*
 * Keeps typed preferences in one JSON file behind QSettings. On load, readJson parses the bytes
 * and flatten turns nested objects into keys joined by "/"; on save, writeJson rebuilds the
 * nesting from those keys. The typed getters and setters go through settings(), which opens the
 * shared store at first use, on the default path or the one left by useFile. The typed getters
 * check a value's stored type before converting it, so the JSON types have to survive the round
 * trip.
 */
#include "Settings/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <charconv>

Q_LOGGING_CATEGORY(lcSettings, "talvo.settings")

namespace SettingsStore {
namespace {

using nlohmann::json;

// Whole numbers become qlonglong and fractions double, the types isNumber looks for. Objects and
// nulls give an invalid QVariant; flatten deals with both itself, so that case concerns array
// items only.
QVariant toVariant(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return QVariant(value.get<bool>());
    case json::value_t::number_integer:
        return QVariant(static_cast<qlonglong>(value.get<std::int64_t>()));
    case json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // qlonglong ends at 9223372036854775807; a larger number, such as 9223372036854775808,
        // becomes a double instead of wrapping to a negative value.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
            return QVariant(static_cast<double>(number));
        return QVariant(static_cast<qlonglong>(number));
    }
    case json::value_t::number_float:
        return QVariant(value.get<double>());
    case json::value_t::string:
        return QVariant(QString::fromStdString(value.get<std::string>()));
    case json::value_t::array: {
        QVariantList list;
        for (const auto& item : value)
            list.append(toVariant(item));
        return list;
    }
    default:
        return {};
    }
}

json fromVariant(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return static_cast<std::uint64_t>(value.toULongLong());
    // The JSON library writes a whole double with its decimal point (13 as 13.0), so it is read
    // back as a double and not as an integer.
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        json array = json::array();
        for (const auto& item : value.toList())
            array.push_back(fromVariant(item));
        return array;
    }
    // Other types, an invalid QVariant included, are stored as the text toString() gives, which is
    // empty when there is no conversion.
    default:
        return value.toString().toStdString();
    }
}

// Adds one map entry per leaf: {"a": {"b": 1, "c": null}} yields only "a/b" = 1. Nulls and empty
// objects leave no key, so they read as missing.
void flatten(const json& object, const QString& prefix, QSettings::SettingsMap& map)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix + QString::fromStdString(it.key());
        if (it->is_object())
            flatten(*it, key + QLatin1Char('/'), map);
        else if (!it->is_null())
            map.insert(key, toVariant(*it));
    }
}

// A file we cannot parse is kept beside the new one, so the user's settings
// are never lost when the program writes its own values again.
void keepUnreadableCopy(QIODevice& device)
{
    auto* file = qobject_cast<QFile*>(&device);
    if (!file)
        return;
    const QString copy = file->fileName() + QStringLiteral(".uszkodzony-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // QFile::copy does not overwrite. The name is exact to the second, so another failure within
    // the same second keeps the first copy and logs nothing.
    if (QFile::copy(file->fileName(), copy))
        qCWarning(lcSettings).noquote() << QStringLiteral("Plik ustawień %1 jest uszkodzony; zachowano jego kopię jako %2.")
                                               .arg(file->fileName(), copy);
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    // A blank file counts as a valid store without keys, so it is neither copied aside nor
    // reported as an error.
    if (bytes.trimmed().isEmpty())
        return true;
    // With exceptions turned off, a syntax error comes back as a discarded value. Valid JSON whose
    // root is not an object is refused too, since it has no keys.
    const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        keepUnreadableCopy(device);
        return false;
    }
    flatten(document, QString(), map);
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    // The file holds the ntfy topic, the only secret that guards the user's
    // pushes: readable by the user alone, whatever the umask.
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    json document = json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QStringList path = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (path.isEmpty())
            continue;
        json* node = &document;
        for (qsizetype i = 0; i + 1 < path.size(); ++i) {
            // Walks to the parent object, creating levels on the way: "a/b/c" passes through "a"
            // and "b", and "c" is set after the loop. A plain value in the way gives way to an
            // object.
            json& child = (*node)[path[i].toStdString()];
            if (!child.is_object())
                child = json::object();
            node = &child;
        }
        (*node)[path.last().toStdString()] = fromVariant(it.value());
    }
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // one would throw through QSettings. A short write returns false, which QSettings treats as a
    // failed save.
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

std::unique_ptr<QSettings>& sharedStore()
{
    static std::unique_ptr<QSettings> store;
    return store;
}

QString& overridePath()
{
    static QString path;
    return path;
}

// Values loaded from the file are qlonglong or double, but one set in this run keeps the type it
// was given, so the other widths are accepted too.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The whole trimmed text must be a number: "13.5" gives 13.5, while "13px", "13,5", "+13" and an
// empty text give nullopt. "inf" does parse, so callers needing a finite number must check.
std::optional<double> parseNumber(const QString& text)
{
    const std::string bytes = text.trimmed().toStdString();
    double number = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), number);
    if (error != std::errc() || end != bytes.data() + bytes.size() || bytes.empty())
        return std::nullopt;
    return number;
}

} // namespace

// The static makes registration happen once; each further registerFormat call would take up
// another of QSettings' limited custom format slots.
QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QString defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Talvomat/Talvomat.json");
}

std::unique_ptr<QSettings> open(const QString& path)
{
    return std::make_unique<QSettings>(path, jsonFormat());
}

QSettings& settings()
{
    auto& store = sharedStore();
    if (!store)
        store = open(overridePath().isEmpty() ? defaultFilePath() : overridePath());
    return *store;
}

// Pending changes are flushed to the old file before the store is dropped; the next settings()
// call opens the new one. References obtained from settings() earlier are invalid after this.
void useFile(const QString& path)
{
    auto& store = sharedStore();
    if (store)
        store->sync();
    store.reset();
    overridePath() = path;
}

QVariant object(const QString& key)
{
    return settings().value(key);
}

bool boolValue(const QString& key)
{
    const QVariant value = object(key);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        // Reached by texts other than "true" and "yes": "2" is true, while "0", "0.0" and "no" are
        // false.
        const auto number = parseNumber(text);
        return number && *number != 0;
    }
    return false;
}

double doubleValue(const QString& key)
{
    const QVariant value = object(key);
    if (isNumber(value))
        return value.toDouble();
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (value.metaType().id() == QMetaType::QString)
        return parseNumber(value.toString()).value_or(0);
    return 0;
}

std::optional<QString> stringValue(const QString& key)
{
    // The type is checked first because toString() would also turn a stored number or boolean into
    // text.
    const QVariant value = object(key);
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Like the other setters, this changes the value in memory, where getters see it at once;
// QSettings writes the file later, from the event loop or on sync().
void setBool(const QString& key, bool value)
{
    settings().setValue(key, value);
}

void setInt(const QString& key, qint64 value)
{
    settings().setValue(key, static_cast<qlonglong>(value));
}

void setDouble(const QString& key, double value)
{
    settings().setValue(key, value);
}

void setString(const QString& key, const QString& value)
{
    settings().setValue(key, value);
}

void remove(const QString& key)
{
    settings().remove(key);
}

} // namespace SettingsStore
