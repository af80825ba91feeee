#include "client/transfer/clientfilewriter.h"

#include <utility>

#include "support/files/filesys.h"

ClientFileWriter::ClientFileWriter(FileSys* f) : file(f), worker([this] { Run(); }) {}

ClientFileWriter::~ClientFileWriter()
{
    {
        std::lock_guard<std::mutex> held(lock);
        stopping = true;
        waiting.clear();
    }
    changed.notify_all();
    worker.join();
}

void ClientFileWriter::Write(const char* data, int length, Error* e)
{
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return failed || waitingBytes < kMaxWaiting; });
    if (failed) {
        TakeFailure(e);
        return;
    }
    StrBuf block;
    if (!spare.empty()) {
        block = std::move(spare.back());
        spare.pop_back();
    }
    held.unlock();
    // The copy is made outside the lock, while the thread writes.
    block.Set(data, length);
    held.lock();
    waitingBytes += length;
    waiting.push_back(std::move(block));
    held.unlock();
    changed.notify_all();
}

void ClientFileWriter::Finish(Error* e)
{
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return waiting.empty() && !writing; });
    TakeFailure(e);
}

void ClientFileWriter::TakeFailure(Error* e)
{
    if (!failure.Test())
        return;
    *e = failure;
    failure.Clear();
}

void ClientFileWriter::Run()
{
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
        changed.wait(held, [&] { return stopping || !waiting.empty(); });
        if (stopping)
            return;
        StrBuf block = std::move(waiting.front());
        waiting.pop_front();
        writing = true;
        held.unlock();

        Error e;
        file->Write(block.Text(), block.Length(), &e);

        held.lock();
        writing = false;
        waitingBytes -= block.Length();
        if (e.Test()) {
            // Nothing after a failed block may reach the file.
            failed = true;
            failure = e;
            for (const StrBuf& dropped : waiting)
                waitingBytes -= dropped.Length();
            waiting.clear();
        }
        spare.push_back(std::move(block));
        changed.notify_all();
    }
}
