#pragma once

// Telling the user that a session waits or is done.
//
// Desktop notifications go to org.freedesktop.Notifications on the session
// bus: one per session (a newer one replaces the older through replaces_id;
// while the server has not yet answered one, the newest posting waits for
// that answer),
// with a default action whose click focuses the session; the body is escaped,
// since servers with body markup would read "<" and "&" from Claude's text.
// Where no server answers, the notification becomes a beep (when sounds are
// on); once the bus has said that nobody owns the name and none can be
// started, later postings beep without asking it again until a server takes
// the name (or, for one installed to be started on demand, a minute later).
// The panel count goes out as the launcher-entry signal that docks and
// task managers read. Phone pushes are HTTP requests built by the core and
// sent through one HTTP client, loaded at the first push.
//
// GUI thread only; the bus messages themselves leave from a thread of their
// own (BusOutbox), so a busy bus never holds the window.

#include "TalvoServices/HttpClient.h"
#include "TalvoCore/Notifications/HttpRequest.h"
#include "TalvoCore/Notifications/PhonePushConfig.h"
#include "TalvoCore/Support/Uuid.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class BusOutbox;
class Preferences;
class QDBusServiceWatcher;

class Notifier : public QObject {
    Q_OBJECT
public:
    /// `desktopFileName` names the launcher entry ("talvomat" → application://talvomat.desktop).
    /// Without a bus until attachBus (or the first posting, see attachBusLater).
    /// `preferences` say whether to notify and whether with a sound.
    Notifier(const Preferences& preferences, QString desktopFileName, QObject* parent = nullptr);
    Notifier(QDBusConnection bus, const Preferences& preferences, QString desktopFileName, QObject* parent = nullptr);
    ~Notifier() override;

    /// How long postings beep without asking the bus after it said that no
    /// server is there.
    std::chrono::milliseconds recheckAfter{60'000};
    /// True while postings beep without asking the bus.
    bool serverMissing() const { return m_serverMissing && m_missingSince.elapsed() < recheckAfter.count(); }

    /// Connects to the bus: its signals, the outbox, the count set before. Once.
    void attachBus(QDBusConnection bus);
    /// Where the bus comes from should a posting come before attachBus.
    void attachBusLater(std::function<QDBusConnection()> source);

    /// Posts (or replaces) the session's notification; "notifications" off: nothing.
    void post(const QString& title, const QString& body, const TalvoCore::Support::Uuid& sessionID);
    /// Sends a push; `done` gets nullopt on success, else the message (also logged).
    void postPhone(const QString& title, const QString& body, bool waiting, const TalvoCore::Notifications::PhonePushConfig& config,
                   std::function<void(std::optional<QString>)> done = {});
    /// The launcher entry's count: shown for 1 and more, hidden for 0.
    void setBadge(int count);

    /// "&", "<" and ">" as entities.
    static QString escapeMarkup(const QString& text);

    HttpClient& network();
    /// The sender of this notifier's bus messages, for other calls to the same bus.
    BusOutbox& outbox() const { return *m_outbox; }

signals:
    /// A notification was clicked: its session, and the activation token the
    /// server sent with the click (empty when it sent none). Delivered on a
    /// turn of its own, never from inside the bus's signal.
    void openRequested(const TalvoCore::Support::Uuid& sessionID, const QString& activationToken);
    /// No notification server is there and sounds are on: the user is to
    /// hear a beep instead.
    void beepWanted();

private slots:
    void activationToken(uint id, const QString& token);
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);
    void serverRegistered();

private:
    struct Posting {
        QString title;
        QString body;
        bool sound;
    };
    void send(const TalvoCore::Support::Uuid& sessionID, const Posting& posting);
    void fallBack(bool sound);
    void ensureBus();
    void noteServerMissing();
    bool isOurs(uint id) const;
    void replayEarly(uint id);

    const Preferences& m_preferences;
    QDBusConnection m_bus;
    bool m_attached = false;
    std::function<QDBusConnection()> m_busSource;
    std::optional<int> m_pendingBadge;
    QString m_desktopFileName;
    BusOutbox* m_outbox;
    std::map<TalvoCore::Support::Uuid, uint> m_ids;
    /// Tokens sent ahead of their notification's ActionInvoked, by notification id.
    std::map<uint, QString> m_tokens;
    /// Sessions whose notification is on its way, each with the newest
    /// posting that waits for the server's answer.
    std::map<TalvoCore::Support::Uuid, std::optional<Posting>> m_waiting;
    /// A server's signals for an id whose Notify answer has not reached us
    /// yet: the answer comes through the outbox's thread, the signals
    /// straight from the bus, so a quick click can overtake its own id.
    struct EarlySignals {
        QString token;
        std::optional<QString> action;
    };
    std::map<uint, EarlySignals> m_early;
    std::unique_ptr<HttpClient> m_network;
    bool m_serverMissing = false;
    QElapsedTimer m_missingSince;
    QDBusServiceWatcher* m_serverWatch = nullptr;
};
