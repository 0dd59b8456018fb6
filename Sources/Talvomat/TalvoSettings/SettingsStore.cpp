#include "TalvoSettings/SettingsStore.h"

#include "TalvoSettings/SettingsJson.h"
#include "TalvoCore/Support/FileDescriptor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettings, "talvo.settings")

namespace SettingsStore {
namespace {

// Larger than any preferences file the program writes by orders of magnitude;
// reading more would freeze the start and every change.
constexpr qint64 kLargestFile = 1 << 20;

QList<Damage>& foundDamage()
{
    static QList<Damage> damage;
    return damage;
}

std::function<void()>& damageHandler()
{
    static std::function<void()> handler;
    return handler;
}

void callDamageHandlerLater()
{
    if (!damageHandler() || !QCoreApplication::instance())
        return;
    // Queued: the store reads its file holding its own lock, and the handler
    // will want to read preferences.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (const auto handler = damageHandler())
                handler();
        },
        Qt::QueuedConnection);
}

bool writeFile(const QString& path, const QSettings::SettingsMap& map)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = SettingsJson::write(map);
    return file.write(text) == text.size() && file.commit();
}

// A damaged or oversized file is moved aside under a name of its own, so that
// nothing the user wrote is lost, and what could be read takes its place at
// once: the next start finds a sound file and says nothing more.
void setAside(const QString& path, bool tooLarge, const QSettings::SettingsMap& recovered, bool regular = true)
{
    Damage damage{path, QString(), tooLarge};
    const QString stem = damage.file + QStringLiteral(".uszkodzony-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = stem;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = stem + QLatin1Char('-') + QString::number(n);
    // Only a regular file is copied when it cannot be moved: reading a FIFO
    // or a device would wait for a writer that never comes.
    if (QFile::rename(damage.file, copy) || (regular && QFile::copy(damage.file, copy))) {
        damage.copy = copy;
        // The copy holds the same secret as the file (see writeJson).
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!writeFile(damage.file, recovered))
            qCWarning(lcSettings).noquote() << QStringLiteral("Nie udało się zapisać pliku ustawień %1.").arg(damage.file);
    }
    qCWarning(lcSettings).noquote() << damageMessage(damage);
    foundDamage().append(damage);
    callDamageHandlerLater();
}

void setAside(QIODevice& device, bool tooLarge, const QSettings::SettingsMap& recovered)
{
    if (auto* file = qobject_cast<QFile*>(&device))
        setAside(file->fileName(), tooLarge, recovered);
}

// QSettings opens its file by name, blocking: a FIFO in its place would hold
// the start for ever. What lies there is judged on a descriptor opened
// without waiting; anything but a regular file is set aside as damaged.
void setAsideIfNotRegular(const QString& path)
{
    TalvoCore::Support::FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return; // missing (created at the first write) or unreadable (QSettings reports it)
    struct stat st {};
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    fd.reset();
    if (!regular)
        setAside(path, false, {}, false);
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.read(kLargestFile + 1);
    if (bytes.size() > kLargestFile) {
        setAside(device, true, {});
        return true;
    }
    SettingsJson::ReadResult result = SettingsJson::read(bytes);
    // QSettings keeps nothing of a file whose reader fails: what could be
    // read is handed over all the same.
    for (auto it = result.map.cbegin(); it != result.map.cend(); ++it)
        map.insert(it.key(), it.value());
    if (result.damaged)
        setAside(device, false, result.map);
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    // The file holds the ntfy topic, the only secret that guards the user's
    // pushes: readable by the user alone, whatever the umask.
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = SettingsJson::write(map);
    return device.write(text) == text.size();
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

struct ChangeListener {
    int id;
    std::function<void()> written;
    std::function<void()> replaced;
};

std::vector<ChangeListener>& changeListeners()
{
    static std::vector<ChangeListener> listeners;
    return listeners;
}

// A listener may add or remove listeners while it runs (a preferences object
// made or destroyed by a slot): each is looked up again before it is called.
template <typename Member>
void tellListeners(Member member)
{
    std::vector<int> ids;
    for (const ChangeListener& listener : changeListeners())
        ids.push_back(listener.id);
    for (const int id : ids) {
        auto& listeners = changeListeners();
        const auto found = std::find_if(listeners.begin(), listeners.end(),
                                        [id](const ChangeListener& listener) { return listener.id == id; });
        if (found == listeners.end())
            continue;
        // A copy: the listener may remove itself while it runs.
        if (const std::function<void()> call = (*found).*member)
            call();
    }
}

int& writesHeld()
{
    static int depth = 0;
    return depth;
}

void written()
{
    if (writesHeld() == 0)
        tellListeners(&ChangeListener::written);
}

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

QString damageMessage(const Damage& damage)
{
    QString text = damage.tooLarge
        ? QStringLiteral("Plik ustawień %1 ma ponad 1 MiB, więc nie został wczytany; wszystkie ustawienia mają "
                         "wartości domyślne.")
              .arg(damage.file)
        : QStringLiteral("Plik ustawień %1 był uszkodzony. Wczytano z niego wszystko, co dało się odczytać; "
                         "pozostałe ustawienia mają wartości domyślne.")
              .arg(damage.file);
    if (damage.copy.isEmpty())
        return text + QStringLiteral("\n\nNie udało się zachować kopii pliku.");
    return text + QStringLiteral("\n\nKopia pliku: %1").arg(damage.copy);
}

QList<Damage> takeDamage()
{
    return std::exchange(foundDamage(), {});
}

void setDamageHandler(std::function<void()> handler)
{
    damageHandler() = std::move(handler);
    if (!foundDamage().isEmpty())
        callDamageHandlerLater();
}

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
    setAsideIfNotRegular(path);
    return std::make_unique<QSettings>(path, jsonFormat());
}

QSettings& settings()
{
    auto& store = sharedStore();
    if (!store)
        store = open(overridePath().isEmpty() ? defaultFilePath() : overridePath());
    return *store;
}

void useFile(const QString& path)
{
    auto& store = sharedStore();
    if (store)
        store->sync();
    store.reset();
    overridePath() = path;
    tellListeners(&ChangeListener::replaced);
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
    const QVariant value = object(key);
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void setBool(const QString& key, bool value)
{
    settings().setValue(key, value);
    written();
}

void setInt(const QString& key, qint64 value)
{
    settings().setValue(key, static_cast<qlonglong>(value));
    written();
}

void setDouble(const QString& key, double value)
{
    settings().setValue(key, value);
    written();
}

void setString(const QString& key, const QString& value)
{
    settings().setValue(key, value);
    written();
}

void remove(const QString& key)
{
    settings().remove(key);
    written();
}

bool flag(const QString& key, bool fallback)
{
    const QVariant value = object(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (number == 0)
            return false;
        if (number == 1)
            return true;
        return fallback;
    }
    default:
        return fallback;
    }
}

int addChangeListener(std::function<void()> written, std::function<void()> replaced)
{
    static int lastID = 0;
    changeListeners().push_back({++lastID, std::move(written), std::move(replaced)});
    return lastID;
}

void removeChangeListener(int id)
{
    std::erase_if(changeListeners(), [id](const ChangeListener& listener) { return listener.id == id; });
}

void beginWrites()
{
    ++writesHeld();
}

void endWrites()
{
    if (--writesHeld() == 0)
        written();
}

} // namespace SettingsStore
