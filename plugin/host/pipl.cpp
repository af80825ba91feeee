/*
 * Builds the registration resource in memory: a header with the property count, then the
 * properties one after another. Each property holds vendor code, key code, a zero, a length and
 * padded data, with numbers stored low byte first. PiplResource builds the bytes once and returns
 * the same block on every call.
 */
#include "plugin/host/pipl.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Four-character codes are stored as little-endian 32-bit values of 'abcd'.
std::uint32_t Code(const char (&c)[5])
{
    // The first character takes the top byte: "kind" becomes 0x6B696E64, which Put32 stores as 64
    // 6E 69 6B. The uint8_t casts prevent sign extension.
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

class PiplWriter {
public:
    PiplWriter(int count)
    {
        Put16(1);
        Put32(0);
        Put32(static_cast<std::uint32_t>(count));
    }

    void Property(const char (&vendor)[5], const char (&key)[5], const std::vector<unsigned char>& data)
    {
        // Rounds up to a multiple of 4, and the length field records this padded size. The
        // 18-character name plus its length byte makes 19, so 20 is written and one zero byte
        // follows the data.
        std::size_t padded = (data.size() + 3) / 4 * 4;
        Put32(Code(vendor));
        Put32(Code(key));
        Put32(0);
        Put32(static_cast<std::uint32_t>(padded));
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.resize(bytes.size() + padded - data.size(), 0);
    }

    static std::vector<unsigned char> Number(std::uint32_t v)
    {
        return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    }
    // The length takes a single byte, so the text may have at most 255 characters.
    static std::vector<unsigned char> LengthPrefixed(const char* text)
    {
        std::size_t n = std::strlen(text);
        std::vector<unsigned char> out{static_cast<unsigned char>(n)};
        out.insert(out.end(), text, text + n);
        return out;
    }
    // The extra 1 copies the terminating zero as well.
    static std::vector<unsigned char> Terminated(const char* text)
    {
        return std::vector<unsigned char>(text, text + std::strlen(text) + 1);
    }

    std::vector<unsigned char> bytes;

private:
    void Put16(std::uint16_t v)
    {
        bytes.push_back(static_cast<unsigned char>(v));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    }
    void Put32(std::uint32_t v)
    {
        for (unsigned char b : Number(v))
            bytes.push_back(b);
    }
};

std::vector<unsigned char> Build()
{
    // The count goes into the header at once and is not adjusted later, so it must equal the
    // number of Property calls below.
    PiplWriter pipl(7);
    pipl.Property("8BIM", "kind", PiplWriter::Number(Code("8LIZ")));
    pipl.Property("8BIM", "name", PiplWriter::LengthPrefixed("Tarnlink Photoshop"));
    pipl.Property("8BIM", "catg", PiplWriter::LengthPrefixed("Tarnwick Software Inc."));
    pipl.Property("8BIM", "vers", PiplWriter::Number(0x10000));
    pipl.Property("8BIM", "8664", PiplWriter::Terminated("PluginMain"));
    pipl.Property("8BIM", "prst", PiplWriter::Number(1));
    pipl.Property("ADBE", "AcpM", PiplWriter::Number(1));
    return pipl.bytes;
}

}  // namespace

const unsigned char* PiplResource(std::size_t* size)
{
    // Built at the first call and kept until the program ends, so the returned pointer stays valid
    // and must not be freed.
    static const std::vector<unsigned char> resource = Build();
    *size = resource.size();
    return resource.data();
}
