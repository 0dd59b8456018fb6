/*
 * Builds the preview content for one path, either the file itself or its changes against the last
 * commit, and returns it as a variant value without touching a widget. A file passes through a
 * chain of checks: it must be a regular file, then it is tried as an image if its extension
 * suggests one, then as text, and finally it is cut into syntax tokens. Each step that cannot go
 * on returns a message instead, so a caller gets something to show whatever the path holds. Sizes
 * are tested twice, once from the file's status and once from the bytes read, because the file can
 * grow in between.
 */
#include "TalvoViews/Preview/FilePreviewContent.h"

#include "TalvoServices/NativePath.h"
#include "TalvoCore/Git/Git.h"
#include "TalvoCore/Highlight/SyntaxHighlight.h"
#include "TalvoCore/Support/FileDescriptor.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FilePreviewContent {

namespace {

namespace Highlight = TalvoCore::Highlight::SyntaxHighlight;

Message cannotOpen()
{
    return {QStringLiteral("Nie można otworzyć pliku (usunięty albo brak dostępu)."), true};
}

// Also the answer when reading fails, not only when the bytes turn out not to be text.
Message binary()
{
    return {QStringLiteral("Plik binarny — podgląd tylko dla tekstu i obrazów."), true};
}

// Reads at most `limit` bytes of an open descriptor.
bool readUpTo(int fd, qint64 limit, QByteArray& data)
{
    // The buffer starts at 64 KiB or less and doubles when full, so a small file costs little.
    // With the text limit plus one, 2097153, it grows to 2097152 and then by a single last byte.
    data.resize(static_cast<qsizetype>(std::min<qint64>(limit, 1 << 16)));
    qint64 filled = 0;
    while (filled < limit) {
        if (filled == data.size())
            data.resize(static_cast<qsizetype>(std::min<qint64>(limit, data.size() * 2)));
        const ssize_t got = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (got < 0) {
            // A signal interrupted the call before any byte came, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        filled += got;
    }
    // Cuts off the unfilled tail, so the caller can take the size of the data as the number of
    // bytes read.
    data.resize(static_cast<qsizetype>(filled));
    return true;
}

} // namespace

const QSet<QString>& imageExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("tiff"), QStringLiteral("bmp"),
        QStringLiteral("ico"), QStringLiteral("icns"), QStringLiteral("pdf"),  QStringLiteral("svg"),
    };
    return extensions;
}

QString sizeText(qint64 bytes)
{
    // SI units count in thousands, so a file just over the 50 MiB limit reads as 52.4 MB, with the
    // decimal sign of the system's locale.
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

Content load(const QString& path)
{
    const QByteArray encoded = NativePath::encode(path);
    struct stat info {};
    // Asked before opening, because opening a device or a FIFO can itself have effects.
    if (::stat(encoded.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return cannotOpen();
    const qint64 size = info.st_size;
    const QString extension = QFileInfo(path).suffix().toLower();

    // O_NONBLOCK keeps the opening of a FIFO from waiting for a writer, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    TalvoCore::Support::FileDescriptor fd(::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return cannotOpen();
    // The file may have been swapped for something else since stat().
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return cannotOpen();

    // The extension only decides whether decoding is tried. Bytes that do not decode fall through
    // to the text path, read again from the start, so plain text named .png still shows as text.
    if (imageExtensions().contains(extension)) {
        if (size > kImageLimit)
            return Message{QStringLiteral("Obraz za duży na podgląd (%1).").arg(sizeText(size)), true};
        QByteArray data;
        // The one byte above the limit tells a file of exactly the limit, which is shown, from one
        // that has grown past it.
        if (readUpTo(fd.get(), kImageLimit + 1, data) && data.size() <= kImageLimit) {
            QBuffer buffer(&data);
            QImageReader reader(&buffer, extension == QLatin1String("jpg") ? QByteArray("jpeg") : QByteArray());
            // The content decides the decoder, so a PNG image named .jpg still opens.
            reader.setDecideFormatFromContent(true);
            // Applies the orientation stored in the image, as cameras write it for photos taken
            // sideways.
            reader.setAutoTransform(true);
            QImage image = reader.read();
            if (!image.isNull())
                return Image{std::move(image)};
        }
        ::lseek(fd.get(), 0, SEEK_SET);
    }

    if (size > kTextLimit)
        return Message{QStringLiteral("Plik za duży na podgląd (%1).").arg(sizeText(size)), true};
    QByteArray data;
    const bool read = readUpTo(fd.get(), kTextLimit + 1, data);
    fd.reset();
    if (!read)
        return binary();
    if (data.size() > kTextLimit)  // grew since stat()
        return Message{QStringLiteral("Plik za duży na podgląd (%1).").arg(sizeText(data.size())), true};
    const auto text = Highlight::previewText(std::string_view(data.constData(), data.size()));
    if (!text)
        return binary();

    Text result{QString::fromStdString(*text), {}};
    const auto language = Highlight::language(extension.toStdString());
    if (language && result.text.size() < kHighlightLimit) {
        // A view into the text's own buffer, so the text must stay unchanged while it is cut into
        // tokens. Token positions therefore count UTF-16 units, as QString does.
        const std::u16string_view units(reinterpret_cast<const char16_t*>(result.text.utf16()),
                                        static_cast<std::size_t>(result.text.size()));
        const auto tokens = Highlight::tokens(units, *language);
        result.spans.reserve(static_cast<qsizetype>(tokens.size()));
        for (const auto& token : tokens)
            result.spans.push_back({static_cast<int>(token.location), static_cast<int>(token.length),
                                    static_cast<int>(token.token)});
    }
    return result;
}

Content loadDiff(const QString& path)
{
    using TalvoCore::Git::DiffLineKind;
    const auto lines = TalvoCore::Git::classify(TalvoCore::Git::diff(NativePath::encodeStd(path)));
    // Lines and kinds run in parallel: the kind at an index belongs to the line at that index. A
    // hunk adds to both and continues, the other kinds add theirs in the switch and share the
    // append below it, and a header adds to neither.
    Diff diff;
    bool changed = false;
    for (const auto& line : lines) {
        switch (line.kind) {
        case DiffLineKind::Header:
            continue;
        case DiffLineKind::Hunk:
            diff.lines << QString::fromStdString(TalvoCore::Git::hunkLabel(line.text));
            diff.kinds << LineKind::Hunk;
            continue;
        case DiffLineKind::Added:
            diff.kinds << LineKind::Added;
            changed = true;
            break;
        case DiffLineKind::Removed:
            diff.kinds << LineKind::Removed;
            changed = true;
            break;
        case DiffLineKind::Context:
            diff.kinds << LineKind::Context;
            break;
        case DiffLineKind::Note:
            diff.kinds << LineKind::Note;
            break;
        }
        diff.lines << QString::fromStdString(line.text);
    }
    // Context, notes or headers alone do not count as a change.
    if (!changed)
        return Message{QStringLiteral("Brak zmian względem ostatniego commita."), false};
    return diff;
}

} // namespace FilePreviewContent
