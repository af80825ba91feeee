// Steppers that move a position over one whole character of a character
// set, so that byte-oriented code never stops inside a multi-byte character.
// The text is expected to end with a NUL: a stepper that looks past the
// first byte stops on a 0 byte.
#pragma once

class CharStep {
public:
    explicit CharStep(const char* pos) : ptr(pos) {}
    virtual ~CharStep() = default;

    // Advances over one character; returns the new position.
    virtual const char* Next() { return ++ptr; }
    const char* Ptr() const { return ptr; }

    // The stepper of a character set number; one byte per character for
    // every set without a stepper of its own.
    static CharStep* Create(const char* pos, int charSet);
    // Whether Create gives the plain one-byte stepper for the set.
    static bool OneBytePerChar(int charSet);

protected:
    const char* ptr;
};

class CharStepUTF8 : public CharStep {
public:
    using CharStep::CharStep;
    const char* Next() override;
};

class CharStepShiftJis : public CharStep {
public:
    using CharStep::CharStep;
    const char* Next() override;
};

class CharStepEUCJP : public CharStep {
public:
    using CharStep::CharStep;
    const char* Next() override;
};

class CharStepCP949 : public CharStep {
public:
    using CharStep::CharStep;
    const char* Next() override;
};

// "cp936" and "cp950".
class CharStepCN : public CharStep {
public:
    using CharStep::CharStep;
    const char* Next() override;
};

// One UTF-16 unit, or a surrogate pair; bigEndian gives the byte order.
class CharStepUTF16 : public CharStep {
public:
    CharStepUTF16(const char* pos, bool bigEndian) : CharStep(pos), bigEndian(bigEndian) {}
    const char* Next() override;

private:
    bool bigEndian;
};

// One 4-byte UTF-32 unit.
class CharStepUTF32 : public CharStep {
public:
    using CharStep::CharStep;
    const char* Next() override { return ptr += 4; }
};
