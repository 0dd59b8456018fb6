// The files and changes tabs as views: titles, icons, rows, menus, drags,
// messages and the discard flow, against temporary folders and repositories.

#include "TalvoServices/NativePath.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/ChangesView.h"
#include "TalvoViews/Preview/FilePreviewContent.h"
#include "TalvoViews/Sidebar/FileTreeView.h"
#include "TalvoViews/Sidebar/SidebarView.h"
#include "Support/ScriptedDialogs.h"
#include "Support/GitFixture.h"
#include "Support/TemporaryFolder.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoWidgets/HeaderButton.h"
#include "TalvoWidgets/PlainToolTip.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoSettings/Preferences.h"

#include <QDir>
#include <QScopeGuard>
#include <QScrollBar>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using TalvoCore::Git::ChangedFile;
using TalvoCore::Git::GitSnapshot;

// Drives the sidebar's file tree and changes list the way a user would and checks what they
// display, which signals they send and what ends up on disk. Tests that need a model build it
// first, put a view over it and then set the root; listings and git results arrive through later
// turns of the event loop, hence the QTRY waits before rows are read. Some tests feed the model a
// scripted reader, others run git on a real repository under the temporary folder. init() gives
// each test a new folder and settings file, and cleanup() detaches the settings store while that
// folder still exists.
class SidebarListsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void titles();
    void icons_data();
    void icons();
    void iconsAreDrawnByKind();
    void treeRowsMenusAndDrag();
    void oddNamesKeepTheirBytesOnOneLine();
    void hiddenFilesButton();
    void emptyFolderSaysSo();
    void treeKeepsItsPlaceAcrossAReload();
    void countNouns_data();
    void countNouns();
    void messages();
    void aRefusedRepositoryIsToldWithItsReason();
    void changeRowsAndMenus();
    void discardFlow();
    void discardARename();
    void changesOfANameThatIsNotUtf8();

private:
    // One object serves the trees of all tests and init() does not rebuild it. Only the settings
    // file beneath it changes, which matters because hiddenFilesButton() leaves filesShowHidden
    // switched on while emptyFolderSaysSo(), run later, expects dot files to be hidden.
    Preferences m_preferences;
    // Replaced by the next init(), not released in cleanup(), so the folder is still there when
    // the settings store lets go of its file.
    std::unique_ptr<TemporaryFolder> m_folder;
};

