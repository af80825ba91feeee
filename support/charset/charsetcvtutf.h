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

// What the converters of one width share, the width (2 or 4 bytes a unit)
// a template argument: Self and Reverse are the converter and the one of
// the other direction.
template <class Self, class Reverse, int Width>
class CharSetCvtUTF8ToWide : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override { return new Self(configuredOrder, mark); }
    CharSetCvt* Reversed() const override { return new Reverse(configuredOrder, mark); }

protected:
    bool WriteSubstitute(char*& ts, char* te) override;
    // Writes the mark where one is due; false (PARTIAL) without room for it
    // and the first character.
    bool WriteMark(char*& ts, char* te);
};

template <class Self, class Reverse, int Width>
class CharSetCvtWideToUTF8 : public CharSetCvtUTF16 {
public:
    using CharSetCvtUTF16::CharSetCvtUTF16;
    CharSetCvt* Duplicate() const override { return new Self(configuredOrder, mark); }
    CharSetCvt* Reversed() const override { return new Reverse(configuredOrder, mark); }

protected:
    // At the stream start, with a whole unit and room to write: drops a
    // mark, and one in the other byte order turns the order round.
    void ReadMark(const char*& ss, const char* se, const char* ts, const char* te);
};

class CharSetCvtUTF168;
class CharSetCvtUTF328;

// UTF-8 to UTF-16.
class CharSetCvtUTF816 : public CharSetCvtUTF8ToWide<CharSetCvtUTF816, CharSetCvtUTF168, 2> {
public:
    using CharSetCvtUTF8ToWide::CharSetCvtUTF8ToWide;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;

private:
    template <bool BigEndian>
    void Encode(const char*& ss, const char* se, char*& ts, char* te);
};

// UTF-16 to UTF-8.
class CharSetCvtUTF168 : public CharSetCvtWideToUTF8<CharSetCvtUTF168, CharSetCvtUTF816, 2> {
public:
    using CharSetCvtWideToUTF8::CharSetCvtWideToUTF8;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    CharStep* NewCharStep(const char* pos) const override;

private:
    template <bool BigEndian>
    void Decode(const char*& ss, const char* se, char*& ts, char* te);
};

// UTF-8 to UTF-32.
class CharSetCvtUTF832 : public CharSetCvtUTF8ToWide<CharSetCvtUTF832, CharSetCvtUTF328, 4> {
public:
    using CharSetCvtUTF8ToWide::CharSetCvtUTF8ToWide;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
};

// UTF-32 to UTF-8.
class CharSetCvtUTF328 : public CharSetCvtWideToUTF8<CharSetCvtUTF328, CharSetCvtUTF832, 4> {
public:
    using CharSetCvtWideToUTF8::CharSetCvtWideToUTF8;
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
