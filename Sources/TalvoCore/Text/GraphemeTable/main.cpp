// Writes the table of grapheme-cluster break properties that
// Text/GraphemeClusters.cpp segments with, read from the ICU the build links.
// Generated at build time so that the segmenter and the rest of the core agree
// on one Unicode version, while the segmenter itself needs no ICU: the hook
// cuts texts into characters and must not load ICU at every start.

#include <unicode/uchar.h>

#include <cstdio>

namespace {

// The values of GraphemeClusters.h's `GraphemeProperty`, in its order.
int propertyOf(UChar32 c)
{
    if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC))
        return 14;
    switch (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_CR: return 1;
    case U_GCB_LF: return 2;
    case U_GCB_CONTROL: return 3;
    case U_GCB_EXTEND: return 4;
    case U_GCB_ZWJ: return 5;
    case U_GCB_REGIONAL_INDICATOR: return 6;
    case U_GCB_PREPEND: return 7;
    case U_GCB_SPACING_MARK: return 8;
    case U_GCB_L: return 9;
    case U_GCB_V: return 10;
    case U_GCB_T: return 11;
    // Precomposed Hangul syllables alternate LV and LVT; the segmenter tells
    // them apart by arithmetic, so the table holds one run for the block.
    case U_GCB_LV:
    case U_GCB_LVT: return 12;
    default: return 0;
    }
}

} // namespace

int main()
{
    std::printf("// Generated from ICU %s (Unicode %s). Runs of code points with one\n"
                "// grapheme property: each row is the first code point of a run and its value.\n",
                U_ICU_VERSION, U_UNICODE_VERSION);
    int previous = -1;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const int value = propertyOf(c);
        if (value != previous)
            std::printf("{0x%X, %d},\n", static_cast<unsigned>(c), value);
        previous = value;
    }
    return 0;
}
