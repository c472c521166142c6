/*
 * Looks up one tag in the first directory of a TIFF block and falls back to 1 when a step on the
 * way fails. The six signature bytes are cut off first, so offsets count from the byte-order mark.
 * The byte order has to be settled before other numbers are read; a read past the end gives an
 * empty optional.
 */
#include "ExifOrientation.h"

#include <cstring>
#include <optional>

namespace picture::raster {

namespace {

// Reads 16- and 32-bit values of a TIFF block in its own byte order, refusing reads past its end.
class Tiff
{
public:
    explicit Tiff(Bytes bytes) : m_bytes(bytes) { }

    bool readOrder()
    {
        if (m_bytes.size() < 8)
            return false;
        if (m_bytes[0] == 'I' && m_bytes[1] == 'I')
            m_littleEndian = true;
        else if (m_bytes[0] == 'M' && m_bytes[1] == 'M')
            m_littleEndian = false;
        else
            return false;
        return u16(2) == 42;
    }
    std::optional<std::uint32_t> u16(std::size_t at) const
    {
        // Testing `at` against the size first keeps the unsigned subtraction from wrapping.
        if (at > m_bytes.size() || m_bytes.size() - at < 2)
            return std::nullopt;
        const std::uint32_t a = m_bytes[at];
        const std::uint32_t b = m_bytes[at + 1];
        return m_littleEndian ? a | b << 8 : a << 8 | b;
    }
    std::optional<std::uint32_t> u32(std::size_t at) const
    {
        // Big-endian bytes 00 00 00 08 give high 0 and low 8, so 8.
        const std::optional<std::uint32_t> low = u16(at + (m_littleEndian ? 0 : 2));
        const std::optional<std::uint32_t> high = u16(at + (m_littleEndian ? 2 : 0));
        if (!low || !high)
            return std::nullopt;
        return *high << 16 | *low;
    }

private:
    Bytes m_bytes;
    bool m_littleEndian = true;
};

constexpr std::uint32_t OrientationTag = 0x0112;
constexpr std::uint32_t ShortType = 3;

} // namespace

int exifOrientation(Bytes exif)
{
    constexpr char signature[] = "Exif\0"; // and the pad byte after the terminating zero
    if (exif.size() < 6 || std::memcmp(exif.data(), signature, 6) != 0)
        return 1;
    Tiff tiff(exif.subspan(6));
    if (!tiff.readOrder())
        return 1;
    const std::optional<std::uint32_t> ifd = tiff.u32(4);
    const std::optional<std::uint32_t> count = ifd ? tiff.u16(*ifd) : std::nullopt;
    if (!count)
        return 1;
    // Entries of 12 bytes: tag, type, count, then the value itself when it fits in 4 bytes.
    for (std::uint32_t i = 0; i < *count; ++i) {
        // With the directory at 8, its count fills bytes 8 and 9 and entries start at 10, 22, 34.
        const std::size_t entry = std::size_t(*ifd) + 2 + 12 * std::size_t(i);
        const std::optional<std::uint32_t> tag = tiff.u16(entry);
        if (!tag)
            return 1;
        if (*tag != OrientationTag)
            continue;
        // An empty optional is unequal to any number, so a cut-off type also ends here.
        if (tiff.u16(entry + 2) != ShortType)
            return 1;
        // A 16-bit value sits in the field's first two bytes in either byte order.
        const std::optional<std::uint32_t> value = tiff.u16(entry + 8);
        return value && *value >= 1 && *value <= 8 ? int(*value) : 1;
    }
    return 1;
}

} // namespace picture::raster
