/*
 * Decodes a binary property list into a Value tree by following object references from the top
 * object. The reader's constructor checks the trailer and the offset table once, and later lookups
 * rely on those checks. object() then recurses: it turns an index into an offset, reads the marker
 * byte there, and either decodes a scalar or calls itself for the references of a container. Two
 * pieces of shared state bound that recursion: flags for the containers now being read, and a
 * running total of decoded objects. Broken input leaves through fail(), which throws, so no
 * partial tree is returned.
 */
#include "TalvoCore/PropertyList/PropertyListReaders.h"

#include "TalvoCore/Text/Unicode.h"

#include <bit>
#include <cstring>

// The binary form: "bplist00", the objects, a table of their offsets and a
// 32-byte trailer naming the sizes of offsets and object references, the
// number of objects, the top object and where the offset table starts. Every
// number, string, container and length marker is one object; containers hold
// object references. All integers are big-endian.

namespace TalvoCore::PropertyList::Readers {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;
// Counts decodes, not distinct objects: one object referenced ten times adds ten. 65536 decodes
// pass, the next one is refused.
constexpr std::size_t kMaxExpandedObjects = 1u << 16;

class BinaryReader {
public:
    explicit BinaryReader(std::string_view data) : m_data(data)
    {
        // Must precede the subtraction below, which would wrap around for data shorter than a
        // trailer.
        if (data.size() < kHeaderSize + kTrailerSize)
            fail("za krótka binarna lista");
        const std::size_t trailer = data.size() - kTrailerSize;
        m_offsetSize = static_cast<unsigned char>(data[trailer + 6]);
        m_referenceSize = static_cast<unsigned char>(data[trailer + 7]);
        m_objectCount = unsignedAt(trailer + 8, 8);
        m_topObject = unsignedAt(trailer + 16, 8);
        m_tableOffset = unsignedAt(trailer + 24, 8);
        m_objectsEnd = trailer;
        // A size of 0 would divide by zero in the table check below, and more than 8 bytes would
        // not fit the 64-bit result of unsignedAt().
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            fail("błędna stopka binarnej listy");
        // Dividing the room by the entry size, rather than multiplying the count, cannot overflow
        // for a huge count. With 100 bytes between table start and trailer and 2-byte offsets, up
        // to 50 objects pass. The subtraction relies on the test just before it.
        if (m_objectCount == 0 || m_topObject >= m_objectCount || m_tableOffset < kHeaderSize
            || m_tableOffset > trailer || (trailer - m_tableOffset) / m_offsetSize < m_objectCount)
            fail("błędna tabela obiektów");
        // One flag per object. The table check above has already tied the count to the file size,
        // so this allocation cannot be larger than the data justifies.
        m_visiting.assign(static_cast<std::size_t>(m_objectCount), false);
    }

    Value document() { return object(m_topObject, 1); }

private:
    std::uint64_t unsignedAt(std::size_t at, std::size_t size) const
    {
        // Compares against the bytes left, because at + size could wrap around for a large offset.
        if (at > m_data.size() || m_data.size() - at < size)
            fail("odczyt poza końcem pliku");
        std::uint64_t value = 0;
        // Most significant byte first: the bytes 0x01 0x02 give 1 * 256 + 2 = 258.
        for (std::size_t i = 0; i < size; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_data[at + i]);
        return value;
    }

    std::size_t offsetOf(std::uint64_t index) const
    {
        if (index >= m_objectCount)
            fail("odwołanie poza tabelę obiektów");
        // The sum cannot overflow: index is below the object count, and the constructor showed
        // that the whole table ends before the trailer.
        const std::uint64_t offset =
            unsignedAt(static_cast<std::size_t>(m_tableOffset + index * m_offsetSize), m_offsetSize);
        // An accepted offset has at least one byte before the trailer, so object() reads the
        // marker without a check of its own.
        if (offset < kHeaderSize || offset >= m_objectsEnd)
            fail("przesunięcie obiektu poza plikiem");
        return static_cast<std::size_t>(offset);
    }

    // The element count of a marker: its low nibble, or an integer object after it.
    std::uint64_t count(unsigned marker, std::size_t& at) const
    {
        const unsigned low = marker & 0x0F;
        // Marker 0x53 gives 3 directly. 0x5F followed by 0x10 0x14 gives 20, and `at` moves two
        // bytes on, to the first byte of the payload.
        if (low != 0x0F)
            return low;
        if (at >= m_objectsEnd)
            fail("obiekt sięga poza plik");
        const unsigned sizeMarker = static_cast<unsigned char>(m_data[at]);
        // Accepts integer markers 0x10 to 0x13, that is lengths stored in 1, 2, 4 or 8 bytes.
        if ((sizeMarker & 0xF0) != 0x10 || (sizeMarker & 0x0F) > 3)
            fail("błędna długość obiektu");
        const std::size_t size = std::size_t(1) << (sizeMarker & 0x0F);
        const std::uint64_t value = unsignedAt(at + 1, size);
        at += 1 + size;
        return value;
    }

    // Checks that `count` items of `size` bytes fit before the trailer.
    void requireRoom(std::size_t at, std::uint64_t items, std::size_t size) const
    {
        // The division rounds down, so 7 bytes left hold 3 items of size 2. Callers run this
        // before they reserve or copy, since a length read from the file can be any 64-bit number.
        if (at > m_objectsEnd || (m_objectsEnd - at) / size < items)
            fail("obiekt sięga poza plik");
    }

