// The file preview: what it decides for each kind of file, and the view's
// loading, diff mode and file watching.

#include "TalvoSettings/SettingsStore.h"
#include "Support/GitFixture.h"
#include "TalvoServices/NativePath.h"
#include "TalvoViews/Preview/FilePreviewContent.h"
#include "TalvoViews/Preview/FilePreviewView.h"
#include "TalvoViews/Preview/PreviewTextView.h"
#include "Support/AccessibleEvents.h"
#include "Support/DrawnText.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoSettings/Preferences.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <cstring>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace Preview = FilePreviewContent;

// Exercises the file preview at two levels. Some tests call Preview::load directly and check which
// alternative of its result comes back: text, image or message. Others drive a FilePreviewView
// through showFile, whose result arrives later, so they wait for its loaded signal or poll what it
// shows. Fixtures are real files in a temporary folder that init makes anew before every test,
// together with a settings file of its own; two tests replace the view's loaders with canned ones
// to control content or timing.
class FilePreviewTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sizeLimits();
    void images();
    void binaryProbe();
    void notRegularFiles();
    void highlighting();
    void viewShowsTextAndNumbers();
    void linesOfTheText();
    void selectingAndCopying();
    void readByAScreenReader();
    void aVeryLongLine();
    void linesAreColouredAsTheyComeIntoView();
    void diffMode();
    void diffColoursReadInEveryTheme();
    void onlyTheLastToggleIsShown();
    void watchesTheFile();
    void aNameThatIsNotUtf8IsShownAndFollowed();

private:
    QString write(const QString& name, const QByteArray& content);
    QString sized(const QString& name, qint64 size);
    // One object for the whole run, handed to every view. Unlike the folder it is not renewed by
    // init, so a change made to it in one test would carry over into the next.
    Preferences m_preferences;
    // Owns the current test's folder. Assigning a new one in init deletes the previous folder with
    // its fixtures, and the last goes with the test object.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Runs before every test function. The folder must be valid before the settings store is pointed
// into it, which also keeps the tests off the user's own settings.
void FilePreviewTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
}

// The store writes what is left before it moves on: it must still find its
// folder, or it makes the folder again and leaves it behind.
void FilePreviewTest::cleanup() { SettingsStore::useFile(QString()); }

// Writes the bytes as given and returns the full path. An existing file of that name is truncated
// and rewritten in place, not replaced, which the file watching tests rely on. A subfolder in the
// name must already exist. The file is closed before the caller gets the path, so a load sees all
// of the content.
QString FilePreviewTest::write(const QString& name, const QByteArray& content)
{
    const QString path = m_folder->filePath(name);
    QFile file(path);
    // A short write counts as a failure too. QVERIFY returns without a value, so a helper that
    // returns a path has to abort with qFatal instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write a fixture");
    return path;
}

// Makes a file of the given size without writing it out: one letter, then truncate extends it with
// zero bytes. It has a zero as its second byte, so it suits checks of size, not files meant to
// load as text.
QString FilePreviewTest::sized(const QString& name, qint64 size)
{
    const QString path = write(name, "a");
    if (::truncate(QFile::encodeName(path).constData(), size) != 0)
        qFatal("cannot size a fixture");
    return path;
}

