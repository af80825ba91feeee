// Converters between UTF-8 and the other Unicode forms: UTF-16 and UTF-32 in
// either byte order, with or without a byte-order mark, and the UTF-8
// pass-through with mark handling and optional validation.
#pragma once

#include <memory>

#include "support/charset/charsetcvt.h"
#include "support/charset/charsetvalid.h"

// Shared by the UTF-16 and UTF-32 converters of both directions.
class CharSetCvtUTF16 : public CharSetCvtFromUTF8 {
public:
    // byteOrder 1 little-endian, 0 big-endian, -1 unspecified (little-endian);
    // mark 1 writes a byte-order mark at the stream start.
    CharSetCvtUTF16(int byteOrder, int mark)
        : configuredOrder(byteOrder == 0 ? 0 : 1), currentOrder(configuredOrder), mark(mark)
    {
    }
    void RestartBOM() override;

protected:
    void SaveState(State& s) const override;
    void RestoreState(const State& s) override;
    // The mark is due before the first character of the stream.
    bool MarkDue() const { return streamStart && mark && !markWritten; }

    int configuredOrder;
    int currentOrder;
    int mark;
};

// UTF-8 to UTF-16.
class CharSetCvtUTF816 : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;

protected:
    bool WriteSubstitute(char*& ts, char* te) override;

private:
    template <bool BigEndian>
    void Encode(const char*& ss, const char* se, char*& ts, char* te);
};

// UTF-16 to UTF-8.
class CharSetCvtUTF168 : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    CharStep* NewCharStep(const char* pos) const override;

private:
    template <bool BigEndian>
    void Decode(const char*& ss, const char* se, char*& ts, char* te);
};

// UTF-8 to UTF-32.
class CharSetCvtUTF832 : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;

protected:
    bool WriteSubstitute(char*& ts, char* te) override;
};

// UTF-32 to UTF-8.
class CharSetCvtUTF328 : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    CharStep* NewCharStep(const char* pos) const override;
};

// UTF-8 to UTF-8: drops a leading mark after RestartBOM, writes one when
// writing with MARK, and validates when reading with VALIDATE.
class CharSetCvtUTF8UTF8 : public CharSetCvtFromUTF8 {
public:
    enum { MARK = 1, VALIDATE = 2 };

    // direction 1: UTF-8 is the source of a file being written; -1: text is
    // read into UTF-8.
    CharSetCvtUTF8UTF8(int direction, int flags);
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;

protected:
    void RestoreState(const State& s) override;

private:
    int direction;
    int flags;
    std::unique_ptr<CharSetUTF8Valid> validator;
};
