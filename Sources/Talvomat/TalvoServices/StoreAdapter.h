#pragma once

// The store's observation for Qt. The core store tells its observers once per
// operation what the operation really changed; this adapter gathers those
// changes and, once per turn of the event loop, emits one signal per property
// that changed. Sessions are announced one by one: a hook message that moves
// one session emits sessionChanged for that id alone, so a view repaints its
// own row or pane and nothing else. A value changed and changed back by two
// operations within one turn is still announced; the views re-read the store.
//
// GUI thread only, like the store.

#include "TalvoServices/UuidMetaType.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QObject>

class StoreAdapter : public QObject {
    Q_OBJECT
public:
    explicit StoreAdapter(TalvoCore::Workspace::WorkspaceStore& store, QObject* parent = nullptr);
    ~StoreAdapter() override;

    TalvoCore::Workspace::WorkspaceStore& store() const { return m_store; }

    /// Emits what changed since the last announcement now instead of at the
    /// next turn (tests, and the shutdown that saves before quitting).
    void flush();

signals:
    void projectsChanged();
    /// The list changed: a session added or removed, or any session's fields.
    void sessionsChanged();
    /// Sessions as the workspace file holds them changed: one added or
    /// removed, or a saved field (title, conversation id, file); emitted with
    /// sessionsChanged. A hook that only moves a state leaves it quiet.
    void savedSessionsChanged();
    /// One session's fields changed (state, title, conversation id, …).
    void sessionChanged(const TalvoCore::Support::Uuid& sessionID);
    void sessionAdded(const TalvoCore::Support::Uuid& sessionID);
    void sessionRemoved(const TalvoCore::Support::Uuid& sessionID);
    void layoutsChanged();
    void activeProjectChanged();
    void focusedSessionChanged();
    void zoomedSessionChanged();
    void usageChanged();
    void costsChanged();
    void waitingCountChanged(int count);

private:
    void changed(TalvoCore::Workspace::StoreChange& change);
    void announceSessions(const TalvoCore::Workspace::StoreChange& change);

    TalvoCore::Workspace::WorkspaceStore& m_store;
    TalvoCore::Workspace::WorkspaceStore::SubscriptionID m_subscription = 0;
    TalvoCore::Workspace::StoreChange m_pending;
    bool m_scheduled = false;
    int m_waiting = 0;
};