void FilePreviewTest::sizeLimits()
{
    // Sparse files of text: zero bytes past the first 8192 keep them text.
    QByteArray head(8192, 'x');
    // Written as 8192 letters, then extended to exactly kTextLimit, the largest size that must
    // still load as text.
    const QString limit = write(QStringLiteral("limit.txt"), head);
    QVERIFY(::truncate(QFile::encodeName(limit).constData(), Preview::kTextLimit) == 0);
    const auto shown = Preview::load(limit);
    QVERIFY(std::holds_alternative<Preview::Text>(shown));
    // The text's length equals the file's size because each letter and each zero byte becomes one
    // character.
    QCOMPARE(std::get<Preview::Text>(shown).text.size(), Preview::kTextLimit);

    const QString over = sized(QStringLiteral("over.txt"), Preview::kTextLimit + 1);
    // std::get throws when the result holds another alternative, so it checks the kind as well as
    // reading it. The file has a zero byte near its start, yet the message is about size: the size
    // limit has to be tested before the binary probe.
    const auto message = std::get<Preview::Message>(Preview::load(over));
    QCOMPARE(message.text, QStringLiteral("Plik za duży na podgląd (%1).").arg(Preview::sizeText(Preview::kTextLimit + 1)));
    QVERIFY(message.showReveal);

    // An image at its limit that does not decode goes on as text, which is too big.
    const QString image = sized(QStringLiteral("big.png"), Preview::kImageLimit);
    QVERIFY(std::get<Preview::Message>(Preview::load(image)).text.startsWith(QStringLiteral("Plik za duży")));
    // One byte over the image limit gives the image's own message, where a file exactly at the
    // limit above gets the one for text.
    const QString tooBig = sized(QStringLiteral("huge.png"), Preview::kImageLimit + 1);
    QCOMPARE(std::get<Preview::Message>(Preview::load(tooBig)).text,
             QStringLiteral("Obraz za duży na podgląd (%1).").arg(Preview::sizeText(Preview::kImageLimit + 1)));
}

// Covers the choice between image and text: the extension makes a file a candidate, and decoding
// settles it.
void FilePreviewTest::images()
{
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The extension is in capitals, so the match must ignore case. The format is passed to save by
    // name and does not depend on the extension.
    const QString upper = m_folder->filePath(QStringLiteral("PIC.PNG"));
    QVERIFY(picture.save(upper, "PNG"));
    const auto loaded = Preview::load(upper);
    QVERIFY(std::holds_alternative<Preview::Image>(loaded));
    QCOMPARE(std::get<Preview::Image>(loaded).image.size(), QSize(30, 20));

    // An image extension on plain text: decoding fails and the content is shown as text, not as an
    // error.
    const QString fake = write(QStringLiteral("fake.png"), "to nie obraz\n");
    QCOMPARE(std::get<Preview::Text>(Preview::load(fake)).text, QStringLiteral("to nie obraz\n"));

    // A link is previewed by its target, with its own extension deciding.
    const QString data = m_folder->filePath(QStringLiteral("data.bin"));
    // The copy holds PNG bytes under a name that does not say so, which leaves the link's .png as
    // the only hint in a name.
    QVERIFY(QFile::copy(upper, data));
    const QString link = m_folder->filePath(QStringLiteral("obraz.png"));
    QVERIFY(QFile::link(data, link));
    QVERIFY(std::holds_alternative<Preview::Image>(Preview::load(link)));
}

void FilePreviewTest::binaryProbe()
{
    // The probe looks at the first 8192 bytes, indexes 0 to 8191. A zero at 8191 is the last one
    // it can see and makes the file binary.
    QByteArray data(9000, 'a');
    data[8191] = '\0';
    QCOMPARE(std::get<Preview::Message>(Preview::load(write(QStringLiteral("b1.txt"), data))).text,
             QStringLiteral("Plik binarny — podgląd tylko dla tekstu i obrazów."));
    // The first zero is taken back, so the only one left is at 8192, just past the probe, and the
    // file stays text.
    data[8191] = 'a';
    data[8192] = '\0';
    QVERIFY(std::holds_alternative<Preview::Text>(Preview::load(write(QStringLiteral("b2.txt"), data))));
    // These bytes are not valid UTF-8: 0xBF cannot start a character. The text is then read as
    // Latin-1, one character per byte, so nothing is lost or replaced.
    const auto latin = Preview::load(write(QStringLiteral("l.txt"), QByteArray("za\xbf\xf3\xb3\xe6")));
    QCOMPARE(std::get<Preview::Text>(latin).text, QString::fromLatin1("za\xbf\xf3\xb3\xe6"));
}

