#include "TalvoCore/Workspace/WorkspaceStateFile.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace TalvoCore::Workspace::WorkspaceStateFile {

// What the file held when it was looked at; shared with a read made ahead.
struct Inspected {
    enum class Found { Nothing, Whole, Damaged, Unusable, Busy } found = Found::Nothing;
    std::string bytes;
    WorkspaceFileDecoder::Result decoded;
    Damage::Kind kind = Damage::Kind::Undecodable;
    std::uint64_t size = 0;
    /// Members passed over in a streamed file, as lines for the user.
    std::vector<std::string> skipped;
    /// The file's identity when it was read (a regular file was found).
    struct stat identity {};
};

namespace {

// Two failures within one second would otherwise clash; past this many the
// file stays where it is.
constexpr int kMaxBrokenNameAttempts = 100;

// Where the file went; nullopt when it stays.
std::optional<std::string> moveAside(const std::string& path, double now)
{
    const std::string folder = Files::parentPath(path);
    for (int attempt = 1; attempt <= kMaxBrokenNameAttempts; ++attempt) {
        const std::string target = Files::joinPath(folder.empty() ? "." : folder, brokenFileName(now, attempt));
        try {
            Files::moveNoReplace(path, target);
            return target;
        } catch (const Files::FileError& error) {
            if (error.code() != EEXIST)
                return std::nullopt; // nothing else to try; the file stays, and save will not replace it
        }
    }
    return std::nullopt;
}

std::string countText(std::uint64_t count)
{
    return Text::integerText(static_cast<std::int64_t>(count));
}

// "512 B", "12,5 KiB", "28,6 MiB": a decimal comma, as Polish writes it.
std::string sizeText(std::uint64_t bytes)
{
    if (bytes < 1024)
        return countText(bytes) + " B";
    const bool mebibytes = bytes >= (1u << 20);
    std::string text = Text::fixed(static_cast<double>(bytes) / (mebibytes ? 1048576.0 : 1024.0), 1);
    std::replace(text.begin(), text.end(), '.', ',');
    return text + (mebibytes ? " MiB" : " KiB");
}

std::string skippedLine(const WorkspaceFileDecoder::SkippedMembers& members)
{
    std::string line = members.name + ": ";
    if (members.count > 1)
        line += countText(members.count) + " razy, razem ";
    return line + sizeText(members.bytes) + ".";
}

// A file over kMaxFileSize read a buffer at a time, keeping what the format
// defines. The read stops at kMaxReadSize even if the file grows meanwhile.
void stream(int fd, Inspected& result)
{
    std::uint64_t offset = 0;
    const auto read = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxReadSize - offset));
        while (true) {
            const ssize_t count = ::pread(fd, buffer, wanted, static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR)
                continue;
            if (count > 0)
                offset += static_cast<std::uint64_t>(count);
            return count;
        }
    };
    using Outcome = WorkspaceFileDecoder::Streamed::Outcome;
    WorkspaceFileDecoder::Streamed streamed = WorkspaceFileDecoder::readKnownMembers(read, kMaxFileSize);
    switch (streamed.outcome) {
    case Outcome::Read:
        result.decoded = WorkspaceFileDecoder::decode(streamed.known);
        for (const auto& members : streamed.skipped)
            result.skipped.push_back(skippedLine(members));
        result.found = Inspected::Found::Damaged;
        result.kind = result.decoded.snapshot ? Damage::Kind::Oversized : Damage::Kind::Undecodable;
        return;
    case Outcome::NotJson:
        result.found = Inspected::Found::Damaged;
        result.kind = Damage::Kind::Undecodable;
        return;
    case Outcome::TooMuchKnown:
        result.found = Inspected::Found::Unusable;
        result.kind = Damage::Kind::TooLarge;
        return;
    case Outcome::ReadError:
        result.found = Inspected::Found::Unusable;
        result.kind = Damage::Kind::Unreadable;
        return;
    }
}

