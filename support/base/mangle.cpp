/*
 * Enciphers 16-byte blocks under a 16-byte key in sixteen rounds and hands the results over as hex
 * text. MangleBlock turns its input into a raw block, lets Encipher change it in place and prints
 * 32 digits. MangleString sends each 16-byte piece through MangleBlock on its own, so no piece
 * influences the next. XorHex combines two hex blocks without using the cipher or its tables.
 */
#include "support/base/mangle.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/strutil.h"

namespace {

constexpr int kO[8] = {7, 6, 2, 1, 5, 0, 3, 4};
constexpr int kP[8] = {2, 5, 4, 0, 3, 1, 7, 6};
constexpr int kS0[16] = {12, 15, 7, 10, 14, 13, 11, 0, 2, 6, 3, 1, 9, 4, 5, 8};
constexpr int kS1[16] = {7, 2, 14, 9, 3, 11, 0, 4, 12, 13, 1, 10, 6, 15, 8, 5};

// Cuts a longer key to its first 16 bytes and fills a shorter one with zero bytes.
void KeyBytes(const StrPtr& key, unsigned char out[16])
{
    std::fill(out, out + 16, 0);
    std::copy_n(key.UText(), std::min(key.Length(), 16), out);
}

}  // namespace

Mangler::Mangler()
{
    std::copy(std::begin(kO), std::end(kO), o);
    std::copy(std::begin(kP), std::end(kP), p);
    std::copy(std::begin(kS0), std::end(kS0), s0);
    std::copy(std::begin(kS1), std::end(kS1), s1);
}

void Mangler::Encipher(const unsigned char key[16], unsigned char block[16]) const
{
    // Bit b of byte n lives at [n][b], least significant bit first.
    unsigned char k[16][8];
    unsigned char m[2][8][8];
    for (int n = 0; n < 16; ++n)
        for (int b = 0; b < 8; ++b) {
            k[n][b] = (key[n] >> b) & 1;
            m[n / 8][n % 8][b] = (block[n] >> b) & 1;
        }

    int kc = 0;
    int r = 1;
    int w = 0;
    for (int round = 0; round < 16; ++round) {
        const int ks = kc;
        for (int j = 0; j < 8; ++j) {
            const unsigned char* in = m[r][j];
            const int lo = in[0] | in[1] << 1 | in[2] << 2 | in[3] << 3;
            const int hi = in[4] | in[5] << 1 | in[6] << 2 | in[7] << 3;
            // Bit j of the round's first key byte decides which nibble goes through which table.
            // For byte 0x21 (lo 1, hi 2) a clear bit gives 16 * 2 + 7 = 39, a set bit 16 * 14 + 15
            // = 239.
            const int v = k[ks][j] == 0 ? 16 * s1[lo] + s0[hi] : 16 * s1[hi] + s0[lo];
            for (int bit = 0; bit < 8; ++bit) {
                const int pk = p[bit];
                m[w][(o[bit] + j) % 8][bit] ^= k[kc][pk] ^ ((v >> pk) & 1);
            }
            // Seven steps per round make the starts run 0, 7, 14, 5 and so on.
            if (j < 7)
                kc = (kc + 1) % 16;
        }
        std::swap(r, w);
    }

    for (int n = 0; n < 16; ++n) {
        // The halves leave crossed: output bytes 0 to 7 come from m[1].
        const unsigned char* bits = m[1 - n / 8][n % 8];
        unsigned char byte = 0;
        for (int b = 0; b < 8; ++b)
            byte |= static_cast<unsigned char>(bits[b] << b);
        block[n] = byte;
    }
}

void Mangler::MangleBlock(const StrPtr& in, const StrPtr& key, StrBuf& out, int hexInput, Error* e)
{
    if (hexInput ? in.Length() != 32 : in.Length() > 16) {
        e->Set(MsgSupport::ManglerBadParams);
        return;
    }
    if (e->Test())
        return;

    unsigned char k[16];
    unsigned char block[16] = {};
    KeyBytes(key, k);
    if (hexInput)
        StrUtil::HexToBytes(in.Text(), block, 16);
    else
        std::copy_n(in.UText(), in.Length(), block);

    Encipher(k, block);
    out.Clear();
    StrUtil::BytesToHex(block, 16, out);
}

void Mangler::MangleString(const StrPtr& in, const StrPtr& key, StrBuf& out, Error* e)
{
    if (e->Test())
        return;
    // Collecting in work leaves out untouched when a piece fails. Twenty input bytes become pieces
    // of 16 and 4, so 64 digits.
    StrBuf work;
    StrBuf piece;
    for (int at = 0; at < in.Length(); at += 16) {
        const StrPtr part(in.Text() + at, std::min(16, in.Length() - at));
        MangleBlock(part, key, piece, 0, e);
        if (e->Test())
            return;
        work.Append(piece);
    }
    out = work;
}

void Mangler::XorHex(StrBuf& a, const StrPtr& b, Error* e)
{
    if (a.Length() != 32 || b.Length() != 32) {
        e->Set(MsgSupport::ManglerBadParams);
        return;
    }
    if (e->Test())
        return;

    unsigned char x[16];
    unsigned char y[16];
    StrUtil::HexToBytes(a.Text(), x, 16);
    StrUtil::HexToBytes(b.Text(), y, 16);
    for (int i = 0; i < 16; ++i)
        x[i] ^= y[i];
    a.Clear();
    StrUtil::BytesToHex(x, 16, a);
}
