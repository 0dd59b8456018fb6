/*
 * Turns store notifications into Qt signals by way of cached copies of the last announced values.
 * The subscription callback only records the touched property and queues one flush, which later
 * compares store and cache and emits the differences. Sessions take a separate path that sorts
 * them into removed, added and changed ids and also yields the waiting count. The store is held by
 * reference and must outlive the adapter.
 */
#include "TalvoServices/StoreAdapter.h"

#include <QMetaObject>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::StoreProperty;

StoreAdapter::StoreAdapter(TalvoCore::Workspace::WorkspaceStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    // Lets Qt copy a Uuid when a signal carries it through a queued connection.
    qRegisterMetaType<TalvoCore::Support::Uuid>();
    // Start from what the store holds, so the first announcement is a real change.
    m_projects = store.projects();
    for (const auto& session : store.sessions()) {
        // The map is sorted by id and loses the store's order, so the order is kept beside it; a
        // mere move can be noticed only there.
        m_sessionOrder.push_back(session.id);
        m_sessions.emplace(session.id, session);
    }
    m_layouts = store.layouts();
    m_active = store.activeProjectID();
    m_focused = store.focusedSessionID();
    m_zoomed = store.zoomedSessionID();
    m_usage = store.usage();
    m_costs = store.costs();
    m_waiting = store.waitingCount();

    m_subscription = store.subscribe(
        {StoreProperty::Projects, StoreProperty::Sessions, StoreProperty::Layouts, StoreProperty::ActiveProjectID,
         StoreProperty::FocusedSessionID, StoreProperty::ZoomedSessionID, StoreProperty::Usage, StoreProperty::Costs},
        [this](StoreProperty property) { touched(property); });
}

StoreAdapter::~StoreAdapter()
{
    // The callback holds a bare this, so it has to be gone from the store before the members are.
    m_store.unsubscribe(m_subscription);
}

void StoreAdapter::touched(StoreProperty property)
{
    m_dirty.insert(property);
    // Three session writes and one usage write in one turn leave two entries in m_dirty and one
    // queued flush.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &StoreAdapter::flush, Qt::QueuedConnection);
}

void StoreAdapter::flush()
{
    // Flag and set are reset before any signal goes out, so a slot that writes to the store
    // schedules a further flush instead of being lost. After a direct call the flush already
    // queued still runs, and with nothing touched since it emits nothing.
    m_scheduled = false;
    const std::set<StoreProperty> dirty = std::exchange(m_dirty, {});
    auto has = [&dirty](StoreProperty property) { return dirty.count(property) > 0; };

    // Each property is compared with what was last announced: the store
    // notifies on equal writes too.
    auto announce = [this, &has](StoreProperty property, auto& known, const auto& now, void (StoreAdapter::*signal)()) {
        if (!has(property) || known == now)
            return;
        // Stored before the emit, so a flush called from within a slot does not announce the same
        // value again.
        known = now;
        emit(this->*signal)();
    };
    announce(StoreProperty::Projects, m_projects, m_store.projects(), &StoreAdapter::projectsChanged);
    if (has(StoreProperty::Sessions))
        compareSessions();
    announce(StoreProperty::Layouts, m_layouts, m_store.layouts(), &StoreAdapter::layoutsChanged);
    announce(StoreProperty::ActiveProjectID, m_active, m_store.activeProjectID(), &StoreAdapter::activeProjectChanged);
    announce(StoreProperty::FocusedSessionID, m_focused, m_store.focusedSessionID(),
             &StoreAdapter::focusedSessionChanged);
    announce(StoreProperty::ZoomedSessionID, m_zoomed, m_store.zoomedSessionID(), &StoreAdapter::zoomedSessionChanged);
    announce(StoreProperty::Usage, m_usage, m_store.usage(), &StoreAdapter::usageChanged);
    announce(StoreProperty::Costs, m_costs, m_store.costs(), &StoreAdapter::costsChanged);
}

void StoreAdapter::compareSessions()
{
    const auto& now = m_store.sessions();
    std::vector<Uuid> order;
    order.reserve(now.size());
    std::vector<Uuid> added;
    std::vector<Uuid> changed;
    std::set<Uuid> present;
    for (const auto& session : now) {
        order.push_back(session.id);
        present.insert(session.id);
        auto known = m_sessions.find(session.id);
        if (known == m_sessions.end()) {
            m_sessions.emplace(session.id, session);
            added.push_back(session.id);
        } else if (!(known->second == session)) {
            known->second = session;
            changed.push_back(session.id);
        }
    }
    std::vector<Uuid> removed;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        removed.push_back(it->first);
        it = m_sessions.erase(it);
    }
    // Additions and removals alter the order too, so they need no test of their own. A, B, C
    // becoming A, C, B sets this with no session added or changed.
    const bool listChanged = order != m_sessionOrder || !changed.empty();
    m_sessionOrder = std::move(order);

    // The cache is complete before the first signal, and these loops run over local lists, so a
    // slot may cause another comparison without disturbing them.
    for (const Uuid& id : removed)
        emit sessionRemoved(id);
    for (const Uuid& id : added)
        emit sessionAdded(id);
    for (const Uuid& id : changed)
        emit sessionChanged(id);
    if (listChanged)
        emit sessionsChanged();
    // The count has no property of its own in the subscription; it is looked at only when sessions
    // were touched.
    const int waiting = m_store.waitingCount();
    if (waiting != m_waiting) {
        m_waiting = waiting;
        emit waitingCountChanged(waiting);
    }
}
