#include "TalvomatApp/ApplicationSetup.h"
#include "TalvoServices/Shortcuts.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/TalvoCoreInfo.h"
#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include "TalvoWidgets/FieldFocusGuard.h"
#include "TalvoWidgets/ThemedStyle.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <functional>
#include <future>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#ifdef TALVO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace ApplicationSetup {

namespace {

// The first text the window shows makes fontconfig parse its configuration
// (about 7 ms) and Qt list the installed fonts (about 1.5 ms) and the faces
// to fall back on (about 3 ms), all of it before anything was painted. The
// configuration is read while the QApplication is made, the rest while the
// delegate starts its services, which touch no font; the main window is made
// only once all is done (awaitWarmUp), so nothing races them. The fonts
// themselves cannot be loaded ahead: each thread keeps its own.
struct WarmUp {
    std::thread fonts;
    std::thread heap;
    std::thread frame;
    // The workspace file, read and decoded while the application object, the
    // services and the window's first parts are made (a large workspace's
    // file takes longer than all of them).
    std::thread state;
    std::string statePath;
    StateAhead stateRead;
    std::promise<bool> applicationMade;
    bool told = false;

    void tell(bool made)
    {
        if (told)
            return;
        told = true;
        applicationMade.set_value(made);
    }
};

WarmUp& warmUp()
{
    static WarmUp state;
    return state;
}

// Populating (MADV_POPULATE_WRITE) fills in the page tables without the
// processor ever touching the pages through them. On a virtual machine the
// first access through each entry still costs several microseconds (7 µs a
// page on the one measured: 7 ms for a 4 MB window), from whichever thread of
// the process comes first; so the pages are also read once, one byte each,
// on the same helper thread. Only memory that stays mapped while this runs
// may be given: an access to a page gone meanwhile would be a crash, where
// the advice only fails.
void readEachPage(std::uintptr_t begin, std::uintptr_t end)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (std::uintptr_t at = begin; at < end; at = (at & ~(page - 1)) + page)
        (void)__atomic_load_n(reinterpret_cast<const unsigned char*>(at), __ATOMIC_RELAXED);
}

void populate(std::uintptr_t begin, std::uintptr_t end)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = begin & ~(page - 1);
    // Pages in use stay as they are; an older kernel refuses the advice.
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
#endif
}

// glibc gives each thread that allocates an arena of its own, up to eight
// per core, and a block freed goes back to the arena it came from, to be
// used again only by the threads on that arena. The terminals' parse threads
// come and go all day and free what others allocated: over a compressed
// working day (bench_app_workday) the memory in use stayed level while what
// malloc held grew from 77 to 111 MB, scattered free space over many arenas,
// and the process's resident memory grew with it. With two arenas it stays
// level. (Unlike the thresholds, this setting leaves malloc's adaptive
// threshold for mapping large blocks alone.) Before any thread starts.
void limitArenas()
{
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, 2);
#endif
}

// Building and painting the window takes a few megabytes of heap, and the
// first touch of each new page is a page fault on the GUI thread: some 600
// before the first frame, each costly on a virtual machine (about 8 ms of
// the GUI thread's time there). So the heap is given kHeapAhead of free
// space at once, and another thread touches it while the QApplication is
// made, so that the window finds its pages there. Those few megabytes are
// resident a little earlier than they would be.
constexpr std::size_t kHeapAhead = 4 * 1024 * 1024;

