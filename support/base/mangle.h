// The block cipher used to answer password challenges and to mask the
// passwords and tickets the server sends back.
#pragma once

#include "support/base/strbuf.h"

class Error;

class Mangler {
public:
    Mangler();

    // Enciphers one block (at most 16 raw bytes, or 32 hex digits when
    // hexInput) under key; out gets 32 upper-case hex digits.
    void MangleBlock(const StrPtr& in, const StrPtr& key, StrBuf& out, int hexInput, Error* e);
    // Enciphers in as consecutive 16-byte pieces; out gets 32 digits per piece.
    void MangleString(const StrPtr& in, const StrPtr& key, StrBuf& out, Error* e);
    // a = a xor b, both 32 hex digits.
    void XorHex(StrBuf& a, const StrPtr& b, Error* e);

private:
    void Encipher(const unsigned char key[16], unsigned char block[16]) const;

    int o[8];
    int p[8];
    int s0[16];
    int s1[16];
};
