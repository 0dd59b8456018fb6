#pragma once

// The threads the application's own background work runs on: git snapshots,
// folder listings, file loads, the login shell's PATH. Never Qt's global
// pool: Qt's raster engine splits a large fill into parts, hands them to that
// pool and waits for them, so a paint would wait behind a git snapshot or a
// slow login shell for as long as they take.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <utility>

class QThreadPool;

QThreadPool& backgroundPool();

/// Hands the result of work on another thread to `guard`'s object on the GUI
/// thread: `apply(object)` runs there on a later turn of the event loop if
/// the object still lives then, and not at all otherwise.
///
/// The work's thread never looks at the object, not even through the guard:
/// the GUI thread may destroy it at any moment, also between a check of the
/// guard on the work's thread and a post to the object, and that post then
/// reads freed memory or leaves an event for a dead receiver in the queue
/// (both crash). The application object takes the post instead: it outlives
/// every task (the pools wait for their tasks before it goes), and the guard
/// is read only on the thread that destroys its object.
template <typename T, typename Apply>
void deliverToGui(QPointer<T> guard, Apply&& apply)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), apply = std::forward<Apply>(apply)]() mutable {
            if (T* object = guard.data())
                apply(object);
        },
        Qt::QueuedConnection);
}
