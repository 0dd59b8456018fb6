/*
 * Shows desktop notifications over D-Bus, sends phone notifications over HTTP and publishes a
 * launcher badge. `post` sends a session's notification and stores the id the server answers with
 * in `m_ids`; the two signal handlers look that id up to open the session or to forget it. Replies
 * arrive through the event loop, so `post` and `postPhone` return without waiting for them.
 * Without a bus connection `post` falls back to a beep and `setBadge` does nothing, while
 * `postPhone` doesn't depend on the bus.
 */
#include "App/Notifier.h"

#include "App/AppLog.h"
#include "Notifications/PhonePush.h"
#include "Settings/AppPrefs.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

Notifier::Notifier(QDBusConnection bus, QString desktopFileName, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_desktopFileName(std::move(desktopFileName))
{
    if (m_bus.isConnected()) {
        // Connected by name, so the slot's parameter types must match the signal's D-Bus
        // signature: an unsigned id and a string here, two unsigned numbers below. The compiler
        // doesn't check this.
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
    }
}

Notifier::~Notifier() = default;

QNetworkAccessManager& Notifier::network()
{
    // Created on first use, so a run that sends nothing to a phone never builds one. As a child of
    // this object it is deleted along with it.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

QString Notifier::escapeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source, so the ampersands of the inserted entities aren't escaped again:
    // "a<b & c" becomes "a&lt;b &amp; c". `post` applies this to the body and passes the title
    // unchanged.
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
    if (!AppPrefs::notifications())
        return;
    const bool sound = AppPrefs::notificationSound();
    // Sent without asking first whether a server is there: that question is a
    // round trip that would hold the GUI thread for every notification. An
    // error reply (no server, none could be started) becomes the beep.
    auto fallBack = [this, sound] {
        // `sound` was read when the notification was posted, so changing the preference before an
        // error reply arrives has no effect on this one.
        if (!sound)
            return;
        if (beep)
            beep();
        else
            QApplication::beep();
    };
    if (!m_bus.isConnected()) {
        fallBack();
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopFileName);
    if (sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    auto known = m_ids.find(sessionID);
    // Sending the id of the session's earlier notification makes the server replace it rather than
    // stack a second one. Zero asks for a new notification.
    const uint replaces = known != m_ids.end() ? known->second : 0;

    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and types are those of the Notify method, which is why `replaces` must stay a
    // uint. Actions are listed as pairs of key and label, and "default" is the key `actionInvoked`
    // tests for. The final -1 leaves the expiry time to the server.
    notify << QStringLiteral("Talvomat") << replaces << QStringLiteral("talvomat") << title << escapeMarkup(body)
           << QStringList{QStringLiteral("default"), QStringLiteral("Otwórz")} << hints << -1;
    // A server that hasn't answered within 5000 ms counts as an error too and leads to the
    // fallback.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, sessionID, fallBack](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<uint> reply = *call;
                if (reply.isError())
                    fallBack();
                else
                    m_ids[sessionID] = reply.value();
            });
}

void Notifier::actionInvoked(uint id, const QString& action)
{
    if (action != QLatin1String("default"))
        return;
    // The map is keyed by session, so finding an id takes a scan. An id that no session holds, for
    // example one belonging to another program, passes through without effect.
    for (const auto& [session, known] : m_ids)
        if (known == id) {
            // A copy, because `session` refers into `m_ids` and the entry may be erased by
            // `notificationClosed` before the queued call runs.
            const TalvoCore::Support::Uuid target = session;
            // Signals can arrive in the middle of other work; act on a clean turn.
            QMetaObject::invokeMethod(
                this,
                [this, target] {
                    if (onOpen)
                        onOpen(target);
                },
                Qt::QueuedConnection);
            return;
        }
}

void Notifier::notificationClosed(uint id, uint)
{
    for (auto it = m_ids.begin(); it != m_ids.end(); ++it)
        if (it->second == id) {
            // Erasing invalidates the iterator, hence the immediate return. The session's next
            // `post` then finds no id and sends zero.
            m_ids.erase(it);
            return;
        }
}

void Notifier::postPhone(const QString& title, const QString& body, bool waiting,
                         const TalvoCore::Notifications::PhonePushConfig& config, std::function<void(std::optional<QString>)> done)
{
    auto request = TalvoCore::Notifications::PhonePush::request(config, title.toStdString(), body.toStdString(), waiting);
    // Here `done` runs before `postPhone` returns, whereas after a request it runs later from the
    // event loop. Callers must cope with both.
    if (!request) {
        if (done)
            done(QStringLiteral("Wpisz temat ntfy"));
        return;
    }
    QNetworkRequest http(QUrl(QString::fromStdString(request->url)));
    for (const auto& [name, value] : request->headers)
        http.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    http.setTransferTimeout(static_cast<int>(request->timeoutSeconds * 1000));
    QNetworkReply* reply = network().sendCustomRequest(http, QByteArray::fromStdString(request->method),
                                                       QByteArray::fromStdString(request->body));
    connect(reply, &QNetworkReply::finished, this, [reply, done] {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Zero stands for no HTTP status at all, as when the host can't be reached. The cause is
        // then Qt's error text, while an answer such as 404 is reported by its number, although Qt
        // flags that as an error too.
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        std::optional<QString> message;
        if (reply->error() != QNetworkReply::NoError && status == 0)
            message = reply->errorString();
        else if (status < 200 || status > 299)
            message = QStringLiteral("Serwer ntfy odpowiedział %1").arg(status);
        if (message)
            AppLog::write(QStringLiteral("Talvomat: ntfy: ") + *message);
        // An empty optional means success, that is, a status from 200 to 299.
        if (done)
            done(message);
    });
}

void Notifier::setBadge(int count)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/talvomat"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(count));
    // A count of zero or less hides the badge, and 3 shows it. The signal is a broadcast without a
    // reply, so a desktop with no listener goes unnoticed.
    properties.insert(QStringLiteral("count-visible"), count >= 1);
    signal << QStringLiteral("application://%1.desktop").arg(m_desktopFileName) << properties;
    m_bus.send(signal);
}
