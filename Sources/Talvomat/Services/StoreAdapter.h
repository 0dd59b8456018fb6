#pragma once

// The store's observation for Qt. The core store calls its observers on every
// write, equal writes included, and several times within one operation; this
// adapter collects those calls and, once per turn of the event loop, compares
// each touched property with the value it last announced and emits one
// signal per property that really changed. Sessions are compared one by one:
// a hook message that moves one session emits sessionChanged for that id
// alone, so a view repaints its own row or pane and nothing else.
//
// GUI thread only, like the store.

#include "TalvoServices/UuidMetaType.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"

#include <QObject>

#include <map>
#include <optional>
#include <set>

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
    /// The list changed: a session added, removed or moved, or any session's fields.
    void sessionsChanged();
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
    void touched(TalvoCore::Workspace::StoreProperty property);
    void compareSessions();

    TalvoCore::Workspace::WorkspaceStore& m_store;
    TalvoCore::Workspace::WorkspaceStore::SubscriptionID m_subscription = 0;
    std::set<TalvoCore::Workspace::StoreProperty> m_dirty;
    bool m_scheduled = false;

    std::vector<TalvoCore::Workspace::Project> m_projects;
    std::vector<TalvoCore::Support::Uuid> m_sessionOrder;
    std::map<TalvoCore::Support::Uuid, TalvoCore::Workspace::Session> m_sessions;
    std::map<TalvoCore::Support::Uuid, TalvoCore::Workspace::LayoutNode> m_layouts;
    std::optional<TalvoCore::Support::Uuid> m_active;
    std::optional<TalvoCore::Support::Uuid> m_focused;
    std::optional<TalvoCore::Support::Uuid> m_zoomed;
    std::optional<TalvoCore::Claude::UsageInfo> m_usage;
    std::map<TalvoCore::Support::Uuid, TalvoCore::Costs::ConversationCost> m_costs;
    int m_waiting = 0;
};
