/*
 * Loads the git snapshot of the current root off the GUI thread. A new root clears the old
 * snapshot and calls reload(), which arms the m_work timer; its timeout runs startLoad(), and a
 * pool thread calls the reader. The result comes back through deliverToGui and is kept only if
 * m_run still has the number the run started with.
 */
#include "TalvoViews/Sidebar/ChangesModel.h"

#include "TalvoServices/BackgroundPool.h"
#include "TalvoCore/Git/Git.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

ChangesModel::ChangesModel(QObject* parent)
    : QObject(parent)
    , m_reader([](const std::string& folder) { return TalvoCore::Git::changes(folder); })
{
    m_work.setSingleShot(true);
    connect(&m_work, &QTimer::timeout, this, &ChangesModel::startLoad);
}

void ChangesModel::setRoot(const std::optional<QString>& root)
{
    if (root == m_root)
        return;
    m_root = root;
    emit rootChanged();
    setSnapshot(TalvoCore::Git::GitSnapshot::none());
    reload(0.15);
}

void ChangesModel::reload(double afterSeconds)
{
    // Stopping first merges bursts: two reload(0.15) calls within 150 ms start one run, timed from
    // the second.
    m_work.stop();
    // Every reload starts a new generation, also without a root: a run still
    // under way for a closed project must not bring its rows back.
    ++m_run;
    if (!m_root) {
        setSnapshot(TalvoCore::Git::GitSnapshot::none());
        return;
    }
    // A zero delay still runs on a later turn, never inside this call.
    m_work.start(static_cast<int>(std::lround(std::max(0.0, afterSeconds) * 1000.0)));
}

void ChangesModel::startLoad()
{
    if (!m_root)
        return;
    const quint64 generation = m_run;
    const std::string folder = QFile::encodeName(*m_root).toStdString();
    setLoading(true);
    emit loadStarted();
    QPointer<ChangesModel> guard(this);
    ChangesReader reader = m_reader;
    backgroundPool().start([guard, generation, folder, reader] {
        TalvoCore::Git::GitSnapshot result = reader(folder);
        deliverToGui(guard, [generation, result = std::move(result)](ChangesModel* model) mutable {
            if (model->m_run != generation)
                return;
            // The snapshot goes in before loading ends: with loading off and no root yet,
            // changesMessage would report a folder without a repository.
            model->setSnapshot(std::move(result));
            model->setLoading(false);
        });
    });
}

void ChangesModel::setSnapshot(TalvoCore::Git::GitSnapshot snapshot)
{
    if (snapshot == m_snapshot)
        return;
    m_snapshot = std::move(snapshot);
    emit snapshotChanged();
}

void ChangesModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}
