/*
 * Holds an exclusive flock through m_fd and uses the session bus to pass an activation request
 * between copies. The copy whose acquire() succeeds is the one to call listen(). A refused copy
 * calls activateRunningCopy(), which arrives in one of the other's Activate slots and comes out as
 * activationRequested.
 */
#include "TalvomatApp/SingleInstance.h"

#include "TalvoCore/Claude/BridgePaths.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire(const QString& supportFolder)
{
    try {
        TalvoCore::Claude::BridgePaths::createPrivateDirectory(supportFolder.toStdString());
    } catch (const std::exception&) {
        // The open below reports what matters.
    }
    const QByteArray path = (supportFolder + QStringLiteral("/talvomat.lock")).toLocal8Bit();
    // O_CLOEXEC keeps the descriptor out of launched programs; an inherited one would hold the
    // flock after this process is gone.
    m_fd.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!m_fd)
        return true; // without a lock file there is nothing to guard with; run rather than refuse
    if (::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0)
        return true;
    m_fd.reset();
    return false;
}

void SingleInstance::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The object goes up before the name, so a caller that finds the name also finds the object.
    bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots);
    bus.registerService(kService);
}

void SingleInstance::activateRunningCopy(const QString& activationToken)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.talvomat.Talvomat"),
                                                       QStringLiteral("Activate"));
    if (!activationToken.isEmpty()) {
        call << activationToken;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        // An error reply, a timeout included, leads to the plain call, so a start with a token can
        // wait about 4 s in all.
        if (reply.type() != QDBusMessage::ErrorMessage)
            return;
        // A running copy of an older version knows only the call without it.
        call.setArguments({});
    }
    bus.call(call, QDBus::Block, 2000);
}

void SingleInstance::Activate()
{
    emit activationRequested(QString());
}

void SingleInstance::Activate(const QString& activationToken)
{
    emit activationRequested(activationToken);
}