// Looks at the file without waiting on it: opened without blocking (a FIFO
// would wait for a writer), judged on the descriptor, read only when it is a
// regular file within the cap; one over the cap is streamed when
// `streamLarge`, else refused as too large.
Inspected inspect(const std::string& path, bool streamLarge)
{
    Inspected result;
    Support::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return result; // nothing there (a link to nothing is replaced by the next save)
        case EACCES:
        case EPERM:
        case ELOOP:
            result.found = Inspected::Found::Unusable;
            result.kind = Damage::Kind::Unreadable;
            return result;
        case ENXIO: // a socket
        case ENODEV:
            result.found = Inspected::Found::Unusable;
            result.kind = Damage::Kind::NotAFile;
            return result;
        default:
            result.found = Inspected::Found::Busy; // out of descriptors or memory: try again later
            return result;
        }
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        result.found = Inspected::Found::Busy;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.found = Inspected::Found::Unusable;
        result.kind = Damage::Kind::NotAFile;
        return result;
    }
    result.size = static_cast<std::uint64_t>(st.st_size);
    result.identity = st;
    if (result.size > kMaxFileSize) {
        if (streamLarge && result.size <= kMaxReadSize) {
            stream(fd.get(), result);
        } else {
            result.found = Inspected::Found::Unusable;
            result.kind = Damage::Kind::TooLarge;
        }
        return result;
    }
    result.bytes = Files::readAt(fd.get(), 0, static_cast<std::size_t>(st.st_size));
    result.decoded = WorkspaceFileDecoder::decode(result.bytes);
    if (result.decoded.isWhole())
        result.found = Inspected::Found::Whole;
    else {
        result.found = Inspected::Found::Damaged;
        result.kind = result.decoded.snapshot ? Damage::Kind::Partial : Damage::Kind::Undecodable;
    }
    return result;
}

Stamp stampOf(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return {};
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
            nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the path still holds the very file `seen` describes: a save
// replaces it by renaming (another inode), an edit in place changes its
// modification and change times.
bool stillTheFile(const std::string& path, const struct stat& seen)
{
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0)
        return false;
    return now.st_dev == seen.st_dev && now.st_ino == seen.st_ino && now.st_size == seen.st_size
        && S_ISREG(now.st_mode) && sameTime(now.st_mtim, seen.st_mtim) && sameTime(now.st_ctim, seen.st_ctim);
}

} // namespace

struct ReadAhead {
    std::string path;
    Inspected found;
};

std::shared_ptr<ReadAhead> readAhead(const std::string& path)
{
    try {
        auto ahead = std::make_shared<ReadAhead>();
        ahead->path = path;
        ahead->found = inspect(path, true);
        const auto found = ahead->found.found;
        if (found == Inspected::Found::Nothing || found == Inspected::Found::Busy || ahead->found.identity.st_ino == 0)
            return nullptr;
        return ahead;
    } catch (...) {
        return nullptr; // out of memory: read tries again
    }
}

const WorkspaceSnapshot* snapshotOf(const ReadAhead& ahead)
{
    return ahead.found.decoded.snapshot ? &*ahead.found.decoded.snapshot : nullptr;
}

std::optional<WorkspaceSnapshot> takeWholeSnapshot(ReadAhead& ahead)
{
    if (ahead.found.found != Inspected::Found::Whole)
        return std::nullopt;
    return std::exchange(ahead.found.decoded.snapshot, std::nullopt);
}

