// Validity checks of byte ranges in a character set, carried from one range
// to the next.
#pragma once

class CharSetValid {
public:
    // Results of Check.
    enum { INVALID = 0, VALID = 1, PARTIAL = 3 };

    virtual ~CharSetValid() = default;
    virtual void Reset() = 0;
    // VALID (*pos = end of the range), INVALID (*pos = start of the faulty
    // character) or PARTIAL (*pos = start of the unfinished character); a
    // character begun in an earlier range reports the start of this one.
    virtual int Check(const char* start, int length, const char** pos) = 0;
};

// Accepts exactly well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
class CharSetUTF8Valid : public CharSetValid {
public:
    void Reset() override
    {
        pending = 0;
        constraint = 0;
    }
    int Check(const char* start, int length, const char** pos) override;

private:
    int pending = 0;     // continuation bytes still expected
    int constraint = 0;  // what the next byte must be, from the lead byte
};
