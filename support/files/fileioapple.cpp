/*
 * Splits an AppleSingle stream into a data file and a header file on writing, and joins them again
 * on reading. Written bytes pass through the splitter to the data fork handler and the combiner;
 * Close then drains the combiner into the header file, so a write is complete only after Close.
 * Opening for read loads the content into the combiner up front, and Read just draws from it.
 * Status, time and permission calls deal with both files.
 */
#include "support/files/fileioapple.h"

#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/files/pathsys.h"

FileIOApple::FileIOApple()
    : splitter(std::make_unique<AppleForkSplit>()),
      combiner(std::make_unique<AppleForkCombine>()),
      dataFile(std::make_unique<FileIOBinary>()),
      headerFile(std::make_unique<FileIOBinary>())
{
}

FileIOApple::~FileIOApple()
{
    LeaveInterruptList();
    CloseAndDiscard();
}

void FileIOApple::SetChecked(const StrPtr& p, Error* e)
{
    FileSys::SetChecked(p, e);
    dataFile->pathCharSet = headerFile->pathCharSet = pathCharSet;
    dataFile->Set(path);

    // a\b\name.ext keeps its header in a\b\%name.ext.
    std::unique_ptr<PathSys> dir = PathSys::CreatePtr();
    dir->SetCharSet(pathCharSet);
    dir->Set(path);
    StrBuf last;
    StrBuf header;
    // UpOne cuts the last component off into last. A bare name has no folder to split, so it is
    // just prefixed: name.ext gives %name.ext.
    if (dir->UpOne(&last)) {
        std::unique_ptr<PathSys> joined = PathSys::CreatePtr();
        joined->SetCharSet(pathCharSet);
        joined->JoinCanonical(*dir, StrView("%"));
        header.Set(*joined);
        header.Append(last);
    } else {
        header << "%" << path;
    }
    headerFile->Set(header);
}

void FileIOApple::Set(const StrPtr& p)
{
    SetChecked(p, nullptr);
}

void FileIOApple::Open(FileOpenMode m, Error* e)
{
    mode = m;
    // Writing only attaches the handlers here; the header file is not opened until Close.
    if (m == FOM_WRITE) {
        // A temporary's two files are new names too.
        dataFile->type |= type & FST_M_EXCL;
        headerFile->type |= type & FST_M_EXCL;
        dataFork = std::make_unique<DataFork>(dataFile.get());
        splitter->AddHandler(dataFork.get());
        splitter->AddHandler(combiner.get());
        return;
    }
    if (m != FOM_READ)
        return;

    splitter->AddHandler(combiner.get());
    headerFile->Open(FOM_READ, e);
    if (e->Test()) {
        e->Set(MsgSupport::AppleReadHeader);
        return;
    }
    FixedBuffer buf;
    buf.SetSize(BufferSize());
    int n;
    while (!e->Test() && (n = headerFile->Read(buf.Data(), buf.Size(), e)) > 0)
        splitter->Write(buf.Data(), n, e);
    splitter->Done(e);
    headerFile->Close(e);
    // A header file that already carries a data fork makes the data file needless, so it is left
    // unopened.
    if (e->Test() || combiner->HasDataFork())
        return;

    dataFile->Open(FOM_READ, e);
    if (e->Test()) {
        e->Set(MsgSupport::AppleReadData);
        return;
    }
    // The data file holds bare fork bytes with no entry table, so they skip the splitter and go in
    // as entry 1, the AppleSingle id of the data fork.
    combiner->BeginFork(1, e);
    while (!e->Test() && (n = dataFile->Read(buf.Data(), buf.Size(), e)) > 0)
        combiner->WriteFork(buf.Data(), n, e);
    combiner->EndFork(e);
    dataFile->Close(e);
}

void FileIOApple::Write(const char* buf, int len, Error* e)
{
    splitter->Write(buf, len, e);
}

int FileIOApple::Read(char* buf, int len, Error* e)
{
    return combiner->Read(buf, len, e);
}

void FileIOApple::Close(Error* e)
{
    if (mode != FOM_WRITE)
        return;
    // Resetting the mode first makes a second Close do nothing, even after a failure below.
    mode = FOM_READ;

    headerFile->Open(FOM_WRITE, e);
    if (e->Test()) {
        e->Set(MsgSupport::AppleWriteHeader);
        return;
    }
    FixedBuffer buf;
    buf.SetSize(BufferSize());
    int n;
    while (!e->Test() && (n = combiner->Read(buf.Data(), buf.Size(), e)) > 0)
        headerFile->Write(buf.Data(), n, e);
    splitter->Done(e);
    headerFile->Close(e);
}

FileStatBits FileIOApple::Stat()
{
    // The flags are merged, so one is set when either file has it.
    return headerFile->Stat() | dataFile->Stat();
}

int64_t FileIOApple::StatModeTime()
{
    int64_t a = headerFile->StatModeTime(), b = dataFile->StatModeTime();
    // The later time stands for the pair: 100 and 250 give 250.
    return a > b ? a : b;
}

int64_t FileIOApple::StatAccessTime()
{
    int64_t a = headerFile->StatAccessTime(), b = dataFile->StatAccessTime();
    return a > b ? a : b;
}

PreciseTime FileIOApple::StatModeTimePrecise()
{
    PreciseTime a = headerFile->StatModeTimePrecise(), b = dataFile->StatModeTimePrecise();
    return a.IsAfter(b) ? a : b;
}

void FileIOApple::Truncate(Error* e)
{
    headerFile->Truncate(e);
    dataFile->Truncate(e);
}

void FileIOApple::Unlink(Error* e)
{
    // The call for the data file is made even when this one has set an error.
    headerFile->Unlink(e);
    dataFile->Unlink(e);
}

void FileIOApple::Chmod(FilePermKind kind, Error* e)
{
    headerFile->Chmod(kind, e);
    dataFile->Chmod(kind, e);
}

void FileIOApple::SetModTime(int64_t seconds, Error* e)
{
    headerFile->SetModTime(seconds, e);
    dataFile->SetModTime(seconds, e);
}

void FileIOApple::ChmodTimePrecise(const PreciseTime& t, Error* e)
{
    headerFile->ChmodTimePrecise(t, e);
    dataFile->ChmodTimePrecise(t, e);
}

bool FileIOApple::PermsMatch(FilePermKind kind)
{
    return headerFile->PermsMatch(kind) && dataFile->PermsMatch(kind);
}

void FileIOApple::Rename(FileSys* target, Error* e)
{
    // Declared outside the branch because the pointer to it is used until both renames are done. A
    // target that is not a FileIOApple gets one built on its path, which derives the matching
    // header name.
    std::unique_ptr<FileIOApple> temp;
    FileIOApple* to = (target->type & FST_M_APPLE) ? dynamic_cast<FileIOApple*>(target) : nullptr;
    if (!to) {
        temp = std::make_unique<FileIOApple>();
        temp->pathCharSet = target->pathCharSet;
        temp->SetChecked(target->path, nullptr);
        to = temp.get();
    }
    headerFile->Rename(to->headerFile.get(), e);
    dataFile->Rename(to->dataFile.get(), e);
    UnmarkDeleteOnClose();
}
