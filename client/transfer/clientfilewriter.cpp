/*
 * Sets up and takes down the lanes of a file written behind its reader: one writes each block,
 * another digests it when the file has a digest.
 */
#include "client/transfer/clientfilewriter.h"

#include <utility>
#include <vector>

#include "support/files/digest.h"
#include "support/files/filesys.h"

ClientFileWriter::ClientFileWriter(FileSys* f) : file(f), digest(f->GetDigest())
{
    file->SetDigest(nullptr);
    std::vector<BlockLanes::Work> work;
    work.emplace_back([this](const StrBuf& block, Error* e) { file->Write(block.Text(), block.Length(), e); });
    if (digest)
        work.emplace_back([this](const StrBuf& block, Error*) { digest->Update(block.Text(), block.Length()); });
    lanes = std::make_unique<BlockLanes>(kMaxWaiting, std::move(work));
}

ClientFileWriter::~ClientFileWriter()
{
    // The threads must end first, as their work uses both file and digest.
    lanes.reset();
    file->SetDigest(digest);
}
