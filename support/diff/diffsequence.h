// Diff sequences: one file read as tokens (lines, words, character-class
// runs), of which only a 32-bit hash and the start offset are kept. Token
// text is re-read from the file on demand through the sequence's DiffInput.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "support/diff/diffinput.h"

class Error;
class FileSys;
struct DiffMode;
class Sequence;
class Sequencer;

struct DiffToken {
    int32_t hash;
    int64_t offset;
};

// What the analysis compares.
class VSequence {
public:
    virtual ~VSequence();
    virtual int Length() const = 0;
    // Same hash, confirmed by the bytes.
    virtual bool Equal(int i, VSequence* other, int j) = 0;
    virtual bool HashEqual(int i, VSequence* other, int j) const = 0;
};

class Sequence : public VSequence {
public:
    Sequence(FileSys* file, const DiffMode* mode, Error* e);
    // Over tokens stored from an earlier sequence; OpenInput before
    // comparing or copying token text.
    Sequence(const DiffToken* stored, int count, int capacity, const DiffMode* mode);
    ~Sequence() override;
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    int Length() const override { return count; }
    bool Equal(int i, VSequence* other, int j) override;
    bool HashEqual(int i, VSequence* other, int j) const override;

    void OpenInput(FileSys* file, Error* e) { input.Open(file, e); }
    void CloseInput() { input.Close(); }

    // Ends the token that ends at the read position.
    void Append(int32_t hash, Error* e);

    // Writes from the read position up to the end of token to - 1 (the
    // caller seeks to token from first); true when nothing was written or
    // the last byte written is LF.
    bool CopyLines(FILE* out, int from, int to, int lineEndMode);

    void SeekToken(int i) { input.Seek(tokens[i].offset); }
    int32_t Hash(int i) const { return tokens[i].hash; }
    int64_t Offset(int i) const { return tokens[i].offset; }
    int64_t TokenLength(int i) const { return tokens[i + 1].offset - tokens[i].offset; }
    const DiffToken* Tokens() const { return tokens.get(); }
    int Capacity() const { return capacity; }
    int Growths() const { return growths; }
    DiffInput* Input() { return &input; }

private:
    void Grow(Error* e);
    static Sequencer* MakeSequencer(Sequence* owner, const DiffMode* mode);

    std::unique_ptr<DiffToken[]> tokens;
    int count = 0;
    int capacity = 0;
    int growths = 0;
    std::unique_ptr<Sequencer> tokenizer;
    DiffInput input;
};
