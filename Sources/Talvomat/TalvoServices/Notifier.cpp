#include "TalvoServices/Notifier.h"

#include "TalvoServices/AppLog.h"
#include "TalvoServices/BusOutbox.h"
#include "TalvoCore/Notifications/PhonePush.h"
#include "TalvoSettings/Preferences.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

Notifier::Notifier(const Preferences& preferences, QString desktopFileName, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_bus(QString())
    , m_desktopFileName(std::move(desktopFileName))
    , m_outbox(new BusOutbox(this))
{
}

Notifier::Notifier(QDBusConnection bus, const Preferences& preferences, QString desktopFileName, QObject* parent)
    : Notifier(preferences, std::move(desktopFileName), parent)
{
    attachBus(std::move(bus));
}

void Notifier::attachBus(QDBusConnection bus)
{
    if (m_attached)
        return;
    m_attached = true;
    m_bus = std::move(bus);
    m_outbox->attach(m_bus);
    if (m_bus.isConnected()) {
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
        // Sent just before ActionInvoked by servers that support activation
        // (Wayland): the window needs it to come forward.
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                      SLOT(activationToken(uint, QString)));
    }
    if (auto count = std::exchange(m_pendingBadge, std::nullopt))
        setBadge(*count);
}

void Notifier::attachBusLater(std::function<QDBusConnection()> source)
{
    m_busSource = std::move(source);
}

void Notifier::ensureBus()
{
    if (!m_attached && m_busSource)
        attachBus(m_busSource());
}

Notifier::~Notifier() = default;

HttpClient& Notifier::network()
{
    if (!m_network)
        m_network = HttpClient::make();
    return *m_network;
}

QString Notifier::escapeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

void Notifier::post(const QString& title, const QString& body, const TalvoCore::Support::Uuid& sessionID)
{
    if (!m_preferences.notifications())
        return;
    const Posting posting{title, body, m_preferences.notificationSound()};
    ensureBus(); // a posting in the first moments after the start comes before the bus would
    // Asked of the outbox: QDBusConnection::isConnected takes the lock the
    // bus thread holds while it sends.
    if (!m_outbox->isConnected() || serverMissing()) {
        fallBack(posting.sound);
        return;
    }
    // The replacement needs the id the server gave the session's last
    // notification: while that answer is still out, the newest posting waits
    // for it (and replaces any other that waited), so a burst of state changes
    // shows one notification per session, not one per change.
    if (auto waiting = m_waiting.find(sessionID); waiting != m_waiting.end()) {
        waiting->second = posting;
        return;
    }
    send(sessionID, posting);
}

void Notifier::fallBack(bool sound)
{
    if (!sound)
        return;
    emit beepWanted();
}

void Notifier::send(const TalvoCore::Support::Uuid& sessionID, const Posting& posting)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopFileName);
    if (posting.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    auto known = m_ids.find(sessionID);
    const uint replaces = known != m_ids.end() ? known->second : 0;

    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    notify << QStringLiteral("Talvomat") << replaces << QStringLiteral("talvomat") << posting.title
           << escapeMarkup(posting.body) << QStringList{QStringLiteral("default"), QStringLiteral("Otwórz")} << hints
           << -1;
    m_waiting[sessionID] = std::nullopt;
    // Sent without asking first whether a server is there: that question is a
    // round trip. An error reply (no server, none could be started) becomes
    // the beep.
    m_outbox->call(notify, 5000, this, [this, sessionID, sound = posting.sound](const QDBusMessage& reply) {
        const QDBusReply<uint> id(reply);
        if (id.isValid()) {
            m_ids[sessionID] = id.value();
            replayEarly(id.value());
        } else {
            const QDBusError error = id.error();
            if (error.type() == QDBusError::ServiceUnknown
                || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
                noteServerMissing();
            fallBack(sound);
        }
        auto waiting = m_waiting.find(sessionID);
        if (waiting == m_waiting.end())
            return;
        const std::optional<Posting> next = waiting->second;
        m_waiting.erase(waiting);
        // With no answer out, what is still held belongs to other programs.
        if (m_waiting.empty())
            m_early.clear();
        if (!next)
            return;
        if (serverMissing())
            fallBack(next->sound);
        else
            send(sessionID, *next);
    });
}

// Asking a bus that has already said no costs its round trip and its error
// on both threads for every waiting or finished session, and ends in the same
// beep. The name's owner is watched only from here on: with a server there,
// nothing of this runs.
void Notifier::noteServerMissing()
{
    m_serverMissing = true;
    m_missingSince.start();
    if (m_serverWatch)
        return;
    m_serverWatch = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_serverWatch, &QDBusServiceWatcher::serviceRegistered, this, &Notifier::serverRegistered);
}

