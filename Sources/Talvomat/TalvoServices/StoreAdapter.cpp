#include "TalvoServices/StoreAdapter.h"

#include <QMetaMethod>
#include <QMetaObject>

#include <algorithm>
#include <utility>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionField;
using TalvoCore::Workspace::StoreChange;
using TalvoCore::Workspace::StoreProperty;

StoreAdapter::StoreAdapter(TalvoCore::Workspace::WorkspaceStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_waiting(store.waitingCount())
{
    qRegisterMetaType<TalvoCore::Support::Uuid>();
    m_subscription = store.subscribeTaking([this](StoreChange& change) { changed(change); });
}

StoreAdapter::~StoreAdapter()
{
    m_store.unsubscribe(m_subscription);
}

void StoreAdapter::changed(StoreChange& change)
{
    // Nothing waiting: the change itself is kept (a restore's names every
    // session; copied, it cost the start milliseconds).
    if (m_pending == StoreChange{})
        m_pending = std::move(change);
    else
        m_pending.absorb(change);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &StoreAdapter::flush, Qt::QueuedConnection);
}

void StoreAdapter::flush()
{
    m_scheduled = false;
    const StoreChange change = std::exchange(m_pending, {});
    auto announce = [this, &change](StoreProperty property, void (StoreAdapter::*signal)()) {
        if (change.names(property))
            emit(this->*signal)();
    };
    announce(StoreProperty::Projects, &StoreAdapter::projectsChanged);
    if (change.names(StoreProperty::Sessions))
        announceSessions(change);
    announce(StoreProperty::Layouts, &StoreAdapter::layoutsChanged);
    announce(StoreProperty::ActiveProjectID, &StoreAdapter::activeProjectChanged);
    announce(StoreProperty::FocusedSessionID, &StoreAdapter::focusedSessionChanged);
    announce(StoreProperty::ZoomedSessionID, &StoreAdapter::zoomedSessionChanged);
    announce(StoreProperty::Usage, &StoreAdapter::usageChanged);
    announce(StoreProperty::Costs, &StoreAdapter::costsChanged);
}

void StoreAdapter::announceSessions(const StoreChange& change)
{
    // A cost is no field of the session: its row hears of it through costsChanged.
    auto fieldsChanged = [](const std::set<SessionField>& fields) {
        return fields != std::set<SessionField>{SessionField::Cost};
    };
    std::vector<Uuid> added;
    std::vector<Uuid> updated;
    // Every session new (a restore): no search for each. The added ones are
    // all in the store, so as many means all.
    const bool allAdded = change.addedSessions.size() == m_store.sessions().size();
    // Nobody to hear each of them (a restore, before the window): no turn
    // of the list for it.
    const bool tellEach = !allAdded || isSignalConnected(QMetaMethod::fromSignal(&StoreAdapter::sessionAdded));
    const bool anyAdded = !change.addedSessions.empty();
    if (!anyAdded) {
        // Hook messages: the few sessions changed, told in the store's order,
        // found by their ids rather than by a walk of every session.
        std::vector<std::pair<std::size_t, Uuid>> placed;
        for (const auto& [id, fields] : change.changedSessions)
            if (fieldsChanged(fields))
                if (const auto at = m_store.position(id))
                    placed.emplace_back(*at, id);
        std::sort(placed.begin(), placed.end());
        for (const auto& entry : placed)
            updated.push_back(entry.second);
    } else if (tellEach) {
        if (allAdded)
            added.reserve(m_store.sessions().size());
        for (const auto& session : m_store.sessions()) {
            if (allAdded || change.addedSessions.count(session.id)) {
                added.push_back(session.id);
            } else if (auto it = change.changedSessions.find(session.id);
                       it != change.changedSessions.end() && fieldsChanged(it->second)) {
                updated.push_back(session.id);
            }
        }
    }
    for (const Uuid& id : change.removedSessions)
        emit sessionRemoved(id);
    for (const Uuid& id : added)
        emit sessionAdded(id);
    for (const Uuid& id : updated)
        emit sessionChanged(id);
    if (!change.removedSessions.empty() || anyAdded || !updated.empty()) {
        emit sessionsChanged();
        if (change.changesSavedSessions())
            emit savedSessionsChanged();
    }
    const int waiting = m_store.waitingCount();
    if (waiting != m_waiting) {
        m_waiting = waiting;
        emit waitingCountChanged(waiting);
    }
}
