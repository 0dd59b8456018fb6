// Claude Code runs the hook before and after every tool call, so its start-up
// is its cost: each shared library it loads is paid at every run. The release
// hook links the C++ runtime in and needs only glibc; it carries no ICU or
// libsodium of its own (their security updates must reach every program), is
// position-independent and small. A change that pulls a library back in (a
// call into ICU from code the hook reaches is enough) shows here, not only in
// a benchmark.

#include <gtest/gtest.h>

#if defined(__linux__)
#include <elf.h>
#endif

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

#if defined(__linux__) && defined(TALVO_HOOK_LINKED_STATICALLY)
struct DynamicSection {
    std::uint16_t type = ET_NONE;        // the ELF header's e_type
    std::vector<std::string> needed;     // DT_NEEDED, in order
    std::uint64_t flags1 = 0;            // DT_FLAGS_1
    std::uint64_t loadedSize = 0;        // the PT_LOAD segments' bytes in the file
};

/// What a 64-bit ELF file's header and dynamic section say of how it loads.
DynamicSection readDynamicSection(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DynamicSection result;
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return result;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    result.type = header->e_type;
    for (std::size_t i = 0; i < header->e_phnum; ++i) {
        const std::size_t at = header->e_phoff + i * header->e_phentsize;
        if (at + sizeof(Elf64_Phdr) > bytes.size())
            break;
        const auto* segment = reinterpret_cast<const Elf64_Phdr*>(bytes.data() + at);
        if (segment->p_type == PT_LOAD)
            result.loadedSize += segment->p_filesz;
    }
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
                result.needed.emplace_back(bytes.data() + strings->sh_offset + entry->d_un.d_val);
            else if (entry->d_tag == DT_FLAGS_1)
                result.flags1 = entry->d_un.d_val;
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
    const auto dynamic = readDynamicSection(TALVO_HOOK_PATH);
    ASSERT_FALSE(dynamic.needed.empty()) << "no dynamic section read from " << TALVO_HOOK_PATH;
    for (const std::string& name : dynamic.needed)
        EXPECT_TRUE(isGlibc(name)) << TALVO_HOOK_PATH << " needs " << name;
#endif
}

TEST(HookLibrariesTest, releaseHookIsSmallAndPositionIndependent)
{
#if !defined(__linux__)
    GTEST_SKIP() << "reads ELF files";
#elif !defined(TALVO_HOOK_LINKED_STATICALLY)
    GTEST_SKIP() << "sanitizer builds keep the shared runtimes";
#else
    const auto dynamic = readDynamicSection(TALVO_HOOK_PATH);
    EXPECT_EQ(dynamic.type, ET_DYN) << TALVO_HOOK_PATH << " is not position-independent";
    EXPECT_TRUE(dynamic.flags1 & DF_1_PIE) << TALVO_HOOK_PATH << " is not marked as a PIE";
    // What is mapped at every run, so a build with debug information (kept
    // in the file, never loaded) measures the same as the stripped package.
    EXPECT_GT(dynamic.loadedSize, 0u) << "no loadable segment read from " << TALVO_HOOK_PATH;
    EXPECT_LE(dynamic.loadedSize, std::uint64_t{2} * 1024 * 1024) << TALVO_HOOK_PATH;
#endif
}

} // namespace
