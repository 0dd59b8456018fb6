// The trust watcher on a terminal view's output: the bounded tail, one check
// per turn of the event loop, nothing kept while not watching, and a new
// view replacing the old.

#include "TalvoViews/Panes/FolderTrustWatcher.h"
#include "TalvoTerminal/TalvoTerminalView.h"

#include <QTest>

#include <memory>

using TrustDialog = TalvoCore::Claude::ClaudePrompts::TrustDialog;

namespace {

const QByteArray kPrompt("Do you trust this folder?\r\n\xe2\x9d\xaf No, exit\r\n  Yes, I trust this folder\r\n");

void feed(TalvoTerminalView& view, const QByteArray& bytes)
{
    view.dataReceived(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

class FolderTrustWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void tailAndChecks();
    void aNewViewReplacesTheOld();
};

void FolderTrustWatcherTest::tailAndChecks()
{
    TalvoTerminalView view;
    FolderTrustWatcher watcher;
    watcher.observe(&view);
    QList<std::optional<TrustDialog>> results;
    connect(&watcher, &FolderTrustWatcher::trustDialogChanged, this,
            [&](std::optional<TrustDialog> result) { results << result; });

    // Not watching: nothing kept, nothing checked.
    feed(view, kPrompt);
    QVERIFY(watcher.tail().isEmpty());

    watcher.setWatching(true);
    feed(view, QByteArray(20000, 'x'));
    QCOMPARE(watcher.tail().size(), FolderTrustWatcher::kTailKeep);
    // Many chunks in one turn of the event loop give one check.
    feed(view, QByteArray(3000, 'y'));
    feed(view, kPrompt);
    QCOMPARE(watcher.tail().size(), FolderTrustWatcher::kTailKeep + 3000 + kPrompt.size());
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.first(), std::optional(TrustDialog::NoSelected));

    // The prompt pushed out of the last 4096 bytes is no longer seen.
    feed(view, QByteArray(FolderTrustWatcher::kCheckBytes, 'z'));
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(results.last(), std::nullopt);

    // Stopped before a queued check runs: that check reports nothing.
    feed(view, kPrompt);
    watcher.setWatching(false);
    feed(view, kPrompt);
    QTest::qWait(20);
    QCOMPARE(results.size(), 2);
    QVERIFY(watcher.tail().isEmpty());
}

void FolderTrustWatcherTest::aNewViewReplacesTheOld()
{
    auto first = std::make_unique<TalvoTerminalView>();
    auto second = std::make_unique<TalvoTerminalView>();
    FolderTrustWatcher watcher;
    watcher.setWatching(true);
    watcher.observe(first.get());
    feed(*first, "old");
    QCOMPARE(watcher.tail(), QByteArray("old"));
    watcher.observe(second.get());
    QVERIFY(watcher.tail().isEmpty());
    feed(*first, "ignored");
    feed(*second, "new");
    QCOMPARE(watcher.tail(), QByteArray("new"));
    // The observed view going away leaves the watcher harmless.
    second.reset();
    QCOMPARE(watcher.view(), nullptr);
    watcher.checkNow();
}

QTEST_MAIN(FolderTrustWatcherTest)
#include "FolderTrustWatcherTest.moc"