// Things that can be named like a text file but must not be read as one. Each gets the same
// message as a missing file.
void FilePreviewTest::notRegularFiles()
{
    const QString cannot = QStringLiteral("Nie można otworzyć pliku (usunięty albo brak dostępu).");
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // loader that simply opened it would hang the test.
    const QString fifo = m_folder->filePath(QStringLiteral("rura.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(std::get<Preview::Message>(Preview::load(fifo)).text, cannot);
    // Reading /dev/zero never reaches an end. It is reached through a link with a .txt name, so
    // the type has to be taken from the target.
    const QString device = m_folder->filePath(QStringLiteral("zero.txt"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), device));
    QCOMPARE(std::get<Preview::Message>(Preview::load(device)).text, cannot);
    QCOMPARE(std::get<Preview::Message>(Preview::load(m_folder->path())).text, cannot);
    QCOMPARE(std::get<Preview::Message>(Preview::load(m_folder->filePath(QStringLiteral("brak")))).text, cannot);
}

void FilePreviewTest::highlighting()
{
    // The letter ż is two bytes in UTF-8 but one character in the text.
    const auto text = std::get<Preview::Text>(Preview::load(write(QStringLiteral("a.c"), "// ż\nint x = 42;\n")));
    QVERIFY(!text.spans.isEmpty());
    QCOMPARE(text.spans.first().start, 0);
    QCOMPARE(text.spans.first().kind, 0);  // the comment
    // An extension with no known language still loads as text, just without spans.
    QVERIFY(std::get<Preview::Text>(Preview::load(write(QStringLiteral("a.unknown"), "int x;\n"))).spans.isEmpty());
    QByteArray large;
    // Stops at the first whole line that reaches the limit, so the file is at most 10 bytes over
    // it. It must load as text all the same, only uncoloured.
    while (large.size() < Preview::kHighlightLimit)
        large += "int x = 1;\n";
    QVERIFY(std::get<Preview::Text>(Preview::load(write(QStringLiteral("big.c"), large))).spans.isEmpty());
}

void FilePreviewTest::viewShowsTextAndNumbers()
{
    FilePreviewView view(m_preferences);
    view.resize(400, 300);
    view.QWidget::show();
    // The spy is made before the first showFile so that no signal is missed. Its count adds up
    // over the test, which is why the waits below expect 1, 2, 3 and so on.
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    // The second argument picks the mode: false shows the content, true the changes. The line
    // break at the end does not give a second number, though PreviewLines::split counts an empty
    // line after it.
    view.showFile(write(QStringLiteral("a.txt"), "a\n"), false);
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(view.shown(), FilePreviewView::Shown::Text);
    QCOMPARE(view.visibleLineNumbers(), QStringList{QStringLiteral("1")});
    // An empty file still has one line, numbered 1.
    view.showFile(write(QStringLiteral("empty.txt"), ""), false);
    QTRY_COMPARE(loaded.size(), 2);
    QCOMPARE(view.visibleLineNumbers(), QStringList{QStringLiteral("1")});

    QStringList revealed;
    view.setRevealer([&revealed](const QString& path) { revealed << path; });
    const QString missing = m_folder->filePath(QStringLiteral("nie ma.txt"));
    view.showFile(missing, false);
    QTRY_COMPARE(loaded.size(), 3);
    QCOMPARE(view.shown(), FilePreviewView::Shown::Message);
    QVERIFY(view.revealShown());
    // Takes the first push button found in the view, so another one added ahead of the reveal
    // button would get this click.
    QTest::mouseClick(view.findChild<QPushButton*>(), Qt::LeftButton);
    QCOMPARE(revealed, QStringList{missing});

    // A theme change keeps the scroll position; another file starts at the top.
    QByteArray lines;
    for (int i = 1; i <= 500; ++i)
        lines += QByteArray::number(i) + '\n';
    const QString longFile = write(QStringLiteral("long.txt"), lines);
    view.showFile(longFile, false);
    QTRY_COMPARE(loaded.size(), 4);
    auto* edit = qobject_cast<QAbstractScrollArea*>(view.textWidget());
    // The scroll bar counts lines, not pixels: value 200 puts the line with index 200 on top, and
    // its number is 201.
    edit->verticalScrollBar()->setValue(200);
    view.setColors(PreviewColors{});
    QCOMPARE(edit->verticalScrollBar()->value(), 200);
    QCOMPARE(view.visibleLineNumbers().first(), QStringLiteral("201"));
    // The same lines under another name, so the scroll range is unchanged and only the change of
    // file can explain the return to the top.
    view.showFile(write(QStringLiteral("other.txt"), lines), false);
    QTRY_COMPARE(loaded.size(), 5);
    QCOMPARE(edit->verticalScrollBar()->value(), 0);
}

void FilePreviewTest::linesOfTheText()
{
    // A text, the lines it must split into, and the width in columns of the widest one.
    struct Case {
        QString text;
        QStringList lines;
        int widest;
    };
    // A break at the end leaves an empty last line, and an empty text is one empty line. Widths
    // are columns: the tab takes 8, so a tab and x make 9, and the emoji counts once although it
    // is two UTF-16 units. For "ab\r\nc" the width is 3, so the carriage return is counted there
    // while the line itself comes without it.
    const QList<Case> cases{
        {QString(), {QString()}, 0},
        {QStringLiteral("a\n"), {QStringLiteral("a"), QString()}, 1},
        {QStringLiteral("ab\r\nc"), {QStringLiteral("ab"), QStringLiteral("c")}, 3},
        {QStringLiteral("\tx\n\n"), {QStringLiteral("\tx"), QString(), QString()}, 9},
        {QStringLiteral("zażółć 😀"), {QStringLiteral("zażółć 😀")}, 8},
    };
    for (const Case& each : cases) {
        const auto lines = PreviewLines::split(each.text);
        QStringList got;
        for (int i = 0; i < lines->count(); ++i)
            got << lines->line(i).toString();
        QCOMPARE(got, each.lines);
        QCOMPARE(lines->widestColumns, each.widest);
    }
}

void FilePreviewTest::selectingAndCopying()
{
    FilePreviewView view(m_preferences);
    view.resize(400, 300);
    view.QWidget::show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    view.showFile(write(QStringLiteral("sel.txt"), "alfa beta\ngamma\n"), false);
    QTRY_COMPARE(loaded.size(), 1);
    auto* edit = qobject_cast<PreviewTextView*>(view.textWidget());
    QVERIFY(edit);
    QWidget* area = edit->viewport();
    const QFontMetrics metrics(edit->font());
    // The text starts 6 pixels in from the left and the top of the viewport. This is the vertical
    // middle of the first line; adding one line height gives the second.
    const int middle = 6 + metrics.height() / 2;
    // A double click takes the word under the pointer.
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(6 + metrics.horizontalAdvance(QStringLiteral("alfa be")), middle));
    QCOMPARE(edit->selectedText(), QStringLiteral("beta"));
    // A drag from the start of the first line into the second, across the line break.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(2, middle));
    // Built by hand so that it carries the left button as held down, which is what makes a move a
    // drag. The position inside the viewport is the one that matters; the global one is only a
    // filler.
    QMouseEvent move(QEvent::MouseMove, QPointF(6 + metrics.horizontalAdvance(QStringLiteral("ga")), middle + metrics.height()),
                     area->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(6 + metrics.horizontalAdvance(QStringLiteral("ga")), middle + metrics.height()));
    QCOMPARE(edit->selectedText(), QStringLiteral("alfa beta\nga"));
    QTest::keySequence(edit, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alfa beta\nga"));
    QTest::keySequence(edit, QKeySequence::SelectAll);
    QTest::keySequence(edit, QKeySequence::Copy);
    // Selecting all includes the line break at the end of the file.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("alfa beta\ngamma\n"));
    // A new load starts with nothing selected.
    view.showFile(write(QStringLiteral("sel.txt"), "inny\n"), false);
    QTRY_COMPARE(loaded.size(), 2);
    QVERIFY(edit->selectedText().isEmpty());
}

// A screen reader gets the preview as read-only text named after its file,
// with a caret at the top line shown that follows the keys' scrolling, and
// the selection.
void FilePreviewTest::readByAScreenReader()
{
    // The recorder is set up ahead of the view and must be active, or the check for caret events
    // further down would have nothing to look at.
    AccessibleEvents recorded;
    QVERIFY(recorded.active());
    FilePreviewView view(m_preferences);
    // Low enough that the 60 lines do not fit, so Page Down has somewhere to go.
    view.resize(400, 120);
    view.QWidget::show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    QByteArray source;
    for (int i = 1; i <= 60; ++i)
        source += "linia " + QByteArray::number(i) + "\n";
    const QString file = write(QStringLiteral("notatki.txt"), source);
    view.showFile(file, false);
    QTRY_COMPARE(loaded.size(), 1);
    auto* edit = qobject_cast<PreviewTextView*>(view.textWidget());
    QVERIFY(edit);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(face);
    // The role is that of a text field; the read-only state checked below is what tells a reader
    // it cannot be changed.
    QCOMPARE(face->role(), QAccessible::EditableText);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("notatki.txt"));
    QVERIFY(face->state().readOnly && face->state().multiLine && face->state().focusable);
    QAccessibleTextInterface* text = face->textInterface();
    QVERIFY(text);
    // The source is plain ASCII, so byte positions in it equal character offsets in the text. The
    // later checks use source.size() and source.indexOf() on that ground.
    QCOMPARE(text->characterCount(), source.size());
    QCOMPARE(text->text(0, 16), QStringLiteral("linia 1\nlinia 2\n"));
    QCOMPARE(text->cursorPosition(), 0);
    int start = -1;
    int end = -1;
    // "linia 1" and its break take offsets 0 to 7, so offset 9 lies in the second line.
    QCOMPARE(text->textAtOffset(9, QAccessible::LineBoundary, &start, &end), QStringLiteral("linia 2\n"));
    // The first character's place is the top left of the text, on screen.
    const QRect first = text->characterRect(0);
    QVERIFY(edit->viewport()->rect().contains(edit->viewport()->mapFromGlobal(first.center())));
    QCOMPARE(text->offsetAtPoint(first.center()), 0);

    // A page down: the caret is at the new top line, and said so.
    recorded.events.clear();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_PageDown);
    const int top = edit->firstVisibleLine();
    QVERIFY(top > 0);
    // Lines are counted from 0 but numbered from 1 in the text. With top at 5 this looks for
    // "linia 6" and finds offset 40. The break in the search keeps "linia 1" from matching "linia
    // 10".
    const int topOffset = static_cast<int>(source.indexOf("linia " + QByteArray::number(top + 1) + "\n"));
    QCOMPARE(text->cursorPosition(), topOffset);
    // Exactly one caret event is expected, so a repeated announcement fails as well.
    QCOMPARE(recorded.ofType({"TextCaretMoved"}), QStringList{QStringLiteral("TextCaretMoved %1").arg(topOffset)});

    // Select all: the whole text is the selection.
    QTest::keySequence(edit, QKeySequence::SelectAll);
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, source.size());

    // Its changes are named as such.
    view.showFile(file, true);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Zmiany w notatki.txt"));
    // A name's controls read as the header and the window title show them,
    // never obeyed: a direction override, an escape, a bell.
    const QString crafted = write(QStringLiteral("b\u202Etxt.exe\x1b\x07"), "x\n");
    view.showFile(crafted, true);
    const QString name = face->text(QAccessible::Name);
    QCOMPARE(name, QStringLiteral("Zmiany w ") + NativePath::shown(QFileInfo(crafted).fileName()));
    // Looks for the characters themselves, since the comparison above would also pass if
    // NativePath::shown let them through.
    for (QChar control : {QChar(0x202E), QChar(0x1B), QChar(0x07)})
        QVERIFY(!name.contains(control));
}

