// AppleSingle and AppleDouble streams: a parser that hands each entry to the
// first fork handler that wants it, and a handler that collects entries and
// gives them back as one stream.
//
// Layout (big-endian): magic 00 05 16 00 (AppleSingle) or 00 05 16 07
// (AppleDouble), version 00 02 00 00, 16 bytes of filler, a 16-bit entry
// count n, n descriptors {id, offset, length} of 32 bits each, then the
// entries' data in descriptor order. Entry id 1 is the data fork.
#pragma once

#include <cstdint>
#include <memory>

#include "support/base/strbuf.h"

class Error;
class FileSys;

class AppleFork {
public:
    virtual ~AppleFork() = default;
    virtual bool WantsFork(uint32_t id) = 0;
    virtual void BeginFork(uint32_t id, Error* e) = 0;
    virtual void WriteFork(const char* data, int length, Error* e) = 0;
    virtual void EndFork(Error* e) = 0;
};

// The data fork (entry 1) written straight to a file the caller owns.
class DataFork : public AppleFork {
public:
    explicit DataFork(FileSys* file) : file(file) {}
    bool WantsFork(uint32_t id) override { return id == 1; }
    void BeginFork(uint32_t id, Error* e) override;
    void WriteFork(const char* data, int length, Error* e) override;
    void EndFork(Error* e) override;

private:
    FileSys* file;
};

class AppleForkSplit {
public:
    static constexpr int kHeaderSize = 26;
    static constexpr int kDescriptorSize = 12;
    static constexpr int kMaxEntries = 1000;

    // Handlers are asked in the order added; they are not owned.
    void AddHandler(AppleFork* handler);
    void Write(const char* data, int length, Error* e);
    void Done(Error* e);

private:
    void Reset();
    int Gather(const char*& data, int& length);

    AppleFork* handlers[5] = {};
    int handlerCount = 0;
    StrBuf header;
    // Entry lengths are unsigned 32-bit; kept wide so none turns negative.
    int64_t need = kHeaderSize;
    int entryCount = 0;
    int entryIndex = 0;
    AppleFork* current = nullptr;
    int state = 0;
};

class AppleForkCombine : public AppleFork {
public:
    // Entry data beyond this stays in a temporary file, not in memory.
    static constexpr int kMemoryLimit = 102400;

    AppleForkCombine();
    ~AppleForkCombine() override;

    bool WantsFork(uint32_t) override { return true; }
    void BeginFork(uint32_t id, Error* e) override;
    void WriteFork(const char* data, int length, Error* e) override;
    void EndFork(Error* e) override;

    // The collected entries as one stream; 0 once it has all been delivered.
    int Read(char* buffer, int length, Error* e);
    bool HasDataFork() const { return hasDataFork; }

private:
    StrBuf header;
    StrBuf data;
    int count = 0;
    int64_t forkBytes = 0;
    int hasDataFork = 0;
    std::unique_ptr<FileSys> spill;
    int readState = 0;
};