namespace {

// Flattens a menu into one list, with each separator as a dash, so a single comparison covers the
// wording, the order and the grouping of the entries.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Whether anything is drawn on the image besides its first pixel's colour.
bool hasInk(const QImage& image)
{
    // The first pixel stands for the background, so an evenly filled image of any colour has no
    // ink. A null image has no rows to visit and gives false too, which lets callers retry on a
    // picture that is not there yet.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

// Points the trash into `folder` until the guard goes.
auto trashIn(const QString& folder)
{
    // An unset variable comes back as a null array and a variable set to nothing as an empty one.
    // The guard tells them apart by isNull() and restores either state exactly.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    // The caller must keep the result in a named variable: a discarded guard would restore the
    // environment at once. `previous` is captured by value because the guard outlives this
    // function.
    return qScopeGuard([previous] {
        if (previous.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previous);
    });
}

// A new repository at `root` whose one commit holds everything there.
bool commitEverything(const QString& root)
{
    // The steps stop at the first that fails. At least one file must already be at `root`, since
    // git commit fails when nothing is staged.
    return runGitIn(root, {QStringLiteral("init"), QStringLiteral("-q")})
           && runGitIn(root, {QStringLiteral("add"), QStringLiteral(".")})
           && runGitIn(root, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")});
}

// The real confirmation and discard (the dialogs answered by script).
void realDiscard(ChangesView& view)
{
    // The view is also the context object, so the connection ends with it. `done` is handed on to
    // restoreFile(); the tests see it at work when the model reloads after a discard.
    QObject::connect(&view, &ChangesView::restoreRequested, &view,
                     [](const ChangedFile& file, const std::function<void()>& done) {
                         SidebarView::restoreFile(nullptr, file, done);
                     });
}

// A file that cannot be opened gives a marker text instead of an empty array, so a failed
// comparison tells a missing file from an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Takes the path as raw bytes and uses the system calls directly, so names that are not valid
// UTF-8 reach the disk without passing through QString.
void writeBytes(const QByteArray& path, const QByteArray& content)
{
    // O_TRUNC lets a second call replace the content, as changesOfANameThatIsNotUtf8() does to
    // turn a committed file into a changed one.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure as well. When the open fails, the left side is already
    // true and write() is not called with a bad descriptor.
    if (fd < 0 || ::write(fd, content.constData(), static_cast<size_t>(content.size())) != content.size())
        qFatal("cannot write a fixture");
    ::close(fd);
}

// Makes the missing parent folders first, so a test can name a deep path such as /a/b/plik.c in
// one call. The file is closed, and so flushed, when `file` goes out of scope.
void write(const QString& path, const QByteArray& content = "x\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write a fixture");
    file.write(content);
}

} // namespace

void SidebarListsTest::init()
{
    m_folder = std::make_unique<TemporaryFolder>();
    // When this check fails, Qt Test skips the test function, so no test runs without its folder.
    QVERIFY(m_folder->isValid());
    // A new file for each test, so a preference switched by one test does not carry over into the
    // next.
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

// The store writes what is left before it moves on: it must still find its
// folder, or it makes the folder again and leaves it behind.
void SidebarListsTest::cleanup() { SettingsStore::useFile(QString()); }

void SidebarListsTest::titles()
{
    const QString home = QStringLiteral("/home/ala");
    QCOMPARE(fileTreeTitle(std::nullopt, std::nullopt, home).toUpper(), QStringLiteral("PLIKI"));
    // The home folder wins over the project's name: "Sesje" is given, yet the title is made from
    // the folder's last component, "ala".
    QCOMPARE(fileTreeTitle(QStringLiteral("Sesje"), home, home).toUpper(), QStringLiteral("~ ALA"));
    // For any other folder the project's name is the title, not the folder's own name, which would
    // be "api" here.
    QCOMPARE(fileTreeTitle(QStringLiteral("api-serwer"), QStringLiteral("/x/api"), home).toUpper(),
             QStringLiteral("API-SERWER"));
    FileTreeModel tree(m_preferences);
    FileTreeView view(&tree, {});
    QCOMPARE(view.titleText(), QStringLiteral("PLIKI"));
    QVERIFY(view.hintShown());
    QCOMPARE(view.hintText(), QStringLiteral("Otwórz sesję albo folder, żeby zobaczyć pliki."));
    // The tree has no root in this test: the title and the hint follow setProject() alone.
    view.setProject(QStringLiteral("api-serwer"), m_folder->path());
    QVERIFY(!view.hintShown());
    QCOMPARE(view.titleText(), QStringLiteral("API-SERWER"));
}

void SidebarListsTest::icons_data()
{
    // Pairs a file name with the symbol expected for it. The lookup must ignore case, use the part
    // after the last dot and fall back to "doc" both for no extension and for an unknown one.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("no extension") << "README" << "doc";
    QTest::newRow("capitals") << "notes.MD" << "doc.text";
    QTest::newRow("last extension only") << "archive.tar.gz" << "archivebox";
    QTest::newRow("code") << "main.cpp" << "chevron.left.forwardslash.chevron.right";
    QTest::newRow("data") << "a.yaml" << "curlybraces";
    QTest::newRow("image") << "a.webp" << "photo";
    QTest::newRow("pdf") << "a.pdf" << "doc.richtext";
    QTest::newRow("unknown") << "a.xyz" << "doc";
}

void SidebarListsTest::icons()
{
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    QCOMPARE(fileIconName(name), symbol);
}

void SidebarListsTest::iconsAreDrawnByKind()
{
    const QString root = m_folder->filePath(QStringLiteral("rodzaje"));
    // The first seven are of seven different kinds; g.txt is the odd one out and must share its
    // drawing with b.md.
    const QStringList files{QStringLiteral("a.swift"), QStringLiteral("b.md"),  QStringLiteral("c.json"),
                            QStringLiteral("d.png"),   QStringLiteral("e.pdf"), QStringLiteral("f.zip"),
                            QStringLiteral("README"),  QStringLiteral("g.txt")};
    for (const QString& name : files)
        write(root + QLatin1Char('/') + name);
    QVERIFY(QDir().mkpath(root + QStringLiteral("/katalog")));
    FileTreeModel tree(m_preferences);
    // An empty status keeps git out of the test, so no status of a file can affect the rows.
    tree.setGitReader([](const QString&) { return FileTreeGit::Status{}; });
    FileTreeView view(&tree, {});
    view.resize(260, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    tree.setRoot(root);
    // Eight files and one folder.
    QTRY_COMPARE(view.list()->model()->rowCount(), 9);

    // Each row's icon, where it is drawn: after the indentation and the disclosure.
    QHash<QString, QImage> icons;
    // Leaves out g.txt, the deliberate duplicate, and adds the folder, which gives eight kinds
    // that must all differ.
    QStringList kinds = files.mid(0, 7);
    kinds << QStringLiteral("katalog");
    const auto drawIcons = [&] {
        // Takes one picture of the whole viewport and cuts each row's icon out of it, keyed by the
        // displayed name. The map is refilled on each attempt, so nothing from an earlier, half
        // laid out picture remains.
        const QImage shot = view.list()->viewport()->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        icons.clear();
        for (int row = 0; row < 9; ++row) {
            const QModelIndex index = view.list()->model()->index(row, 0);
            const QRect rect = view.list()->visualRect(index);
            // In logical pixels: the indentation of a top-level row, 15 more for the disclosure,
            // then a strip 14 wide and as high as the row.
            const QRect place(rect.left() + FileTreeView::indentOf(0) + 15, rect.top(), 14, rect.height());
            // The grabbed image is in device pixels while visualRect() is in logical ones, so both
            // corner and size are scaled. At a ratio of 2 the 14 wide strip is 28 pixels wide in
            // the image.
            icons.insert(index.data(Qt::DisplayRole).toString(),
                         shot.copy(QRect((QPointF(place.topLeft()) * ratio).toPoint(), place.size() * ratio)));
        }
        // A row not laid out yet yields an image without ink, so the lambda returns false and
        // QTRY_VERIFY calls it again.
        return std::all_of(kinds.cbegin(), kinds.cend(), [&](const QString& kind) { return hasInk(icons.value(kind)); });
    };
    // The list lays its rows out in batches, a turn or more after they came.
    QTRY_VERIFY(drawIcons());
    // Two files of one kind share a drawing; every kind has its own.
    QCOMPARE(icons.value(QStringLiteral("g.txt")), icons.value(QStringLiteral("b.md")));
    // Compares each unordered pair once: 28 comparisons for the eight kinds.
    for (int i = 0; i < kinds.size(); ++i) {
        for (int j = i + 1; j < kinds.size(); ++j)
            QVERIFY2(icons.value(kinds[i]) != icons.value(kinds[j]), qPrintable(kinds[i] + QLatin1Char(' ') + kinds[j]));
    }
}

void SidebarListsTest::treeRowsMenusAndDrag()
{
    const QString root = m_folder->filePath(QStringLiteral("root"));
    write(root + QStringLiteral("/a/b/plik.c"));
    QVERIFY(QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/łącze")));
    FileTreeModel tree(m_preferences);
    // Reports just the one nested file as modified; the marks on its parent folders have to be
    // worked out by the model.
    tree.setGitReader([root](const QString&) {
        return FileTreeGit::Status{{{(root + QStringLiteral("/a/b/plik.c")).toStdString(), "M"}}, std::nullopt};
    });
    QStringList opened;
    FileTreeView view(&tree);
    connect(&view, &FileTreeView::openInPaneRequested, this,
            [&opened](const QString& path) { opened << QStringLiteral("pane:") + path; });
    connect(&view, &FileTreeView::openRequested, this,
            [&opened](const QString& path) { opened << QStringLiteral("default:") + path; });
    view.resize(260, 400);
    view.show();
    tree.setRoot(root);
    // The git status comes separately from the folder listing, so it is awaited on its own before
    // the status and dirty roles are read further down.
    QTRY_VERIFY(!tree.git().isEmpty());

    // The folder a and the link to it. The rows then grow to 3 (a, b, link) and 4 (a, b, plik.c,
    // link) as the folders open.
    QTRY_COMPARE(view.list()->model()->rowCount(), 2);
    view.clickRow(0);  // folder a
    QCOMPARE(tree.selected(), std::optional<QString>(root + QStringLiteral("/a")));
    QTRY_COMPARE(view.list()->model()->rowCount(), 3);
    view.clickRow(1);  // folder b
    QTRY_COMPARE(view.list()->model()->rowCount(), 4);
    // With both folders open, row 2 is the file, at depth 2: a is at 0 and b at 1.
    const QModelIndex file = view.list()->model()->index(2, 0);
    QCOMPARE(file.data(Qt::DisplayRole).toString(), QStringLiteral("plik.c"));
    QCOMPARE(FileTreeView::indentOf(file.data(FileTreeListModel::DepthRole).toInt()), 34);
    QCOMPARE(file.data(FileTreeListModel::StatusRole).toString(), QStringLiteral("M"));
    // Folders above a changed file are marked dirty, while the file itself carries the status
    // letter and is not dirty.
    QVERIFY(view.list()->model()->index(0, 0).data(FileTreeListModel::DirtyRole).toBool());
    QVERIFY(view.list()->model()->index(1, 0).data(FileTreeListModel::DirtyRole).toBool());
    QVERIFY(!file.data(FileTreeListModel::DirtyRole).toBool());
    QCOMPARE(file.data(Qt::ToolTipRole).toString(), plainToolTip(root + QStringLiteral("/a/b/plik.c")));

    // A single click asks for the pane and a double click for the default opening. The list
    // compared next holds exactly one of each, so doubleClickRow() must not send the pane request
    // as well.
    view.clickRow(2);
    view.doubleClickRow(2);
    QCOMPARE(opened, (QStringList{QStringLiteral("pane:") + root + QStringLiteral("/a/b/plik.c"),
                                  QStringLiteral("default:") + root + QStringLiteral("/a/b/plik.c")}));
    // Closing a also hides the open folder b and its file, so the count drops from 4 straight to
    // 2.
    view.clickRow(0);  // closes a, keeps it selected
    QCOMPARE(view.list()->model()->rowCount(), 2);
    QCOMPARE(tree.selected(), std::optional<QString>(root + QStringLiteral("/a")));

    // The entry is made up and x.c is not on disk: the menu depends only on the entry passed in.
    // Without a parent the menu belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMenu> fileMenu(view.menuFor({root + QStringLiteral("/x.c"), QStringLiteral("x.c"), false}, nullptr));
    QCOMPARE(actionTexts(fileMenu.get()),
             (QStringList{"Podgląd w panelu", "Podgląd", "Otwórz", "Wstaw ścieżkę do aktywnego panelu",
                          "Kopiuj ścieżkę", "—", "Pokaż w menedżerze plików"}));
    std::unique_ptr<QMenu> folderMenu(view.menuFor({root + QStringLiteral("/a"), QStringLiteral("a"), true}, nullptr));
    QCOMPARE(actionTexts(folderMenu.get()),
             (QStringList{"Wstaw ścieżkę do aktywnego panelu", "Kopiuj ścieżkę", "—", "Pokaż w menedżerze plików",
                          "Terminal w tym folderze"}));

    // The link's row drags the link's own path.
    const QModelIndex link = view.list()->model()->index(1, 0);
    QCOMPARE(link.data(Qt::DisplayRole).toString(), QStringLiteral("łącze"));
    std::unique_ptr<QMimeData> data(view.list()->model()->mimeData({link}));
    // The URL must stay at the link and not be resolved to the folder a that it points to.
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(root + QStringLiteral("/łącze"))});
}

void SidebarListsTest::oddNamesKeepTheirBytesOnOneLine()
{
    const QString root = m_folder->filePath(QStringLiteral("dziwne"));
    QVERIFY(QDir().mkpath(root));
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The second escape ends at "u" because
    // that is no hexadecimal digit; a letter from a to f there would be read as part of the
    // escape.
    const QByteArray notUtf8 = QFile::encodeName(root) + "/bad\xff\xfeutf8.txt";
    const QByteArray twoLines = QFile::encodeName(root) + "/dwie\nlinie.txt";
    writeBytes(notUtf8, "treść\n");
    writeBytes(twoLines, "x\n");
    FileTreeModel tree(m_preferences);
    tree.setGitReader([](const QString&) { return FileTreeGit::Status{}; });
    QStringList opened;
    FileTreeView view(&tree);
    connect(&view, &FileTreeView::openInPaneRequested, this, [&opened](const QString& path) { opened << path; });
    view.resize(260, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    tree.setRoot(root);
    QTRY_COMPARE(view.list()->model()->rowCount(), 2);

    const QModelIndex bad = view.list()->model()->index(0, 0);
    const QModelIndex lineFeed = view.list()->model()->index(1, 0);
    // Each undecodable byte is shown as one replacement character. This text is for display only,
    // as the original bytes cannot be recovered from it.
    QCOMPARE(bad.data(Qt::DisplayRole).toString(), QStringLiteral("bad\uFFFD\uFFFDutf8.txt"));
    // The row shows a backslash and the letter n, two visible characters in place of the line
    // feed.
    QCOMPARE(lineFeed.data(Qt::DisplayRole).toString(), QStringLiteral("dwie\\nlinie.txt"));

    // Opened, the preview reads the file the row names.
    view.clickRow(0);
    QCOMPARE(opened.size(), 1);
    // The path sent with the signal must encode back to the exact bytes on disk, unlike the
    // displayed name.
    QCOMPARE(NativePath::encode(opened[0]), notUtf8);
    const auto content = FilePreviewContent::load(opened[0]);
    QVERIFY(std::holds_alternative<FilePreviewContent::Text>(content));
    QCOMPARE(std::get<FilePreviewContent::Text>(content).text, QStringLiteral("treść\n"));

    // Dragged onto a terminal, the shell is given the name's own bytes.
    std::unique_ptr<QMimeData> data(view.list()->model()->mimeData({bad}));
    QCOMPARE(data->urls().size(), 1);
    QCOMPARE(NativePath::bytesOf(data->urls().constFirst()), notUtf8);
    TalvoTerminalView terminal;
    QByteArray typed;
    // Collects what the terminal would send to its shell, so the quoting can be checked on the raw
    // bytes.
    connect(&terminal, &TalvoTerminalView::inputSent, this, [&typed](QByteArrayView bytes) { typed += bytes; });
    QVERIFY(terminal.insertPaths(data->urls()));
    // The shell's $'…' quoting spells the two bytes as \xff and \xfe, which keeps the typed text
    // plain. The space at the end separates the path from whatever is typed next.
    QCOMPARE(typed, "$'" + QFile::encodeName(root) + "/bad\\xff\\xfeutf8.txt' ");

    // The line feed is drawn as an escape on the row's one line: no ink below it.
    const QImage shot = view.list()->viewport()->grab().toImage();
    const QRect row = view.list()->visualRect(lineFeed);
    // A strip 20 pixels high right under the last row, where a second line of text would show.
    const QRect below(row.left(), row.bottom() + 1, row.width(), 20);
    // The row itself must have ink first; otherwise the empty strip below would prove nothing, as
    // the list might not have been drawn at all.
    QVERIFY(hasInk(shot.copy(QRect(row.topLeft() * shot.devicePixelRatio(), row.size() * shot.devicePixelRatio()))));
    QVERIFY(!hasInk(shot.copy(QRect(below.topLeft() * shot.devicePixelRatio(), below.size() * shot.devicePixelRatio()))));
}

void SidebarListsTest::hiddenFilesButton()
{
    FileTreeModel tree(m_preferences);
    FileTreeView view(&tree, {});
    // The tooltip says what a click will do while the symbol shows the present state: a slashed
    // eye goes with "show hidden files".
    QCOMPARE(view.hiddenButton()->toolTip(), QStringLiteral("Pokaż ukryte pliki"));
    QCOMPARE(view.hiddenButton()->symbol(), QStringLiteral("eye.slash"));
    // Must be taken before the click, as the same button is drawn anew afterwards.
    const QImage slashed = view.hiddenButton()->grab().toImage();
    view.hiddenButton()->click();
    QCOMPARE(view.hiddenButton()->toolTip(), QStringLiteral("Ukryj pliki z kropką"));
    QCOMPARE(view.hiddenButton()->symbol(), QStringLiteral("eye"));
    // Drawn, and drawn differently: the symbol, not a glyph of the font.
    const QImage open = view.hiddenButton()->grab().toImage();
    QVERIFY(hasInk(slashed));
    QVERIFY(hasInk(open));
    QVERIFY(slashed != open);
    // The click also has to reach the settings store, not just change the button.
    QVERIFY(SettingsStore::boolValue(QStringLiteral("filesShowHidden")));
}

void SidebarListsTest::emptyFolderSaysSo()
{
    const QString root = m_folder->filePath(QStringLiteral("pusty"));
    QVERIFY(QDir().mkpath(root));
    // A dot file as the only content: the folder is not empty, but there is nothing to list while
    // such files are hidden.
    write(root + QStringLiteral("/.env"));
    FileTreeModel tree(m_preferences);
    tree.setGitReader([](const QString&) { return FileTreeGit::Status{}; });
    FileTreeView view(&tree, {});
    // The project and the tree's root are set separately: the view needs the first to drop its
    // "open a session" hint, the model needs the second to list anything.
    view.setProject(QStringLiteral("pusty"), root);
    tree.setRoot(root);
    QTRY_VERIFY(view.hintShown());
    QCOMPARE(view.hintText(), QStringLiteral("Nie ma tu plików do pokazania (pliki z kropką są ukryte)."));

    view.hiddenButton()->click(); // the dot file is listed now
    QTRY_VERIFY(!view.hintShown());
    // With the last file gone and dot files shown, the folder is truly empty, so the hint must
    // change to the other wording.
    QVERIFY(QFile::remove(root + QStringLiteral("/.env")));
    tree.reload();
    QTRY_VERIFY(view.hintShown());
    QCOMPARE(view.hintText(), QStringLiteral("Ten folder jest pusty."));

    write(root + QStringLiteral("/a.txt"));
    tree.reload();
    QTRY_VERIFY(!view.hintShown());
    // Without a project the first hint returns, although the tree still has its root and a.txt in
    // it.
    view.setProject(std::nullopt, std::nullopt);
    QVERIFY(view.hintShown());
    QCOMPARE(view.hintText(), QStringLiteral("Otwórz sesję albo folder, żeby zobaczyć pliki."));
}

void SidebarListsTest::treeKeepsItsPlaceAcrossAReload()
{
    // More rows than one turn lays out, scrolled far down.
    const QString root = m_folder->filePath(QStringLiteral("duży"));
    QVERIFY(QDir().mkpath(root));
    for (int i = 0; i < 3000; ++i)
        write(root + QStringLiteral("/plik %1.txt").arg(i));
    FileTreeModel tree(m_preferences);
    tree.setGitReader([](const QString&) { return FileTreeGit::Status{}; });
    FileTreeView view(&tree, {});
    view.resize(260, 300);
    view.show();
    tree.setRoot(root);
    QScrollBar* bar = view.list()->verticalScrollBar();
    QTRY_COMPARE(view.list()->model()->rowCount(), 3000);
    // The scroll range grows as batches of rows are laid out. Scrolling to row 2500 has to wait
    // until the range is long enough, or the view would stop short.
    QTRY_VERIFY(bar->maximum() >= 2500);
    // The row under a point just inside the top left corner, which is the first one visible.
    const auto topRow = [&view] { return view.list()->indexAt(QPoint(10, 5)).row(); };
    view.list()->scrollTo(view.list()->model()->index(2500, 0), QAbstractItemView::PositionAtTop);
    QTRY_COMPARE(topRow(), 2500);
    const int place = bar->value();

    // Set up before reload(), so the signal cannot be missed however early it comes.
    QSignalSpy loaded(&tree, &FileTreeModel::folderLoaded);
    tree.reload();
    QTRY_COMPARE(loaded.size(), 1);
    // Checks both the bar's value and the row at the top: the files have not changed, so the same
    // position must show the same row. Both are awaited because the layout is rebuilt over several
    // turns.
    QTRY_COMPARE(bar->value(), place);
    QTRY_COMPARE(topRow(), 2500);
}

void SidebarListsTest::countNouns_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Bez zmian";
    QTest::newRow("1") << 1 << "1 plik";
    QTest::newRow("2") << 2 << "2 pliki";
    QTest::newRow("5") << 5 << "5 plików";
    // Polish uses "pliki" for numbers ending in 2 to 4, except those ending in 12 to 14. So 12 and
    // 112 take "plików" while 22 takes "pliki".
    QTest::newRow("12") << 12 << "12 plików";
    // Only 1 itself is singular; 21 takes "plików" even though it ends in 1.
    QTest::newRow("21") << 21 << "21 plików";
    QTest::newRow("22") << 22 << "22 pliki";
    QTest::newRow("112") << 112 << "112 plików";
}

void SidebarListsTest::countNouns()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(changesCountText(static_cast<std::size_t>(count)), text);
}

void SidebarListsTest::messages()
{
    // A root without files stands for a repository with nothing to commit, unlike
    // GitSnapshot::none(), which stands for no repository.
    GitSnapshot clean;
    clean.root = "/r";
    GitSnapshot withFiles = clean;
    withFiles.files.push_back({"/r/a", "a", "M", 1, 1});
    const QString notRepository = QStringLiteral("Ten folder nie jest repozytorium git — zmian nie da się śledzić. "
                                                 "Uruchom w nim „git init”, żeby je widzieć.");
    // Having no project comes first: the snapshot lists a file, yet the message asks for a folder
    // to be opened.
    QCOMPARE(changesMessage(false, withFiles, false), QStringLiteral("Otwórz sesję albo folder, żeby zobaczyć zmiany."));
    QCOMPARE(changesMessage(true, clean, false), QStringLiteral("Wszystko zapisane w ostatnim commicie."));
    QCOMPARE(changesMessage(true, withFiles, false), QString());
    // While loading, an absent repository gives no message, so "not a repository" does not flash
    // up before git has answered. The same snapshot gets that message once loading is over.
    QCOMPARE(changesMessage(true, GitSnapshot::none(), true), QString());
    QCOMPARE(changesMessage(true, GitSnapshot::none(), false), notRepository);

    // A listing git could not give is said so, also while a reload runs: never "clean".
    GitSnapshot failed = clean;
    failed.failure = "Nie udało się odczytać zmian: fatal: index file corrupt";
    QCOMPARE(changesMessage(true, failed, false), QStringLiteral("Nie udało się odczytać zmian: fatal: index file corrupt"));
    QCOMPARE(changesMessage(true, failed, true), QStringLiteral("Nie udało się odczytać zmian: fatal: index file corrupt"));
    // Has no root either, but the failure text must win over "not a repository".
    GitSnapshot noGit;
    noGit.failure = "Nie znaleziono programu git (/usr/bin/git).";
    QCOMPARE(changesMessage(true, noGit, false), QStringLiteral("Nie znaleziono programu git (/usr/bin/git)."));
    ChangesModel changes;
    changes.setChangesReader([failed](const std::string&) { return failed; });
    ChangesView view(&changes);
    view.setHasProject(true);
    changes.setRoot(QStringLiteral("/r"));
    QTRY_COMPARE(view.messageText(), QStringLiteral("Nie udało się odczytać zmian: fatal: index file corrupt"));
    // The count stays blank after a failure. "Bez zmian", the text for zero files, would wrongly
    // claim that there are no changes.
    QCOMPARE(view.countText(), QString());
}

// git refuses a repository another user owns: the tab says so, with what
// to do, rather than that the folder is no repository. (git's own test
// switch stands in for a folder given away, which only root could do.)
void SidebarListsTest::aRefusedRepositoryIsToldWithItsReason()
{
    const QString root = m_folder->filePath(QStringLiteral("cudze"));
    write(root + QStringLiteral("/a.txt"));
    QVERIFY(commitEverything(root));
    // Set only after the commit, because git would refuse the fixture's own commands too.
    qputenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1");
    // A failed QVERIFY returns from the function early; the guard still clears the variable so
    // that later tests can use git.
    const auto restore = qScopeGuard([] { qunsetenv("GIT_TEST_ASSUME_DIFFERENT_OWNER"); });
    ChangesModel changes;
    ChangesView view(&changes);
    view.setHasProject(true);
    changes.setRoot(root);
    // Waits for the end of the load as well as for the text, so the checks below read the final
    // message.
    QTRY_VERIFY(!changes.loading() && view.messageText().contains(QStringLiteral("należy do innego użytkownika")));
    // The hint must name the folder with symbolic links resolved, since the temporary folder may
    // itself be reached through one.
    QVERIFY(view.messageText().contains(QStringLiteral("safe.directory ") + QFileInfo(root).canonicalFilePath()));
    QVERIFY(!view.messageText().contains(QStringLiteral("nie jest repozytorium")));
    QCOMPARE(view.countText(), QString());
}

void SidebarListsTest::changeRowsAndMenus()
{
    ChangesModel changes;
    GitSnapshot snapshot;
    snapshot.root = "/r";
    // Each entry holds the full path, the path within the repository, the status, and the lines
    // added and removed. The four cover a nested file, a change without changed lines, a file
    // without counts and a deletion.
    snapshot.files = {{"/r/a/b/c/głęboki plik.txt", "a/b/c/głęboki plik.txt", "M", 3, 0},
                      {"/r/mode.sh", "mode.sh", "M", 0, 0},
                      {"/r/obraz.png", "obraz.png", "U", std::nullopt, std::nullopt},
                      {"/r/stary.c", "stary.c", "D", 0, 7}};
    changes.setChangesReader([snapshot](const std::string&) { return snapshot; });
    QStringList diffs;
    ChangesView view(&changes);
    connect(&view, &ChangesView::diffRequested, this, [&diffs](const QString& path) { diffs << path; });
    view.setHasProject(true);
    // There is a project but no root yet, so the view still says that the folder is no repository.
    QCOMPARE(view.messageText(), QStringLiteral("Ten folder nie jest repozytorium git — zmian nie da się śledzić. "
                                                "Uruchom w nim „git init”, żeby je widzieć."));
    changes.setRoot(QStringLiteral("/r"));
    QTRY_COMPARE(view.list()->model()->rowCount(), 4);
    QCOMPARE(view.countText(), QStringLiteral("4 pliki"));
    // Sums the columns: 3 + 0 + 0 added and 0 + 0 + 7 removed, with the uncounted image adding
    // nothing. The sign is the true minus U+2212, not a hyphen.
    QCOMPARE(view.totalsText(), QStringLiteral("+3 \u22127"));
    QCOMPARE(view.branchText(), QString());
    QCOMPARE(view.messageText(), QString());

    const auto* model = view.list()->model();
    QCOMPARE(model->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("głęboki plik.txt"));
    // The path within the repository without the file's name; for a file at the top it is empty,
    // as the next line checks.
    QCOMPARE(model->index(0, 0).data(ChangesListModel::FolderRole).toString(), QStringLiteral("a/b/c"));
    QCOMPARE(model->index(1, 0).data(ChangesListModel::FolderRole).toString(), QString());
    QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), plainToolTip(QStringLiteral("a/b/c/głęboki plik.txt")));
    QVERIFY(!model->index(2, 0).data(ChangesListModel::AddedRole).isValid());  // "bin"

    // A deleted file can still be opened as a diff, though it no longer exists on disk.
    view.clickRow(3);
    QCOMPARE(diffs, QStringList{QStringLiteral("/r/stary.c")});
    // A deleted file gets four entries, separator included, against the six of a file that still
    // exists.
    std::unique_ptr<QMenu> deleted(view.menuFor(snapshot.files[3], nullptr));
    QCOMPARE(actionTexts(deleted.get()), (QStringList{"Pokaż zmiany", "Wstaw ścieżkę do aktywnego panelu", "—",
                                                      "Cofnij zmiany w pliku…"}));
    std::unique_ptr<QMenu> changed(view.menuFor(snapshot.files[0], nullptr));
    QCOMPARE(actionTexts(changed.get()).size(), 6);
    view.resize(240, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

void SidebarListsTest::discardFlow()
{
    // A real repository; the discard lands in a temporary trash.
    const QString trashHome = m_folder->filePath(QStringLiteral("data"));
    // Kept for the whole test: the discard must find this trash when it runs, and the variable
    // returns to its old value even if a check fails.
    const auto restoreEnvironment = trashIn(trashHome);
    const QString root = m_folder->filePath(QStringLiteral("repo z spacją"));
    write(root + QStringLiteral("/zażółć.txt"), "1\n");
    QVERIFY(commitEverything(root));
    // Written after the commit, so it is untracked and the only change the snapshot should list.
    write(root + QStringLiteral("/nowy plik.txt"), "nowy\n");

    ChangesModel changes;
    // The real confirmation and discard, answered by script: first "Anuluj", then "Cofnij zmiany".
    ScriptedDialogs dialogs;
    // Button numbers used up one per question: 1 is the cancel button, 0 the confirming one.
    dialogs.buttons = {1, 0};
    ChangesView view(&changes);
    realDiscard(view);
    view.setHasProject(true);
    changes.setRoot(root);
    QTRY_COMPARE(changes.snapshot().files.size(), std::size_t(1));
    // A copy, because the reload after the discard replaces the snapshot.
    const ChangedFile file = changes.snapshot().files[0];

    // Created after the first load has finished, so it counts only the reloads caused by a
    // discard.
    QSignalSpy started(&changes, &ChangesModel::loadStarted);
    std::unique_ptr<QMenu> menu(view.menuFor(file, nullptr));
    menu->actions().last()->trigger();  // declined
    // Nothing signals that a reload did not happen, so the test allows a little time for one to
    // start before checking that none did.
    QTest::qWait(100);
    QCOMPARE(started.size(), 0);

    QCOMPARE(dialogs.alerts.size(), 1);
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Cofnąć zmiany w „nowy plik.txt”?"));
    QVERIFY(dialogs.alerts[0].info.startsWith(QStringLiteral("To nowy plik")));
    menu->actions().last()->trigger();
    // A confirmed discard must reload the model exactly once, which is how the row disappears.
    QTRY_COMPARE(started.size(), 1);
    QTRY_VERIFY(changes.snapshot().files.empty());
    QVERIFY(!QFile::exists(root + QStringLiteral("/nowy plik.txt")));
    QCOMPARE(dialogs.alerts.size(), 2); // the question only, no failure
    // The freedesktop trash keeps its files under Trash/files in the data folder. On failure the
    // message lists what is in that data folder.
    QVERIFY2(QFile::exists(trashHome + QStringLiteral("/Trash/files/nowy plik.txt")),
             qPrintable(QDir(trashHome).entryList(QDir::AllEntries | QDir::Hidden).join(QLatin1Char(' '))));
    QCOMPARE(view.messageText(), QStringLiteral("Wszystko zapisane w ostatnim commicie."));
}

void SidebarListsTest::discardARename()
{
    const QString trashHome = m_folder->filePath(QStringLiteral("data"));
    const auto restoreEnvironment = trashIn(trashHome);
    const QString root = m_folder->filePath(QStringLiteral("przeniesiony"));
    write(root + QStringLiteral("/f.txt"), "1\n");
    QVERIFY(commitEverything(root));
    // git mv moves the file and stages the move, so git can report a rename.
    QVERIFY(runGitIn(root, {QStringLiteral("mv"), QStringLiteral("f.txt"), QStringLiteral("g.txt")}));

    ChangesModel changes;
    ScriptedDialogs dialogs;
    dialogs.buttons = {0};
    ChangesView view(&changes);
    realDiscard(view);
    view.setHasProject(true);
    changes.setRoot(root);
    QTRY_COMPARE(changes.snapshot().files.size(), std::size_t(1));
    const ChangedFile file = changes.snapshot().files[0];
    // The move must come as one row with the status R, not as a deletion plus a new file; only
    // then can one discard undo both halves.
    QCOMPARE(file.status, std::string("R"));
    std::unique_ptr<QMenu> menu(view.menuFor(file, nullptr));
    menu->actions().last()->trigger();
    QTRY_VERIFY(changes.snapshot().files.empty());

    QCOMPARE(dialogs.alerts.size(), 1);  // the question only, no failure
    QCOMPARE(dialogs.alerts[0].info, QStringLiteral("Plik wróci pod dawną nazwę, w stanie z ostatniego commita; ten pod "
                                                    "nową nazwą trafi do kosza (da się go stamtąd odzyskać)."));
    // The old name is back with its committed content, and the file under the new name is moved to
    // the trash with its content intact.
    QCOMPARE(contents(root + QStringLiteral("/f.txt")), QByteArray("1\n"));
    QVERIFY(!QFile::exists(root + QStringLiteral("/g.txt")));
    QCOMPARE(contents(trashHome + QStringLiteral("/Trash/files/g.txt")), QByteArray("1\n"));
}

// "caf\xe9.txt" is a Latin-1 name: its row has its counts, and the diff, the
// path inserted and the discard all name the file by its own bytes.
void SidebarListsTest::changesOfANameThatIsNotUtf8()
{
    const QString root = m_folder->filePath(QStringLiteral("latin"));
    QVERIFY(QDir().mkpath(root));
    const QByteArray bytes = QFile::encodeName(root) + "/caf\xe9.txt";
    writeBytes(bytes, "1\n");
    QVERIFY(commitEverything(root));
    // One committed line has become three, which gives the two added lines expected in the row.
    writeBytes(bytes, "1\n2\n3\n");

    ChangesModel changes;
    ScriptedDialogs dialogs;
    dialogs.buttons = {0};
    QList<QByteArray> opened, inserted;
    ChangesView view(&changes);
    realDiscard(view);
    // Paths are turned back into bytes before they are compared, so a name damaged on its way
    // through QString would show up as a difference.
    connect(&view, &ChangesView::diffRequested, this, [&](const QString& path) { opened << NativePath::encode(path); });
    connect(&view, &ChangesView::insertPathRequested, this, [&](const QString& path) { inserted << NativePath::encode(path); });
    view.setHasProject(true);
    changes.setRoot(root);
    QTRY_COMPARE(changes.snapshot().files.size(), std::size_t(1));
    const QModelIndex row = view.list()->model()->index(0, 0);
    QCOMPARE(NativePath::encode(row.data(ChangesListModel::PathRole).toString()), bytes);
    QCOMPARE(row.data(ChangesListModel::AddedRole), QVariant(2));
    // Only the displayed name has the replacement character; the path role above still leads to
    // the real bytes.
    QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("caf\uFFFD.txt"));

    view.clickRow(0);
    QCOMPARE(opened, QList<QByteArray>{bytes});
    std::unique_ptr<QMenu> menu(view.menuFor(changes.snapshot().files[0], nullptr));
    // The entry is found by its text. If it were missing, nothing would be triggered and the
    // comparison below would fail on an empty list.
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Wstaw ścieżkę do aktywnego panelu"))
            action->trigger();
    QCOMPARE(inserted, QList<QByteArray>{bytes});

    menu->actions().last()->trigger();
    QTRY_VERIFY(changes.snapshot().files.empty());
    QCOMPARE(dialogs.alerts.size(), 1);  // the question only, no failure
    QCOMPARE(dialogs.alerts[0].title, QStringLiteral("Cofnąć zmiany w „caf\uFFFD.txt”?"));
    // Opened by its bytes again, so the check rests on the system calls and not on the name
    // conversion under test.
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    char buffer[16] = {};
    // Asks for up to 16 bytes and expects 2, which shows that the file holds the committed line
    // and nothing after it.
    QCOMPARE(::read(fd, buffer, sizeof buffer), ssize_t(2));
    ::close(fd);
    QCOMPARE(QByteArray(buffer, 2), QByteArray("1\n"));
}

// Supplies main() with an application object and runs the private slots. The moc file is included
// here because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(SidebarListsTest)
#include "SidebarListsTest.moc"
