/*
 * Converts text between the caller's encoding and the one stored on disk. On reading, Fill pulls
 * raw bytes into rawBuffer and converts them into the line buffer; on writing, Flush converts the
 * line buffer into rawBuffer and hands the result to WriteRaw. Input that a step leaves unused
 * moves to the front of its buffer and is joined by what follows. With no converter attached, both
 * use the plain buffered path.
 */
#include "support/files/fileiounicode.h"

#include <cstring>

#include "support/charset/charsetcvtutf.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/base/tunables.h"

FileIOUnicode::FileIOUnicode(LineEndMode lineEndMode) : FileIOBuffer(lineEndMode)
{
    rawBuffer.SetSize(BufferSize());
}

FileIOUnicode::~FileIOUnicode()
{
    CloseUnbuffered();
}

void FileIOUnicode::DropBuffered()
{
    FileIOBuffer::DropBuffered();
    rawCount = 0;
    converter = nullptr;
}

// The converter is borrowed, and null detaches it. Line count and mark handling start afresh, so
// an error names a line of this file.
void FileIOUnicode::Attach(CharSetCvt* cvt)
{
    converter = cvt;
    if (cvt) {
        cvt->SetLineCount(1);
        cvt->SetCharCount(0);
        cvt->RestartBOM();
    }
}

void FileIOUnicode::SetCharSetCvt(CharSetCvt* cvt)
{
    Attach(cvt);
}

void FileIOUnicode::TranslationFailed(Error* e)
{
    e->Set(MsgSupport::TranslationFailed) << converter->LineCount() << path;
}

void FileIOUnicode::Fill(Error* e)
{
    MakeBuffer();
    if (!converter) {
        FileIOBuffer::Fill(e);
        return;
    }
    available = 0;
    // Bytes carried over from the last step stay in front, so the read gets the rest: with 3 of
    // 4096 bytes kept, it asks for 4093.
    int want = rawBuffer.Size() - rawCount;
    int n = FileIOCompress::Read(rawBuffer.Data() + rawCount, want, e);
    if (n < 0 || e->Test())
        return;
    rawCount += n;
    if (!rawCount)
        return;

    converter->ClearError();
    const char* ss = rawBuffer.Data();
    const char* se = ss + rawCount;
    char* ts = buffer.Data();
    char* te = ts + buffer.Size();
    converter->ConvertStep(ss, se, ts, te);
    available = static_cast<int>(ts - buffer.Data());
    switch (converter->LastError()) {
    case CharSetCvt::NOMAPPING:
        TranslationFailed(e);
        return;
    case CharSetCvt::PARTIAL:
        // A character cut off by the end of the file, not by a full buffer.
        if (n < want && te - ts >= 4) {
            TranslationFailed(e);
            return;
        }
        break;
    default:
        if (!available) {
            e->Set(MsgSupport::PartialChar);
            return;
        }
        break;
    }
    // ConvertStep has moved ss past the bytes it used; what remains is the start of the next
    // step's input.
    rawCount = static_cast<int>(se - ss);
    std::memmove(rawBuffer.Data(), ss, rawCount);
}

void FileIOUnicode::Flush(Error* e)
{
    if (!converter) {
        FileIOBuffer::Flush(e);
        return;
    }
    converter->ClearError();
    const char* ss = buffer.Data();
    const char* se = ss + pending;
    char* ts = rawBuffer.Data();
    converter->ConvertStep(ss, se, ts, ts + rawBuffer.Size());
    if (converter->LastError() == CharSetCvt::NOMAPPING) {
        TranslationFailed(e);
        // The text that failed is dropped, so a later flush does not meet it again.
        pending = 0;
        return;
    }
    int produced = static_cast<int>(ts - rawBuffer.Data());
    if (!produced) {
        e->Set(MsgSupport::PartialChar);
        pending = 0;
        return;
    }
    WriteRaw(rawBuffer.Data(), produced, e);
    // A partial character waits for the next write or the close.
    pending = static_cast<int>(se - ss);
    std::memmove(buffer.Data(), ss, pending);
}

void FileIOUnicode::Close(Error* e)
{
    FileIOBuffer::Close(e);
    rawCount = 0;
    converter = nullptr;
}

FileIOUTF16::FileIOUTF16(LineEndMode lineEndMode) : FileIOUnicode(lineEndMode)
{
    contentCharSet = CharSetApi::UTF16;
}

FileIOUTF16::~FileIOUTF16()
{
    CloseUnbuffered();
}

int FileIOUTF16::ContentCharSet() const
{
    return CharSetApi::UTF16;
}

CharSetCvt* FileIOUTF16::NewConverter(FileOpenMode m) const
{
    // Little-endian; the writer starts with FF FE, the reader follows a mark.
    if (m == FOM_READ)
        return new CharSetCvtUTF168(-1, 0);
    return new CharSetCvtUTF816(-1, 1);
}

void FileIOUTF16::SetChecked(const StrPtr& p, Error* e)
{
    // The charset is stored after the base call, so this class's encoding stands whatever the base
    // call sets.
    FileSys::SetChecked(p, e);
    contentCharSet = ContentCharSet();
}

void FileIOUTF16::Set(const StrPtr& p)
{
    FileSys::Set(p);
    contentCharSet = ContentCharSet();
}

void FileIOUTF16::Open(FileOpenMode m, Error* e)
{
    ownConverter.reset(NewConverter(m));
    FileIOBuffer::Open(m, e);
    rawCount = 0;
    Attach(ownConverter.get());
}

void FileIOUTF16::Close(Error* e)
{
    // The base close clears the borrowed pointer before the converter it points to is destroyed.
    FileIOUnicode::Close(e);
    ownConverter.reset();
}

FileIOUTF8::FileIOUTF8(LineEndMode lineEndMode) : FileIOUTF16(lineEndMode)
{
    // A virtual call in a constructor stops at the class being built, so the base constructor
    // could not pick the UTF-8 value.
    contentCharSet = ContentCharSet();
}

int FileIOUTF8::ContentCharSet() const
{
    return Tunables::Get(TUN_FILESYS_UTF8BOM) ? CharSetApi::UTF8_BOM : CharSetApi::UTF8;
}

CharSetCvt* FileIOUTF8::NewConverter(FileOpenMode m) const
{
    // Both directions skip a mark at the start of their input, so a mark is
    // never doubled and never reaches a reader.
    if (m == FOM_READ)
        return new CharSetCvtUTF8UTF8(-1, CharSetCvtUTF8UTF8::VALIDATE);
    // The mark follows the stored contentCharSet, so a change of the tunable counts from the next
    // time the path is set.
    return new CharSetCvtUTF8UTF8(1, contentCharSet == CharSetApi::UTF8_BOM ? CharSetCvtUTF8UTF8::MARK : 0);
}