// A minified file's one long line is laid out in pieces, only those on
// screen; the end of the line is still where the pointer finds it.
void FilePreviewTest::aVeryLongLine()
{
    // The Z has index 8999 in a line of 9000 characters, and a short second line follows.
    QByteArray source(8999, 'a');
    source += "Z\nb\n";
    FilePreviewView view(m_preferences);
    view.resize(400, 300);
    view.QWidget::show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    view.showFile(write(QStringLiteral("min.txt"), source), false);
    QTRY_COMPARE(loaded.size(), 1);
    auto* edit = qobject_cast<PreviewTextView*>(view.textWidget());
    QVERIFY(edit);
    // Lines are laid out when they are painted, so this waits until the first one has been.
    QTRY_VERIFY(edit->laidOutFormats(0));
    QScrollBar* sideways = edit->horizontalScrollBar();
    // Fractional metrics are needed here: rounding a width by 0.4 pixel would put the end of the
    // line about 3600 pixels off. One digit's width stands for every character, which holds for a
    // fixed-width font only.
    const QFontMetricsF metrics(edit->font());
    QVERIFY(sideways->maximum() >= 8999 * metrics.horizontalAdvance(QLatin1Char('0')) - edit->viewport()->width());
    sideways->setValue(sideways->maximum());
    // Where the Z starts in the viewport: the margin plus 8999 widths, less what is scrolled away.
    const int z = static_cast<int>(6 + 8999 * metrics.horizontalAdvance(QLatin1Char('0')) - sideways->value());
    const int middle = 6 + metrics.height() / 2;
    QTest::mousePress(edit->viewport(), Qt::LeftButton, {}, QPoint(z + 1, middle));
    QTest::mouseRelease(edit->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(z + 1, middle));
    // The press before the Z set the anchor; this click with Shift near the right edge extends the
    // selection to the end of the line, which leaves just the Z.
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(edit->viewport()->width() - 2, middle));
    QCOMPARE(edit->selectedText(), QStringLiteral("Z"));
}