void Notifier::serverRegistered()
{
    m_serverMissing = false;
}

bool Notifier::isOurs(uint id) const
{
    return std::any_of(m_ids.begin(), m_ids.end(), [id](const auto& entry) { return entry.second == id; });
}

void Notifier::replayEarly(uint id)
{
    const auto early = m_early.find(id);
    if (early == m_early.end())
        return;
    const EarlySignals held = std::move(early->second);
    m_early.erase(early);
    if (!held.token.isNull())
        activationToken(id, held.token);
    if (held.action)
        actionInvoked(id, *held.action);
}

// Every program's notifications come through this signal, so an unknown id
// is held only while one of ours is still waiting for its id, and only a few.
constexpr std::size_t kMostEarlySignals = 16;

void Notifier::activationToken(uint id, const QString& token)
{
    if (isOurs(id))
        m_tokens[id] = token;
    else if (!m_waiting.empty() && (m_early.size() < kMostEarlySignals || m_early.count(id)))
        m_early[id].token = token;
}

void Notifier::actionInvoked(uint id, const QString& action)
{
    if (!isOurs(id)) {
        if (!m_waiting.empty() && (m_early.size() < kMostEarlySignals || m_early.count(id)))
            m_early[id].action = action;
        return;
    }
    QString token;
    if (auto sent = m_tokens.find(id); sent != m_tokens.end()) {
        token = std::move(sent->second);
        m_tokens.erase(sent);
    }
    if (action != QLatin1String("default"))
        return;
    for (const auto& [session, known] : m_ids)
        if (known == id) {
            const TalvoCore::Support::Uuid target = session;
            // Signals can arrive in the middle of other work; act on a clean turn.
            QMetaObject::invokeMethod(
                this,
                [this, target, token] { emit openRequested(target, token); },
                Qt::QueuedConnection);
            return;
        }
}

void Notifier::notificationClosed(uint id, uint)
{
    m_tokens.erase(id);
    for (auto it = m_ids.begin(); it != m_ids.end(); ++it)
        if (it->second == id) {
            m_ids.erase(it);
            return;
        }
}

void Notifier::postPhone(const QString& title, const QString& body, bool waiting,
                         const TalvoCore::Notifications::PhonePushConfig& config, std::function<void(std::optional<QString>)> done)
{
    auto request = TalvoCore::Notifications::PhonePush::request(config, title.toStdString(), body.toStdString(), waiting);
    if (!request) {
        if (done)
            done(QStringLiteral("Wpisz temat ntfy"));
        return;
    }
    HttpClient::Request http;
    http.method = QByteArray::fromStdString(request->method);
    http.url = QUrl(QString::fromStdString(request->url));
    for (const auto& [name, value] : request->headers)
        http.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    http.body = QByteArray::fromStdString(request->body);
    http.timeoutMs = static_cast<int>(request->timeoutSeconds * 1000);
    network().send(http, this, {}, [done](const HttpClient::Response& response) {
        std::optional<QString> message;
        if (response.failed && response.status == 0)
            message = response.errorText;
        else if (response.status < 200 || response.status > 299)
            message = QStringLiteral("Serwer ntfy odpowiedział %1").arg(response.status);
        if (message)
            AppLog::write(QStringLiteral("Talvomat: ntfy: ") + *message);
        if (done)
            done(message);
    });
}

void Notifier::setBadge(int count)
{
    if (!m_attached) {
        m_pendingBadge = count; // sent once the bus is attached
        return;
    }
    if (!m_outbox->isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/talvomat"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(count));
    properties.insert(QStringLiteral("count-visible"), count >= 1);
    signal << QStringLiteral("application://%1.desktop").arg(m_desktopFileName) << properties;
    m_outbox->send(signal);
}
