// Dragging a file from the file tree, with QtTest's mouse events on the
// list: the drag carries the pressed row's file (the tree selects nothing),
// a short movement is a click, and the end of a drag opens nothing. (The
// offscreen platform ends every drag at once; the drop side has its own tests.)

#include "TalvoServices/NativePath.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/FileTreeModel.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "TalvoSettings/Preferences.h"
#include "Support/TemporaryFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class FileTreeDragTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dragCarriesThePressedRow();

private:
    Preferences m_preferences;
    std::unique_ptr<TemporaryFolder> m_folder;
    QString m_root;
};

void FileTreeDragTest::init()
{
    m_folder = std::make_unique<TemporaryFolder>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    m_root = m_folder->filePath(QStringLiteral("projekt"));
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/src")));
    for (const char* name : {"a.txt", "notatki z podróży.md"}) {
        QFile file(m_root + QLatin1Char('/') + QString::fromUtf8(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x\n");
    }
}

void FileTreeDragTest::cleanup()
{
    SettingsStore::useFile(QString());
}

void FileTreeDragTest::dragCarriesThePressedRow()
{
    FileTreeModel tree(m_preferences);
    tree.setRoot(m_root);
    QTRY_VERIFY(tree.loading().isEmpty());
    QCOMPARE(tree.rows().size(), 3); // src, a.txt, notatki z podróży.md
    QStringList previewed;
    FileTreeView view(&tree);
    connect(&view, &FileTreeView::openInPaneRequested, this, [&previewed](const QString& path) { previewed << path; });
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* list = qobject_cast<FileTreeList*>(view.list());
    QVERIFY(list);
    QWidget* viewport = list->viewport();
    QSignalSpy drags(list, &FileTreeList::dragStarted);
    const int far = QApplication::startDragDistance() + 4;
    const QString file = m_root + QStringLiteral("/notatki z podróży.md");
    const QRect row = list->visualRect(list->model()->index(2, 0));
    QVERIFY(row.isValid());

    // Pressed on the third row and moved past the drag distance: its file.
    QTest::mousePress(viewport, Qt::LeftButton, {}, row.center());
    QTest::mouseMove(viewport, row.center() + QPoint(far / 2, 0));
    QCOMPARE(drags.size(), 0); // not yet past the distance
    QTest::mouseMove(viewport, row.center() + QPoint(far, far));
    QCOMPARE(drags.size(), 1);
    QCOMPARE(drags[0][0].value<QList<QUrl>>(), QList<QUrl>{NativePath::url(file)});
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, row.center() + QPoint(far, far));
    QVERIFY(previewed.isEmpty()); // the end of a drag is no click

    // A press that barely moves is a click: the preview opens, nothing is dragged.
    QTest::mousePress(viewport, Qt::LeftButton, {}, row.center());
    QTest::mouseMove(viewport, row.center() + QPoint(1, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, row.center() + QPoint(1, 0));
    QCOMPARE(drags.size(), 1);
    QCOMPARE(previewed, QStringList{file});

    // Below the last row there is nothing to drag.
    const QPoint empty(row.center().x(), row.bottom() + 3 * row.height());
    QTest::mousePress(viewport, Qt::LeftButton, {}, empty);
    QTest::mouseMove(viewport, empty + QPoint(far, far));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, empty + QPoint(far, far));
    QCOMPARE(drags.size(), 1);

    // The first row, a folder, drags the folder's path.
    const QRect folder = list->visualRect(list->model()->index(0, 0));
    QTest::mousePress(viewport, Qt::LeftButton, {}, folder.center());
    QTest::mouseMove(viewport, folder.center() + QPoint(far, far));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, folder.center() + QPoint(far, far));
    QCOMPARE(drags.size(), 2);
    QCOMPARE(drags[1][0].value<QList<QUrl>>(), QList<QUrl>{NativePath::url(m_root + QStringLiteral("/src"))});
}

QTEST_MAIN(FileTreeDragTest)
#include "FileTreeDragTest.moc"
