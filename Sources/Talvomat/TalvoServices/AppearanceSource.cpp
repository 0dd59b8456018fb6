/*
 * Starts from a guess based on the style's window colour and lets the desktop portal correct it.
 * listen() subscribes to changes and then sends one asynchronous read; both kinds of answer are
 * unwrapped by schemeOf() and end in apply(), which signals only a real change. An error or an
 * unreadable value leaves the current answer standing.
 */
#include "TalvoServices/AppearanceSource.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>
#include <QStyle>

#include <optional>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

/// Read wraps the value in one more variant than ReadOne does; unwrap all.
std::optional<uint> schemeOf(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    // toUInt() returns 0 on failure, which is also a valid scheme, so only the flag tells the two
    // apart.
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return scheme;
}

bool styleLooksDark()
{
    const QColor window = QApplication::style() ? QApplication::style()->standardPalette().color(QPalette::Window)
                                                : QColor(Qt::white);
    // Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    return window.lightness() < 128;
}

} // namespace

PortalAppearance::PortalAppearance(QObject* parent)
    : AppearanceSource(parent)
    , m_dark(styleLooksDark())
{
}

void PortalAppearance::listen()
{
    if (m_listening)
        return;
    m_listening = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing before reading means a change made while the read is under way is still heard.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // Asynchronous: a hanging portal must not hold up the start.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // Comes before the early return so the watcher is freed on an error too.
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (reply.isError())
            return;
        if (auto scheme = schemeOf(reply.value()))
            apply(isDarkScheme(*scheme));
    });
}

void PortalAppearance::settingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The signal carries namespace, key and value and is sent for other settings as well, which
    // are dropped here.
    if (arguments.size() != 3 || arguments[0].toString() != kNamespace || arguments[1].toString() != kKey)
        return;
    if (auto scheme = schemeOf(arguments[2]))
        apply(isDarkScheme(*scheme));
}

void PortalAppearance::apply(bool dark)
{
    // Different schemes can mean the same choice: going from 0 to 2 is light both times and emits
    // nothing.
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}
