#pragma once

// The changes tab's state: the git snapshot of the active project's folder,
// loaded in the background behind a delay and a generation counter.

#include "TalvoCore/Git/ChangedFile.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class ChangesModel : public QObject {
    Q_OBJECT

public:
    /// Reads a folder's changes; blocking, runs on a pool thread. Tests replace it.
    using ChangesReader = std::function<TalvoCore::Git::GitSnapshot(const std::string& folder)>;

    explicit ChangesModel(QObject* parent = nullptr);

    const TalvoCore::Git::GitSnapshot& snapshot() const { return m_snapshot; }
    bool loading() const { return m_loading; }
    const std::optional<QString>& root() const { return m_root; }

    void setRoot(const std::optional<QString>& root);
    void reload(double afterSeconds);

    void setChangesReader(ChangesReader reader) { m_reader = std::move(reader); }

signals:
    void snapshotChanged();
    void loadingChanged();
    void rootChanged();
    /// A load left its delay and started its git run (tests count runs).
    void loadStarted();

private:
    void startLoad();
    void setSnapshot(TalvoCore::Git::GitSnapshot snapshot);
    void setLoading(bool loading);

    TalvoCore::Git::GitSnapshot m_snapshot;
    bool m_loading = false;
    std::optional<QString> m_root;
    QTimer m_work;
    quint64 m_run = 0;
    ChangesReader m_reader;
};