void FilePreviewTest::linesAreColouredAsTheyComeIntoView()
{
    QByteArray source;
    for (int i = 1; i <= 3000; ++i)
        source += "int x" + QByteArray::number(i) + " = 42; // komentarz\n";
    FilePreviewView view(m_preferences);
    view.resize(400, 300);
    view.QWidget::show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    view.showFile(write(QStringLiteral("long.cpp"), source), false);
    QTRY_COMPARE(loaded.size(), 1);
    auto* edit = qobject_cast<PreviewTextView*>(view.textWidget());
    QVERIFY(edit);
    // False both for a line not laid out and for one laid out without colours, so waiting on it
    // covers both steps.
    const auto coloured = [edit](int line) {
        const auto formats = edit->laidOutFormats(line);
        return formats && !formats->isEmpty();
    };
    // The first screen is laid out with its colours; a line far below is not laid out at all.
    QTRY_VERIFY(coloured(0));
    QVERIFY(coloured(5));
    QVERIFY(!edit->laidOutFormats(2900));
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    QTRY_VERIFY(coloured(2990));
    // The jump to the end passed over the middle, so those lines were never on screen and must not
    // have cost any layout.
    QVERIFY(!edit->laidOutFormats(1500));
    // The comment takes the comment colour.
    const auto formats = *edit->laidOutFormats(2990);
    // The comment's range is recognised by its length, 12 characters; the other tokens of the line
    // are shorter.
    QVERIFY(std::any_of(formats.begin(), formats.end(), [](const QTextLayout::FormatRange& range) {
        return range.length == static_cast<int>(std::strlen("// komentarz"));
    }));
}

