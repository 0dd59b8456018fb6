#include "TalvomatApp/Autosaver.h"

#include "TalvoServices/AppLog.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include <QFileInfo>
#include <QPointer>

#include <utility>

namespace {

/// Parts made in one slice ahead of the first save (a few milliseconds), the
/// first slice a while after the start, whose frames and panes come first.
constexpr std::size_t kPartsPerSlice = 250;
constexpr int kSliceIntervalMs = 20;
constexpr int kPrepareAfterMs = 5000;

} // namespace

Autosaver::Autosaver(StoreAdapter& adapter, const Preferences& preferences, std::string path, QObject* parent)
    : QObject(parent)
    , m_adapter(adapter)
    , m_preferences(preferences)
    , m_path(std::move(path))
    , m_parts(adapter.store())
    , m_written(std::make_shared<TalvoCore::Workspace::WorkspaceStateFile::Stamp>())
{
    // Every change of the store, as it happens: the parts it touched go.
    m_subscription = adapter.store().subscribe(
        [this](const TalvoCore::Workspace::StoreChange& change) { m_parts.note(change); });
    m_preparing.setInterval(kSliceIntervalMs);
    connect(&m_preparing, &QTimer::timeout, this, &Autosaver::prepareParts);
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
    m_adapter.store().unsubscribe(m_subscription);
}

void Autosaver::start()
{
    if (!std::exchange(m_ready, true) && m_preferences.restoreSessions())
        QTimer::singleShot(kPrepareAfterMs, this, [this] { m_preparing.start(); });
}

void Autosaver::prepareParts()
{
    if (m_parts.prepare(kPartsPerSlice) == 0)
        m_preparing.stop();
}

void Autosaver::setLastWritten(std::string bytes, const TalvoCore::Workspace::WorkspaceStateFile::Stamp& file)
{
    m_lastWritten = TalvoCore::Workspace::WorkspaceStateFile::Encoded::of(std::move(bytes));
    // Before the first save, so the pool is not using it.
    m_pool.waitForDone();
    *m_written = file;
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

std::optional<TalvoCore::Workspace::WorkspaceStateFile::Encoded> Autosaver::takeChange()
{
    if (!m_ready || !m_preferences.restoreSessions())
        return std::nullopt;
    // Equal bytes need no write, unless the file has gone meanwhile (removed by
    // hand or by another program): the workspace must still be on disk at quit.
    const bool onDisk = QFileInfo::exists(QString::fromStdString(m_path));
    if (!m_parts.changed() && m_lastWritten && onDisk)
        return std::nullopt;
    auto text = m_parts.text();
    if (m_lastWritten && onDisk && text.sameBytes(*m_lastWritten)) {
        // The same bytes, now held by the parts (the file's own copy, read
        // at the start, goes).
        m_lastWritten = std::move(text);
        return std::nullopt;
    }
    ++m_writes;
    return text;
}

void Autosaver::save()
{
    m_timer.stop();
    m_longest.stop();
    auto text = takeChange();
    if (!text)
        return;
    m_lastWritten = *text;
    const std::string path = m_path;
    QPointer<Autosaver> guard(this);
    m_pool.start([text = std::move(*text), path, written = m_written, guard] {
        try {
            if (auto damage = TalvoCore::Workspace::WorkspaceStateFile::save(text, path, std::nullopt, written.get())) {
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
                    guard->m_lastWritten.reset();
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
    auto text = takeChange();
    if (!text)
        return;
    try {
        if (auto damage = TalvoCore::Workspace::WorkspaceStateFile::save(*text, m_path, std::nullopt, m_written.get()))
            reportSetAside(QString::fromStdString(TalvoCore::Workspace::WorkspaceStateFile::damageMessage(*damage)));
        m_lastWritten = std::move(*text);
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
