// Claude Code runs the hook before and after every tool call, so its start-up
// is its cost: each shared library it loads is paid at every run. The release
// hook links the C++ runtime, ICU and libsodium in and needs only glibc. A
// change that pulls a library back in (a call into ICU's i18n part from code
// the hook reaches was enough) shows here, not only in a benchmark.

#include <gtest/gtest.h>

#if defined(__linux__)
#include <elf.h>
#endif

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

#if defined(__linux__) && defined(TALVO_HOOK_LINKED_STATICALLY)
/// The DT_NEEDED entries of a 64-bit ELF file, in order; empty when it has none.
std::vector<std::string> neededLibraries(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> result;
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return result;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto section = [&](std::size_t index) -> const Elf64_Shdr* {
        const std::size_t at = header->e_shoff + index * header->e_shentsize;
        return at + sizeof(Elf64_Shdr) <= bytes.size() ? reinterpret_cast<const Elf64_Shdr*>(bytes.data() + at) : nullptr;
    };
    for (std::size_t i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr* dynamic = section(i);
        if (!dynamic || dynamic->sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr* strings = section(dynamic->sh_link);
        if (!strings || dynamic->sh_offset + dynamic->sh_size > bytes.size())
            return result;
        for (std::size_t at = dynamic->sh_offset; at + sizeof(Elf64_Dyn) <= dynamic->sh_offset + dynamic->sh_size;
             at += sizeof(Elf64_Dyn)) {
            const auto* entry = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + at);
            if (entry->d_tag == DT_NEEDED && strings->sh_offset + entry->d_un.d_val < bytes.size())
                result.emplace_back(bytes.data() + strings->sh_offset + entry->d_un.d_val);
        }
    }
    return result;
}

bool isGlibc(std::string_view name)
{
    for (std::string_view part : {"libc.so.", "libm.so.", "libdl.so.", "libpthread.so.", "librt.so.", "libmvec.so.", "ld-linux"})
        if (name.starts_with(part))
            return true;
    return false;
}
#endif

TEST(HookLibrariesTest, releaseHookNeedsOnlyGlibc)
{
#if !defined(__linux__)
    GTEST_SKIP() << "reads ELF files";
#elif !defined(TALVO_HOOK_LINKED_STATICALLY)
    GTEST_SKIP() << "sanitizer builds keep the shared runtimes";
#else
    const auto needed = neededLibraries(TALVO_HOOK_PATH);
    ASSERT_FALSE(needed.empty()) << "no dynamic section read from " << TALVO_HOOK_PATH;
    for (const std::string& name : needed)
        EXPECT_TRUE(isGlibc(name)) << TALVO_HOOK_PATH << " needs " << name;
#endif
}

} // namespace
