#pragma once

// The threads the application's own background work runs on: git snapshots,
// folder listings, file loads, the login shell's PATH. Never Qt's global
// pool: Qt's raster engine splits a large fill into parts, hands them to that
// pool and waits for them, so a paint would wait behind a git snapshot or a
// slow login shell for as long as they take.

class QThreadPool;

QThreadPool& backgroundPool();