struct Span {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Returns the free space given, when it is one piece of the heap below a
// block kept for good (so that malloc never gives it back to the system), or
// an empty span.
Span reserveHeap()
{
    // Blocks below the size malloc maps on its own come from the heap; freed
    // under one still in use, they stay there as one free space instead of
    // being given back. No malloc setting changes (a setting would fix
    // malloc's threshold for mapping large blocks, which it otherwise adapts
    // to the program).
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<void*> blocks;
    blocks.reserve(kHeapAhead / kBlock);
    for (std::size_t i = 0; i < kHeapAhead / kBlock; ++i)
        blocks.push_back(std::malloc(kBlock));
    static void* volatile keep = std::malloc(1);
    std::vector<std::uintptr_t> at;
    for (void* block : blocks)
        if (block)
            at.push_back(reinterpret_cast<std::uintptr_t>(block));
    std::sort(at.begin(), at.end());
    // Each block follows the one before it, with malloc's few bytes of
    // bookkeeping between them, and the kept block lies above them all.
    bool onePiece = at.size() == blocks.size() && reinterpret_cast<std::uintptr_t>(keep) > at.back();
    for (std::size_t i = 1; onePiece && i < at.size(); ++i)
        onePiece = at[i] - at[i - 1] >= kBlock && at[i] - at[i - 1] <= kBlock + 64;
    for (void* block : blocks)
        std::free(block);
    return onePiece ? Span{at.front(), at.back() + kBlock} : Span{};
}

void touchHeapAhead(Span ahead)
{
#ifdef __linux__
    TalvoCore::Support::FileDescriptor maps(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
    if (!maps)
        return;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(maps.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    maps.reset();
    const std::size_t heap = text.find("[heap]");
    if (heap == std::string::npos)
        return;
    const std::size_t line = text.rfind('\n', heap);
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(text.c_str() + (line == std::string::npos ? 0 : line + 1), "%lx-%lx", &start, &end) != 2 || end <= start)
        return;
    populate(start, end);
    // Only the free space given, which cannot be given back meanwhile; the
    // heap's top may shrink at any free() of another thread.
    if (ahead.begin >= start && ahead.end <= end)
        readEachPage(ahead.begin, ahead.end);
#else
    (void)ahead;
#endif
}

void warmFonts(std::future<bool> applicationMade)
{
#ifdef TALVO_HAVE_FONTCONFIG
    FcInit();
#endif
    // Qt's font database is shared between threads and guarded by its own lock.
    if (!applicationMade.get())
        return;
    (void)QFontDatabase::families();
    // The interface's family and the fixed one are names fontconfig stands
    // for: the first font of each makes it sort every face for the families
    // to fall back on, a few milliseconds of the window's building. The
    // database keeps that list for every thread; the font itself is this
    // thread's own and goes with it.
    for (const QFont& font : {QApplication::font(), QFontDatabase::systemFont(QFontDatabase::FixedFont)})
        (void)QFontMetrics(font).height();
}

// The store's records of the workspace a read ahead found, made of its
// snapshot itself when the file was sound (a damaged file's snapshot is
// written back in its place when it is read, so the records copy it).
std::optional<TalvoCore::Workspace::WorkspaceStore::Restored>
restoredAhead(TalvoCore::Workspace::WorkspaceStateFile::ReadAhead& file)
{
    namespace Workspace = TalvoCore::Workspace;
    const auto now = Workspace::WorkspaceStore::defaultClock();
    if (auto whole = Workspace::WorkspaceStateFile::takeWholeSnapshot(file)) {
        if (whole->isEmpty())
            return std::nullopt;
        return Workspace::WorkspaceStore::restored(std::move(*whole), now);
    }
    const Workspace::WorkspaceSnapshot* snapshot = Workspace::WorkspaceStateFile::snapshotOf(file);
    if (!snapshot || snapshot->isEmpty())
        return std::nullopt;
    return Workspace::WorkspaceStore::restored(*snapshot, now);
}

// Runs its work once, on the turn of the event loop after the window's first
// paint, then goes.
class FirstPaintHook : public QObject {
public:
    FirstPaintHook(QWidget* window, std::function<void()> work) : QObject(window), m_work(std::move(work))
    {
        window->installEventFilter(this);
    }

    void fire()
    {
        if (!m_work)
            return;
        auto work = std::move(m_work);
        m_work = nullptr;
        work();
        deleteLater();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_work)
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    std::function<void()> m_work;
};

} // namespace

void identify()
{
    limitArenas();
    WarmUp& state = warmUp();
    if (!state.fonts.joinable() && !state.told) {
        state.heap = std::thread(touchHeapAhead, reserveHeap());
        state.fonts = std::thread(warmFonts, state.applicationMade.get_future());
        state.statePath = TalvoCore::Files::joinPath(TalvoCore::Claude::BridgePaths::supportDirectory(), "state.json");
        state.state = std::thread([&state] {
            namespace Workspace = TalvoCore::Workspace;
            state.stateRead.file = Workspace::WorkspaceStateFile::readAhead(state.statePath);
            if (state.stateRead.file)
                state.stateRead.restored = restoredAhead(*state.stateRead.file);
        });
    }
    QApplication::setApplicationName(QStringLiteral("Talvomat"));
    QApplication::setApplicationVersion(QString::fromLatin1(TalvoCore::Support::TalvoCoreInfo::version));
    QApplication::setOrganizationName(QStringLiteral("Talvomat"));
    QApplication::setDesktopFileName(QStringLiteral("talvomat"));
}

void afterFirstPaint(QWidget* window, std::function<void()> work)
{
    if (!window || !window->isVisible()) {
        work();
        return;
    }
    auto* hook = new FirstPaintHook(window, std::move(work));
    // A window that is never exposed (started on another desktop) is not
    // painted; the work is done all the same.
    QTimer::singleShot(1000, hook, [hook] { hook->fire(); });
}

void setIcon()
{
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/talvomat.svg")));
}

StateAhead takeStateAhead(const std::string& path)
{
    WarmUp& state = warmUp();
    if (state.state.joinable())
        state.state.join();
    if (path != state.statePath)
        return {};
    return std::exchange(state.stateRead, {});
}

void awaitWarmUp()
{
    WarmUp& state = warmUp();
    state.tell(false);
    if (state.state.joinable())
        state.state.join();
    state.stateRead = {};
    if (state.fonts.joinable())
        state.fonts.join();
    if (state.heap.joinable())
        state.heap.join();
    if (state.frame.joinable())
        state.frame.join();
}

bool storeMadeAheadOn(const QString& platform)
{
    // The X11 and offscreen stores are a plain image from their resize on.
    // Others have no buffer before the first beginPaint(): Wayland's hands one
    // out of its pool of shared buffers only then, and asked earlier its paint
    // device is a dangling pointer (the program died on it before its first
    // frame); EGL and the rest paint elsewhere.
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

void prepareFirstFrame(QWidget* window)
{
    // The first paint fills the whole window: some 1,000 pages of the backing
    // store, each faulted in by the fill (about 9 ms of the GUI thread on a
    // virtual machine, and as much again for the first access through each
    // page's entry). Made now, before the window's contents, at the size the
    // first paint keeps, its pages are touched on another thread while the
    // contents are built. The store may go only when the window is shown
    // (its size then decides) or destroyed; awaitFirstFrame() comes first.
    WarmUp& state = warmUp();
    if (!window || !window->isWindow() || window->isVisible() || state.frame.joinable()
        || !storeMadeAheadOn(QGuiApplication::platformName()))
        return;
    (void)window->winId(); // a window of its own, and with it the backing store
    QBackingStore* store = window->backingStore();
    if (!store)
        return;
    store->resize(window->size());
    auto* image = dynamic_cast<QImage*>(store->paintDevice());
    if (!image || image->isNull())
        return;
    const auto begin = reinterpret_cast<std::uintptr_t>(image->constBits());
    const auto end = begin + static_cast<std::uintptr_t>(image->sizeInBytes());
    state.frame = std::thread([begin, end] {
        populate(begin, end);
        readEachPage(begin, end);
    });
}

void awaitFirstFrame()
{
    WarmUp& state = warmUp();
    if (state.frame.joinable())
        state.frame.join();
}

QStyle* makeStyle()
{
    return ThemedStyle::make();
}

void configure()
{
    warmUp().tell(true);
    QApplication::setStyle(makeStyle());
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's raster engine hands parts of large fills to the global pool and
    // waits for them; threads started for that inside a paint, after the
    // idle ones expired, would be started on the GUI thread's time.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // Qt's own texts (standard buttons, file dialogs) in Polish.
    auto* translation = new QTranslator(QCoreApplication::instance());
    if (translation->load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translation);
    Shortcuts::nameSuperKey();
    if (FieldFocusGuard::neededOn(QGuiApplication::platformName()))
        new FieldFocusGuard(QCoreApplication::instance());
}

} // namespace ApplicationSetup
