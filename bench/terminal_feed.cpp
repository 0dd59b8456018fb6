// The terminal model alone on a stream read from a file: fed as a pane feeds
// it (pieces of 64 KiB into a 30×100 grid with the default scroll-back), no
// view, no threads. For instruction counts of the parsing under callgrind
// (`valgrind --tool=callgrind terminal_feed kind.txt`), where timing on a
// loaded machine says little. Prints a digest of the screen and the
// scroll-back's text so that two builds can be shown to agree.

#include "TalvoTerminalModel/TerminalCore.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Użycie: %s <plik> [rozmiar kawałka]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Nie można otworzyć %s\n", argv[1]);
        return 1;
    }
    const std::string stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t piece = argc > 2 ? std::stoul(argv[2]) : std::size_t{64} << 10;
    TerminalCore core(30, 100);
    std::size_t replies = 0;
    core.setSink([&replies](const char*, std::size_t length) { replies += length; });
    for (std::size_t at = 0; at < stream.size(); at += piece)
        core.feed(std::string_view(stream).substr(at, piece));
    // FNV-1a over every line's text and the cursor.
    std::uint64_t digest = 1469598103934665603ull;
    const auto mix = [&digest](std::uint64_t value) { digest = (digest ^ value) * 1099511628211ull; };
    const std::int64_t first = core.screen().firstLine();
    const std::int64_t end = core.screenTop() + core.rows();
    for (std::int64_t line = first; line < end; ++line) {
        for (const QChar c : core.screen().lineText(line))
            mix(c.unicode());
        mix('\n');
    }
    mix(static_cast<std::uint64_t>(core.cursor().line));
    mix(static_cast<std::uint64_t>(core.cursor().column));
    std::printf("%zu bytes, %zu replied, digest %016llx\n", stream.size(), replies, static_cast<unsigned long long>(digest));
    return 0;
}
