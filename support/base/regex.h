// Regular expressions: the matcher interface RegexBase; Regex, a pattern
// compiled into a compact node program and matched by backtracking;
// RegexFixed, a plain substring; and RegexMatcher, which picks one by flags.
#pragma once

#include <cstdint>

#include "support/base/strbuf.h"

class Error;

// The compiled form: whole-match and group pointers, quick-reject hints and
// the node program (a check byte, then 3-byte nodes with their operands).
class RegexProgram {
public:
    static constexpr int Groups = 10;
    static constexpr unsigned char Magic = 156;

    RegexProgram() = default;
    ~RegexProgram() { delete[] code; }
    RegexProgram(const RegexProgram&) = delete;
    RegexProgram& operator=(const RegexProgram&) = delete;

    // Compiles pattern (already case-folded by the caller when asked);
    // false with the error set on failure.
    bool Compile(const char* pattern, Error* e);
    // True when the program matches somewhere in text; the match is
    // startp[0] to endp[0].
    bool Execute(const char* text, Error* e);

    const unsigned char* Code() const { return code; }
    int CodeSize() const { return size; }

    const char* startp[Groups] = {};
    const char* endp[Groups] = {};
    char regstart = 0;        // every match starts with this byte, 0 when none
    bool anchored = false;    // matches only at the start of the text
    const char* must = nullptr;  // a literal every match contains
    int mustLength = 0;

private:
    unsigned char* code = nullptr;
    int size = 0;
};

class RegexBase {
public:
    enum { Literal = 0x1, Invert = 0x10, IgnoreCase = 0x20 };

    explicit RegexBase(int flags) : flags(flags) {}
    RegexBase(const RegexBase&) = delete;
    RegexBase& operator=(const RegexBase&) = delete;

    virtual ~RegexBase() = default;
    virtual void Compile(const char* pattern, Error* e) = 0;
    virtual bool Match(const char* text, Error* e) = 0;
    // Offset of the first byte of the last match, and just after it.
    virtual int64_t MatchBegin() = 0;
    virtual int64_t MatchEnd() = 0;

protected:
    StrBuf pattern;
    int flags;
};

class Regex : public RegexBase {
public:
    explicit Regex(int flags) : RegexBase(flags), program(new RegexProgram) {}
    ~Regex() override { delete program; }

    void Compile(const char* pattern, Error* e) override;
    bool Match(const char* text, Error* e) override;
    int64_t MatchBegin() override;
    int64_t MatchEnd() override;

    const RegexProgram* Program() const { return program; }

private:
    RegexProgram* program;
    bool compiled = false;
    const char* matchText = nullptr;  // the text the offsets refer to
    StrBuf folded;                    // upper-case copy of the text
};

class RegexFixed : public RegexBase {
public:
    explicit RegexFixed(int flags) : RegexBase(flags) {}

    void Compile(const char* pattern, Error* e) override;
    bool Match(const char* text, Error* e) override;
    int64_t MatchBegin() override { return begin; }
    int64_t MatchEnd() override { return end; }

private:
    int64_t begin = 0;
    int64_t end = 0;
};

class RegexMatcher {
public:
    explicit RegexMatcher(int flags) : flags(flags) {}
    ~RegexMatcher() { delete re; }
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    void Compile(const char* pattern, Error* e);
    // False, with the error set, when nothing was compiled.
    bool Match(const char* text, Error* e);
    int64_t MatchBegin();
    int64_t MatchEnd();

private:
    RegexBase* re = nullptr;
    int flags;
};