// Compares a file with the last commit in a real repository made for the test, first unchanged,
// then with one line edited.
void FilePreviewTest::diffMode()
{
    const QString root = m_folder->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(root));
    const auto git = [&root](const QStringList& arguments) { return runGitIn(root, arguments); };
    QVERIFY(git({QStringLiteral("init"), QStringLiteral("-q")}));
    // The name has a space and a letter outside ASCII, which git may quote in its output. The
    // folder must exist by now, as write does not make it.
    const QString file = write(QStringLiteral("repo/plik ż.txt"), "jeden\ndwa\n");
    QVERIFY(git({QStringLiteral("add"), QStringLiteral(".")}));
    QVERIFY(git({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}));

    FilePreviewView view(m_preferences);
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    view.showFile(file, true);
    QTRY_COMPARE(loaded.size(), 1);
    QCOMPARE(view.messageText(), QStringLiteral("Brak zmian względem ostatniego commita."));
    // This message is not about a file that cannot be shown, so there is no reveal button, unlike
    // for a missing file.
    QVERIFY(!view.revealShown());

    write(QStringLiteral("repo/plik ż.txt"), "jeden\ntrzy\n");
    view.showFile(file, true);
    QTRY_COMPARE(loaded.size(), 2);
    QCOMPARE(view.shown(), FilePreviewView::Shown::Text);
    const QString text = view.plainText();
    // Git's file headers are dropped and the hunk header is replaced by a line saying where the
    // change starts.
    QVERIFY(!text.contains(QStringLiteral("diff --git")));
    QVERIFY(!text.contains(QStringLiteral("+++")));
    QVERIFY(text.startsWith(QStringLiteral("── od linii 1")));
    QVERIFY(text.contains(QStringLiteral("-dwa\n+trzy")));
    // Lines of a diff do not match the file's own, so no numbers are shown.
    QVERIFY(view.visibleLineNumbers().isEmpty());
}

