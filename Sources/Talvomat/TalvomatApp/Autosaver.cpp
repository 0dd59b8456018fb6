#include "TalvomatApp/Autosaver.h"

#include "TalvoServices/AppLog.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <QFileInfo>
#include <QPointer>

Autosaver::Autosaver(StoreAdapter& adapter, const Preferences& preferences, std::string path, QObject* parent)
    : QObject(parent)
    , m_adapter(adapter)
    , m_preferences(preferences)
    , m_path(std::move(path))
{
    m_pool.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &Autosaver::save);
    m_longest.setSingleShot(true);
    m_longest.setInterval(kLongestDelayMs);
    connect(&m_longest, &QTimer::timeout, this, &Autosaver::save);
    // Not every session change: hook messages move states many times a
    // second, and a snapshot encoded for each burst would compare equal.
    for (auto signal : {&StoreAdapter::projectsChanged, &StoreAdapter::savedSessionsChanged, &StoreAdapter::layoutsChanged,
                        &StoreAdapter::activeProjectChanged, &StoreAdapter::focusedSessionChanged})
        connect(&adapter, signal, this, &Autosaver::schedule);
}

Autosaver::~Autosaver()
{
    m_pool.waitForDone();
}

void Autosaver::start()
{
    m_ready = true;
}

void Autosaver::schedule()
{
    if (!m_ready)
        return;
    m_timer.start();
    // Hook messages change the sessions many times a second while Claude
    // works: a delay started again at each alone would leave the user's own
    // changes unsaved until the traffic pauses.
    if (!m_longest.isActive())
        m_longest.start();
}

bool Autosaver::takeChange(TalvoCore::Workspace::WorkspaceSnapshot& snapshot, std::string& bytes)
{
    if (!m_ready || !m_preferences.restoreSessions())
        return false;
    snapshot = m_adapter.store().snapshot();
    bytes = TalvoCore::Workspace::WorkspaceStateFile::encoded(snapshot);
    // Equal bytes need no write, unless the file has gone meanwhile (removed by
    // hand or by another program): the workspace must still be on disk at quit.
    if (bytes == m_lastWritten && QFileInfo::exists(QString::fromStdString(m_path)))
        return false;
    ++m_writes;
    return true;
}

void Autosaver::save()
{
    m_timer.stop();
    m_longest.stop();
    TalvoCore::Workspace::WorkspaceSnapshot snapshot;
    std::string bytes;
    if (!takeChange(snapshot, bytes))
        return;
    m_lastWritten = bytes;
    const std::string path = m_path;
    QPointer<Autosaver> guard(this);
    m_pool.start([snapshot = std::move(snapshot), path, guard] {
        try {
            if (auto damage = TalvoCore::Workspace::WorkspaceStateFile::save(snapshot, path)) {
                const QString message = QString::fromStdString(TalvoCore::Workspace::WorkspaceStateFile::damageMessage(*damage));
                QMetaObject::invokeMethod(guard, [guard, message] {
                    if (guard)
                        guard->reportSetAside(message);
                }, Qt::QueuedConnection);
            }
        } catch (const std::exception& error) {
            const QString line = QStringLiteral("Talvomat: nie zapisano stanu: ") + QString::fromUtf8(error.what());
            QMetaObject::invokeMethod(guard, [guard, line] {
                AppLog::write(line);
                // The next change tries again, even with equal bytes.
                if (guard)
                    guard->m_lastWritten.clear();
            }, Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(guard, [guard] {
            if (guard)
                emit guard->saved();
        }, Qt::QueuedConnection);
    });
}

void Autosaver::saveNow()
{
    // The process is about to end: write here, in order after what is queued,
    // and log a failure before the event loop is gone.
    m_timer.stop();
    m_pool.waitForDone();
    TalvoCore::Workspace::WorkspaceSnapshot snapshot;
    std::string bytes;
    if (!takeChange(snapshot, bytes))
        return;
    try {
        if (auto damage = TalvoCore::Workspace::WorkspaceStateFile::save(snapshot, m_path))
            reportSetAside(QString::fromStdString(TalvoCore::Workspace::WorkspaceStateFile::damageMessage(*damage)));
        m_lastWritten = std::move(bytes);
    } catch (const std::exception& error) {
        AppLog::write(QStringLiteral("Talvomat: nie zapisano stanu: ") + QString::fromUtf8(error.what()));
    }
}

void Autosaver::reportSetAside(const QString& message)
{
    AppLog::write(QStringLiteral("Talvomat: ") + message);
    emit fileSetAside(message);
}

void Autosaver::waitForWrites()
{
    m_pool.waitForDone();
}