std::string brokenFileName(double now, int attempt)
{
    std::time_t seconds = std::isfinite(now) ? static_cast<std::time_t>(std::floor(now)) : 0;
    std::tm local{};
    char stamp[32] = "0000-00-00-000000";
    if (::localtime_r(&seconds, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
    std::string name = std::string("state.broken-") + stamp;
    if (attempt > 1)
        name += "-" + Text::integerText(attempt);
    return name + ".json";
}

Loaded read(const std::string& path, double now)
{
    return read(path, now, nullptr);
}

Loaded read(const std::string& path, double now, std::shared_ptr<ReadAhead> ahead)
{
    Loaded loaded;
    Inspected found;
    loaded.fromReadAhead = ahead && ahead->path == path && stillTheFile(path, ahead->found.identity);
    if (loaded.fromReadAhead) {
        // Moved out when this is the only holder, copied otherwise.
        if (ahead.use_count() == 1)
            found = std::move(ahead->found);
        else
            found = ahead->found;
    } else {
        found = inspect(path, true);
    }
    ahead.reset();
    switch (found.found) {
    case Inspected::Found::Nothing:
    case Inspected::Found::Busy:
        return loaded;
    case Inspected::Found::Whole:
        loaded.snapshot = std::move(found.decoded.snapshot);
        loaded.bytes = std::move(found.bytes);
        // Taken before the bytes were read: a change during the read moved
        // the file's times, and the first save then reads it back.
        loaded.stamp = stampOf(found.identity);
        return loaded;
    case Inspected::Found::Damaged:
    case Inspected::Found::Unusable:
        break;
    }
    Damage damage;
    damage.kind = found.kind;
    damage.file = path;
    damage.copy = moveAside(path, now);
    damage.size = found.size;
    damage.skipped = std::move(found.skipped);
    damage.dropped = std::move(found.decoded.dropped);
    damage.replacedSequences = found.decoded.replacedSequences;
    loaded.snapshot = std::move(found.decoded.snapshot);
    // What was kept goes back in the file's place at once, so that the next
    // start finds a sound file even when nothing changes meanwhile.
    if (damage.copy && loaded.snapshot) {
        std::string bytes = encoded(*loaded.snapshot);
        try {
            Files::atomicWrite(path, bytes);
            loaded.bytes = std::move(bytes);
            loaded.stamp = Stamp::of(path);
        } catch (const Files::FileError&) {
            // The next save tries again.
        }
    }
    loaded.damage = std::move(damage);
    return loaded;
}

std::vector<std::string> removeLeftovers(const std::string& path)
{
    return Files::removeLeftoverTemporaries(path);
}

std::optional<WorkspaceSnapshot> load(const std::string& path, double now)
{
    return read(path, now).snapshot;
}

std::string damageMessage(const Damage& damage)
{
    const std::string file = "„" + damage.file + "”";
    std::string text;
    switch (damage.kind) {
    case Damage::Kind::NotAFile:
        text = "Plik stanu obszaru roboczego " + file
            + " nie był zwykłym plikiem, więc nie został wczytany; obszar roboczy zaczyna się od nowa.";
        break;
    case Damage::Kind::TooLarge:
        if (damage.size > kMaxReadSize)
            text = "Plik stanu obszaru roboczego " + file + " ma ponad " + countText(kMaxReadSize >> 20)
                + " MiB, więc nie został wczytany; obszar roboczy zaczyna się od nowa.";
        else
            text = "Plik stanu obszaru roboczego " + file + " ma ponad " + countText(kMaxFileSize >> 20)
                + " MiB danych, które ten program zna, więc nie został wczytany; obszar roboczy zaczyna się od nowa.";
        break;
    case Damage::Kind::Unreadable:
        text = "Nie udało się otworzyć pliku stanu obszaru roboczego " + file
            + ", więc nie został wczytany; obszar roboczy zaczyna się od nowa.";
        break;
    case Damage::Kind::Undecodable:
        text = "Plik stanu obszaru roboczego " + file
            + " był uszkodzony i nie dało się z niego nic odczytać; obszar roboczy zaczyna się od nowa.";
        break;
    case Damage::Kind::Partial:
    case Damage::Kind::Oversized: {
        if (damage.kind == Damage::Kind::Partial)
            text = "Plik stanu obszaru roboczego " + file
                + " był częściowo uszkodzony. Wczytano wszystko, co dało się odczytać.";
        else
            text = "Plik stanu obszaru roboczego " + file + " ma " + sizeText(damage.size) + ", czyli ponad "
                + countText(kMaxFileSize >> 20) + " MiB. "
                + (damage.skipped.empty() ? "Wczytano wszystko, co dało się odczytać."
                                          : "Wczytano wszystko, co ten program zna, a dane, których nie zna, pominięto.");
        constexpr std::size_t kListed = 10;
        std::vector<const std::string*> lines;
        for (const auto* list : {&damage.skipped, &damage.dropped})
            for (const std::string& line : *list)
                lines.push_back(&line);
        if (!lines.empty()) {
            text += "\n\nPominięto:";
            for (std::size_t i = 0; i < lines.size() && i < kListed; ++i)
                text += "\n• " + *lines[i];
            if (lines.size() > kListed)
                text += "\n• i " + countText(lines.size() - kListed) + " innych.";
        }
        if (damage.replacedSequences > 0)
            text += "\n\nNiepoprawne bajty UTF-8 (" + countText(damage.replacedSequences)
                + ") zastąpiono znakiem „�”.";
        break;
    }
    case Damage::Kind::SetAsideOnSave:
        text = "Plik stanu obszaru roboczego " + file
            + " nie dał się odczytać przy zapisie, więc został odłożony, a obszar roboczy zapisano od nowa.";
        break;
    }
    if (damage.copy)
        return text + "\n\nKopia pliku: " + *damage.copy;
    return text + "\n\nNie udało się odłożyć tego pliku: zostaje na miejscu, a zmiany obszaru roboczego nie będą "
                  "zapisywane, dopóki go nie przeniesiesz.";
}

std::string encoded(const WorkspaceSnapshot& snapshot)
{
    return Json::pretty(snapshot.toJson());
}

Encoded Encoded::of(std::string bytes)
{
    Encoded text;
    text.append(std::make_shared<const std::string>(std::move(bytes)));
    return text;
}

void Encoded::append(std::shared_ptr<const std::string> piece)
{
    size += piece->size();
    pieces.push_back(std::move(piece));
}

bool Encoded::sameBytes(const Encoded& other) const
{
    if (size != other.size)
        return false;
    // Both walked at once; a piece both share at the same place is equal
    // without a look at its bytes.
    std::size_t i = 0, j = 0, at = 0, otherAt = 0;
    while (i < pieces.size() && j < other.pieces.size()) {
        const std::string& a = *pieces[i];
        const std::string& b = *other.pieces[j];
        if (at == 0 && otherAt == 0 && pieces[i] == other.pieces[j]) {
            ++i;
            ++j;
            continue;
        }
        const std::size_t length = std::min(a.size() - at, b.size() - otherAt);
        if (a.compare(at, length, b, otherAt, length) != 0)
            return false;
        at += length;
        otherAt += length;
        if (at == a.size()) {
            ++i;
            at = 0;
        }
        if (otherAt == b.size()) {
            ++j;
            otherAt = 0;
        }
    }
    return true;
}

std::string Encoded::joined() const
{
    std::string bytes;
    bytes.reserve(size);
    for (const auto& piece : pieces)
        bytes += *piece;
    return bytes;
}

Stamp Stamp::of(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return stampOf(st);
}

std::optional<Damage> save(const WorkspaceSnapshot& snapshot, const std::string& path, std::optional<double> now)
{
    return save(Encoded::of(encoded(snapshot)), path, now, nullptr);
}

std::optional<Damage> save(const Encoded& text, const std::string& path, std::optional<double> now, Stamp* written)
{
    const std::string folder = Files::parentPath(path);
    if (!folder.empty())
        Files::createDirectories(folder, 0700);
    std::optional<Damage> damage;
    // The file this saver wrote last, unchanged since, is sound: reading
    // back a large workspace's file at every save cost as much as the save.
    const bool ours = written && written->size >= 0 && Stamp::of(path) == *written;
    if (!ours && Files::exists(path)) {
        Inspected found = inspect(path, false);
        if (found.found == Inspected::Found::Damaged || found.found == Inspected::Found::Unusable) {
            damage.emplace();
            damage->kind = Damage::Kind::SetAsideOnSave;
            damage->file = path;
            damage->copy = moveAside(path, now ? *now : static_cast<double>(std::time(nullptr)));
        }
        if (found.found == Inspected::Found::Busy || (damage && !damage->copy))
            throw WorkspaceFileError("plik „" + path
                                     + "” nie jest czytelnym stanem obszaru roboczego; nie zastępuję go, "
                                       "żeby go nie stracić.");
    }
    std::vector<std::string_view> pieces;
    pieces.reserve(text.pieces.size());
    for (const auto& piece : text.pieces)
        pieces.emplace_back(*piece);
    if (written)
        *written = {};
    Files::atomicWrite(path, pieces);
    if (written)
        *written = Stamp::of(path);
    return damage;
}

} // namespace TalvoCore::Workspace::WorkspaceStateFile