// The terminal's green and red are meant for a terminal: on several themes'
// backgrounds they do not read as text. Every line of a diff reads at least
// 3:1 on what is painted behind it, and a theme switch recolours the lines
// at once, without reading the file again.
void FilePreviewTest::diffColoursReadInEveryTheme()
{
    using Kind = Preview::LineKind;
    FilePreviewView view(m_preferences);
    view.setLoaders([](const QString&) -> Preview::Content { return Preview::Text{}; },
                    [](const QString&) -> Preview::Content {
                        return Preview::Diff{{QStringLiteral("── od linii 1 ──"), QStringLiteral("-stara"),
                                              QStringLiteral("+nowa"), QStringLiteral("kontekst"),
                                              QStringLiteral("\\ No newline at end of file")},
                                             {Kind::Hunk, Kind::Removed, Kind::Added, Kind::Context, Kind::Note}};
                    });
    view.resize(400, 300);
    view.QWidget::show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    view.showFile(write(QStringLiteral("d.txt"), "x"), true);
    QTRY_COMPARE(loaded.size(), 1);
    auto* edit = qobject_cast<PreviewTextView*>(view.textWidget());
    QVERIFY(edit);
    for (const auto& theme : TalvoCore::Themes::BuiltinThemes::all()) {
        const PreviewColors colors = PreviewColors::fromPalette(theme.terminal);
        view.setColors(colors);
        // Waits for the last of the five lines; the ones above it are on the same screen.
        QTRY_VERIFY(edit->laidOutFormats(4));
        for (int line = 0; line < 5; ++line) {
            // The context line is left out: the checks below expect a format range of the line's
            // own.
            if (line == 3)
                continue;
            const auto formats = *edit->laidOutFormats(line);
            QCOMPARE(formats.size(), 1);
            const QTextCharFormat& format = formats.first().format;
            QColor behind = colors.background;
            if (format.background().style() != Qt::NoBrush) {
                const QColor fill = format.background().color();
                // Blends a translucent fill over the background, since contrast needs the opaque
                // colour that is really seen. With a front of 200, a back of 40 and an alpha of
                // 0.25 the result is 80.
                const auto over = [&](int front, int back) { return qRound(back + (front - back) * fill.alphaF()); };
                behind = QColor(over(fill.red(), behind.red()), over(fill.green(), behind.green()),
                                over(fill.blue(), behind.blue()));
            }
            const double ratio = DrawnText::contrast(format.foreground().color(), behind);
            QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1, line %2: %3 on %4, contrast %5")
                                                  .arg(QString::fromStdString(theme.id))
                                                  .arg(line)
                                                  .arg(format.foreground().color().name(), behind.name())
                                                  .arg(ratio, 0, 'f', 2)));
        }
    }
    // Still the one load from the start: the theme switches recoloured the lines without a new
    // one.
    QCOMPARE(loaded.size(), 1);
}

void FilePreviewTest::onlyTheLastToggleIsShown()
{
    FilePreviewView view(m_preferences);
    // The diff takes longer than the text, so its outdated result would come in after the right
    // one and overwrite it if it were not dropped.
    view.setLoaders(
        [](const QString&) -> Preview::Content {
            QThread::msleep(50);
            return Preview::Text{QStringLiteral("plik"), {}};
        },
        [](const QString&) -> Preview::Content {
            QThread::msleep(250);
            return Preview::Diff{{QStringLiteral("+zmiana")}, {Preview::LineKind::Added}};
        });
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    const QString file = write(QStringLiteral("x.txt"), "plik");
    // Three requests with no return to the event loop in between, so the first two are outdated
    // before a result can be shown.
    view.showFile(file, false);
    view.showFile(file, true);
    view.showFile(file, false);
    QTRY_COMPARE(loaded.size(), 1);
    // Longer than all three loads run one after another, 50 + 250 + 50 = 350 ms, so a late result
    // would have shown up by now.
    QTest::qWait(400);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(view.plainText(), QStringLiteral("plik"));
}

