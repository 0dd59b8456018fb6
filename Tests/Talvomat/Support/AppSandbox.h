#pragma once

// What a test that starts the real Talvomat binary needs around it: a
// temporary home whose login profile puts a fake `claude` first on the PATH
// (it prints its arguments and sleeps), and a private session bus. The
// display (Xvfb, a headless Wayland compositor) is the test's own.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

class AppSandbox {
public:
    ~AppSandbox()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    /// The home and the bus; an empty string on success, else what failed.
    QString start()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        if (!m_home.isValid())
            return QStringLiteral("no temporary home");
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(30000))
            return QStringLiteral("the session bus did not start");
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(30000)) {
        }
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();

        QDir home(m_home.path());
        if (!home.mkpath(QStringLiteral(".local/bin")) || !home.mkpath(QStringLiteral(".config")))
            return QStringLiteral("no folders in the home");
        QFile claude(home.filePath(QStringLiteral(".local/bin/claude")));
        if (!claude.open(QIODevice::WriteOnly))
            return QStringLiteral("no fake claude");
        claude.write("#!/bin/sh\necho \"fake claude: $*\"\nexec sleep 600\n");
        claude.close();
        claude.setPermissions(claude.permissions() | QFileDevice::ExeOwner);
        QFile profile(home.filePath(QStringLiteral(".profile")));
        if (!profile.open(QIODevice::WriteOnly))
            return QStringLiteral("no profile");
        profile.write("PATH=\"$HOME/.local/bin:$PATH\"\n");
        return {};
    }

    /// The application's environment: the home, the bus, /bin/sh; no display
    /// and no socket of the user's.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        environment.remove(QStringLiteral("TALVOMAT_SOCKET"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return environment;
    }

    QString support() const { return m_home.filePath(QStringLiteral(".local/share/Talvomat")); }
    const QTemporaryDir& home() const { return m_home; }
    const QString& busAddress() const { return m_busAddress; }

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QString m_busAddress;
};
