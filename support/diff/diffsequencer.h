// The tokenizers of a diff sequence, one per reader kind: they cut the file
// into tokens with their hashes and confirm equal hashes byte by byte.
#pragma once

#include <cstdint>

class Error;
class DiffInput;
class Sequence;

class Sequencer {
public:
    Sequencer(Sequence* owner, DiffInput* in) : sequence(owner), input(in) {}
    virtual ~Sequencer();
    // Token i of this sequence against token j of the other.
    virtual bool CompareTokens(int i, Sequence* other, int j) = 0;
    virtual void LoadTokens(Error* e) = 0;

protected:
    Sequence* sequence;
    DiffInput* input;
};

// Lines with their LF (the last may lack it); every byte counts.
class LineReader : public Sequencer {
public:
    using Sequencer::Sequencer;
    bool CompareTokens(int i, Sequence* other, int j) override;
    void LoadTokens(Error* e) override;
};

// Bytes up to and including a white-space byte.
class WordReader : public LineReader {
public:
    using LineReader::LineReader;
    void LoadTokens(Error* e) override;
};

// Runs of one character class; CR LF is one token, any other LF its own.
class WClassReader : public LineReader {
public:
    using LineReader::LineReader;
    void LoadTokens(Error* e) override;
};

// Lines ended by CR, LF or CR LF, all of which compare alike.
class DifflReader : public Sequencer {
public:
    using Sequencer::Sequencer;
    bool CompareTokens(int i, Sequence* other, int j) override;
    void LoadTokens(Error* e) override;
};

// Lines where only the presence of white space counts, not its amount.
class DiffbReader : public DifflReader {
public:
    using DifflReader::DifflReader;
    bool CompareTokens(int i, Sequence* other, int j) override;
    void LoadTokens(Error* e) override;
};

// Lines where spaces and tabs do not count at all.
class DiffwReader : public DiffbReader {
public:
    using DiffbReader::DiffbReader;
    bool CompareTokens(int i, Sequence* other, int j) override;
    void LoadTokens(Error* e) override;
};