// Polls the text instead of counting signals, because one change on disk may lead to more than one
// load.
void FilePreviewTest::watchesTheFile()
{
    FilePreviewView view(m_preferences);
    QSignalSpy loaded(&view, &FilePreviewView::loaded);
    const QString file = write(QStringLiteral("w.txt"), "pierwszy");
    view.showFile(file, false);
    QTRY_COMPARE(view.plainText(), QStringLiteral("pierwszy"));

    // Rewritten in place: the path still names the same file on disk.
    write(QStringLiteral("w.txt"), "drugi");
    QTRY_COMPARE(view.plainText(), QStringLiteral("drugi"));

    // Replaced by a rename over it: still followed afterwards.
    const QString temp = write(QStringLiteral("w.tmp"), "trzeci");
    // The rename puts another file under the same path, so a watch tied to the old one would go
    // quiet. The write after it proves that the new file is being watched.
    QCOMPARE(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()), 0);
    QTRY_COMPARE(view.plainText(), QStringLiteral("trzeci"));
    write(QStringLiteral("w.txt"), "czwarty");
    QTRY_COMPARE(view.plainText(), QStringLiteral("czwarty"));

    // Deleted, then back within the retries.
    QVERIFY(QFile::remove(file));
    QTRY_COMPARE(view.shown(), FilePreviewView::Shown::Message);
    // Leaves the file missing for a while, so its return has to be noticed later and not as part
    // of the same change.
    QTest::qWait(400);
    write(QStringLiteral("w.txt"), "piąty");
    // Allows 30 seconds in place of the usual 5, as the file may be picked up only by a later
    // retry.
    QTRY_COMPARE_WITH_TIMEOUT(view.plainText(), QStringLiteral("piąty"), 30000);
    QCOMPARE(view.shown(), FilePreviewView::Shown::Text);
}

// A file named "caf\xe9.txt" (Latin-1, not UTF-8): its diff and its text
// are read by its own bytes and followed as it changes.
void FilePreviewTest::aNameThatIsNotUtf8IsShownAndFollowed()
{
    const QString root = m_folder->filePath(QStringLiteral("repo"));
    QVERIFY(QDir().mkpath(root));
    const auto git = [&root](const QStringList& arguments) { return runGitIn(root, arguments); };
    QVERIFY(git({QStringLiteral("init"), QStringLiteral("-q")}));
    // The path is put together as bytes, because a lone 0xE9 is not valid UTF-8 and would not
    // survive an ordinary conversion to QString and back.
    const QByteArray bytes = QFile::encodeName(root) + "/caf\xe9.txt";
    // Writes through fopen so that the name reaches the file system byte for byte; the write
    // helper would encode it from a QString.
    const auto put = [&bytes](const QByteArray& content) {
        FILE* file = std::fopen(bytes.constData(), "wb");
        QVERIFY(file);
        QCOMPARE(std::fwrite(content.constData(), 1, static_cast<std::size_t>(content.size()), file),
                 static_cast<std::size_t>(content.size()));
        std::fclose(file);
    };
    put("jeden\n");
    QVERIFY(git({QStringLiteral("add"), QStringLiteral(".")}));
    QVERIFY(git({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("one")}));
    // Left uncommitted, so the diff has one added line to show.
    put("jeden\ndwa\n");

    // The view takes a QString, so the bytes are decoded into a form that still leads back to this
    // file.
    const QString path = NativePath::decode(bytes);
    FilePreviewView view(m_preferences);
    view.showFile(path, true);
    QTRY_VERIFY(view.plainText().contains(QStringLiteral("+dwa")));
    // Changes the file while its diff is shown: the diff must be made again, not just the plain
    // text.
    put("jeden\ndwa\ntrzy\n");
    QTRY_VERIFY(view.plainText().contains(QStringLiteral("+trzy")));

    // The same view switches from changes to content, and the write that follows checks that the
    // file is still followed in this mode.
    view.showFile(path, false);
    QTRY_COMPARE(view.plainText(), QStringLiteral("jeden\ndwa\ntrzy\n"));
    put("cztery\n");
    QTRY_COMPARE(view.plainText(), QStringLiteral("cztery\n"));
}

// Makes the application object the widgets need and runs the private slots as tests. The moc file
// is included below because the class with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(FilePreviewTest)
#include "FilePreviewTest.moc"
