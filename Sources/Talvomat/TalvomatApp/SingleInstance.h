#pragma once

// One running copy per user. The guard is a flock on "talvomat.lock" in the
// support folder, taken before anything touches the socket or the settings
// file, so a second copy never rewrites the settings Claude Code reads nor
// contends for the first copy's socket.
// A D-Bus name serves only to ask the running copy to raise its window.

#include "TalvoCore/Support/FileDescriptor.h"

#include <QObject>
#include <QString>

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.talvomat.Talvomat")
public:
    inline static const QString kService = QStringLiteral("org.talvomat.Talvomat");
    inline static const QString kPath = QStringLiteral("/Talvomat");

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Creates the support folder (0700) and tries the lock. True when this copy holds it.
    bool acquire(const QString& supportFolder);
    /// Registers the activation name and object on the session bus (the running copy).
    void listen();
    /// Asks the running copy to come forward (the second copy, before it
    /// exits), handing on the activation token its launcher gave it, if any.
    static void activateRunningCopy(const QString& activationToken);

public slots:
    Q_SCRIPTABLE void Activate();
    /// The same with the second start's activation token (Wayland).
    Q_SCRIPTABLE void Activate(const QString& activationToken);

signals:
    /// `activationToken` is empty when the second start had none.
    void activationRequested(const QString& activationToken);

private:
    TalvoCore::Support::FileDescriptor m_fd;
};
