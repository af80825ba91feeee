// Text files whose content is in another encoding than the caller's: a
// converter sits between the line buffer (caller side) and the file.
// FileIOUTF16 and FileIOUTF8 bring their own converter and byte-order mark.
#pragma once

#include <memory>

#include "support/files/fileiobuffer.h"

class CharSetCvt;

class FileIOUnicode : public FileIOBuffer {
public:
    explicit FileIOUnicode(LineEndMode lineEndMode);
    ~FileIOUnicode() override;

    void SetCharSetCvt(CharSetCvt* cvt) override;
    void Close(Error* e) override;
    void Flush(Error* e) override;
    void Fill(Error* e) override;

protected:
    void DropBuffered() override;
    void Attach(CharSetCvt* cvt);
    void TranslationFailed(Error* e);

    CharSetCvt* converter = nullptr;
    FixedBuffer rawBuffer;
    int rawCount = 0;
};

// UTF-16 on disk: written little-endian after FF FE; read in either order.
class FileIOUTF16 : public FileIOUnicode {
public:
    explicit FileIOUTF16(LineEndMode lineEndMode);
    ~FileIOUTF16() override;

    void SetChecked(const StrPtr& path, Error* e) override;
    void Set(const StrPtr& path) override;
    void SetCharSetCvt(CharSetCvt*) override {}
    void Open(FileOpenMode mode, Error* e) override;
    void Close(Error* e) override;

protected:
    virtual int ContentCharSet() const;
    virtual CharSetCvt* NewConverter(FileOpenMode mode) const;

    std::unique_ptr<CharSetCvt> ownConverter;
};

// UTF-8 on disk, with EF BB BF written when filesys.utf8bom asks for it, and
// checked when read.
class FileIOUTF8 : public FileIOUTF16 {
public:
    explicit FileIOUTF8(LineEndMode lineEndMode);

protected:
    int ContentCharSet() const override;
    CharSetCvt* NewConverter(FileOpenMode mode) const override;
};