    // Decodes the object with this index and, for a container, everything below it. The top object
    // has depth 1 and each container level adds one.
    Value object(std::uint64_t index, int depth)
    {
        if (depth > kMaxDepth)
            fail("zbyt głębokie zagnieżdżenie");
        std::size_t at = offsetOf(index);
        // A set flag means this container encloses the one being read, so following the reference
        // would never end. offsetOf() has to run first, as it proves that the index fits the
        // vector.
        if (m_visiting[static_cast<std::size_t>(index)])
            fail("zapętlone odwołania między obiektami");
        // Shared objects are legal, but a chain of containers that each name
        // the next many times would expand without end.
        if (++m_expanded > kMaxExpandedObjects)
            fail("zbyt wiele obiektów");
        const unsigned marker = static_cast<unsigned char>(m_data[at++]);
        Value value;
        switch (marker >> 4) {
        case 0x0:
            if (marker != 0x08 && marker != 0x09)
                fail("nieobsługiwany typ obiektu");
            value.type = Value::Type::Boolean;
            value.boolean = marker == 0x09;
            return value;
        case 0x1: {
            const unsigned power = marker & 0x0F;
            if (power > 4)
                fail("błędna liczba całkowita");
            // Powers 0 to 4 give 1, 2, 4, 8 or 16 bytes.
            const std::size_t size = std::size_t(1) << power;
            value.type = Value::Type::Integer;
            // Sixteen-byte integers carry their value in the low eight bytes.
            value.integer = static_cast<std::int64_t>(unsignedAt(at + (size > 8 ? 8 : 0), size > 8 ? 8 : size));
            return value;
        }
        case 0x2:
        case 0x3: {
            // A date has the same payload as an 8-byte real, already in seconds since 2001, so it
            // needs no conversion.
            const bool date = marker == 0x33;
            if (!date && marker != 0x22 && marker != 0x23)
                fail("błędna liczba rzeczywista");
            value.type = date ? Value::Type::Date : Value::Type::Real;
            if (marker == 0x22)
                value.real = std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(at, 4)));
            else
                value.real = std::bit_cast<double>(unsignedAt(at, 8));
            return value;
        }
        case 0x4:
        case 0x5: {
            const std::uint64_t length = count(marker, at);
            // Once this passes, length is no larger than the file, so the cast below loses
            // nothing.
            requireRoom(at, length, 1);
            value.type = (marker >> 4) == 0x4 ? Value::Type::Data : Value::Type::String;
            value.text = std::string(m_data.substr(at, static_cast<std::size_t>(length)));
            if (value.type == Value::Type::String && !Text::isValidUtf8(value.text))
                fail("napis ASCII z bajtami spoza ASCII");
            return value;
        }
        case 0x6: {
            // The length counts 16-bit units, not bytes: marker 0x62 has a payload of 4 bytes. A
            // character beyond U+FFFF takes two units.
            const std::uint64_t length = count(marker, at);
            requireRoom(at, length, 2);
            std::u16string units;
            units.reserve(static_cast<std::size_t>(length));
            for (std::uint64_t i = 0; i < length; ++i)
                units.push_back(static_cast<char16_t>(unsignedAt(at + static_cast<std::size_t>(i) * 2, 2)));
            value.type = Value::Type::String;
            value.text = Text::toUtf8(icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())));
            return value;
        }
        case 0xA:
        case 0xC:
        case 0xD: {
            const bool dictionary = (marker >> 4) == 0xD;
            const std::uint64_t items = count(marker, at);
            // A dictionary entry needs two references, one for the key and one for the value: 3
            // entries with 2-byte references take 12 bytes.
            requireRoom(at, items, m_referenceSize * (dictionary ? 2 : 1));
            value.type = dictionary ? Value::Type::Dictionary : Value::Type::Array;
            m_visiting[static_cast<std::size_t>(index)] = true;
            // All key references come first, then all value references. With 3 entries and 2-byte
            // references the values start 6 bytes after the keys.
            const std::size_t values = at + static_cast<std::size_t>(dictionary ? items * m_referenceSize : 0);
            for (std::uint64_t i = 0; i < items; ++i) {
                const std::size_t step = static_cast<std::size_t>(i) * m_referenceSize;
                if (dictionary) {
                    // Each round adds one key and one item, which keeps the two vectors parallel
                    // as Value::find() needs.
                    Value key = object(unsignedAt(at + step, m_referenceSize), depth + 1);
                    if (key.type != Value::Type::String)
                        fail("klucz słownika nie jest napisem");
                    value.keys.push_back(std::move(key.text));
                }
                value.items.push_back(object(unsignedAt(values + step, m_referenceSize), depth + 1));
            }
            // Cleared so that a sibling may refer to the same container again; only a reference
            // from inside it is an error.
            m_visiting[static_cast<std::size_t>(index)] = false;
            return value;
        }
        default:
            fail("nieobsługiwany typ obiektu");
        }
    }

    std::string_view m_data;
    unsigned m_offsetSize = 0;
    unsigned m_referenceSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_topObject = 0;
    std::uint64_t m_tableOffset = 0;
    std::size_t m_objectsEnd = 0;
    std::vector<bool> m_visiting;
    std::size_t m_expanded = 0;
};

} // namespace

Value parseBinary(std::string_view bytes) { return BinaryReader(bytes).document(); }

} // namespace TalvoCore::PropertyList::Readers
