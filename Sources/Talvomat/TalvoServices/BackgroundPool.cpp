#include "TalvoServices/BackgroundPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

QThreadPool* createdPool = nullptr;

void waitForPool()
{
    createdPool->waitForDone();
}

} // namespace

QThreadPool& backgroundPool()
{
    static QThreadPool* pool = [] {
        createdPool = new QThreadPool;
        createdPool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        createdPool->setObjectName(QStringLiteral("BackgroundPool"));
        // Idle threads are kept: starting one is done by the thread that
        // hands the work over, the GUI thread.
        createdPool->setExpiryTimeout(-1);
        // As Qt does for its global pool: the tasks end before the
        // application object goes, so none reports to a half-destroyed one.
        qAddPostRoutine(waitForPool);
        return createdPool;
    }();
    return *pool;
}
