// ClientFile: a workspace file being received, kept in the client's handle
// table from "client-OpenFile" (or -OpenDiff, -OpenMatch) to the matching
// close. Content for an existing file is written to a temporary beside it
// and moved over it only when the server commits, so an interrupted or
// corrupted transfer never touches the workspace file; a new file is made
// under its own name and removed again unless the server commits.
#pragma once

#include <cstdint>
#include <memory>

#include "client/transfer/clientfilewriter.h"
#include "support/files/digest.h"
#include "support/files/filesys.h"
#include "support/base/handles.h"
#include "support/base/strbuf.h"

class ChunkMap;
class ClientProgressReport;
class Error;
class FileSys;
class HandleTable;
class StrBufDict;
class StrDict;
class StrIntsTree;

// The digest kind (DigestKind, filesys.h) the server's "digestType" names.
DigestKind DigestKindOf(const StrPtr& name);

// The per-thread null-sync flag: set from filesys.client.nullsync by every
// "client-OpenFile"; while it is set the file handlers write nothing.
int& NullSyncFlag();

// True for the symbolic-link types (with or without the executable bit).
inline bool IsSymlinkType(int type)
{
    return (type & 0x1F) == 6;
}

// Types whose file layer writes the bytes as they come: plain binary,
// neither compressed nor with an Apple fork.
bool WrittenAsIs(int type);

// The same test on the low four bits only, as the reconcile checks make it.
inline bool LowBitsAreSymlink(int type)
{
    return (type & 0xF) == 6;
}

struct ClientServices;

class ClientFile : public LastChance {
public:
    explicit ClientFile(FileSys* f);
    ~ClientFile() override;

    // The ClientFile kept under name; null with e set when there is none.
    static ClientFile* Find(HandleTable& handles, const StrPtr& name, Error* e);

    bool IsFailed() const { return errorFlag != 0; }
    // Keeps the match request of "client-OpenMatch" (clientmatch.cpp); the
    // candidate paths are read from `paths` (the file-name translation) when
    // given.
    void SetupMatch(StrDict* message, Error* e, StrDict* paths = nullptr);
    // True when the handler feeds `digest` with the bytes as received: types
    // whose file layer translates what it writes.
    bool DigestFedByHandler() const;
    // Writes received content: behind the reader once StartWriteBehind ran.
    void Write(const StrPtr& data, Error* e);
    // For a large file written as it comes, hands its writes to a thread.
    void StartWriteBehind();
    // Waits for the writes handed off; the file is the caller's again.
    void SettleWrites(Error* e);

    std::unique_ptr<FileSys> file;
    std::unique_ptr<FileSys> origFile;
    int isDiff = 0;
    StrBuf path;
    StrBuf diffFlags;
    StrBuf symlinkTarget;
    StrBuf serverDigest;
    std::unique_ptr<MD5> digest;
    std::unique_ptr<StrBufDict> matchDict;
    std::unique_ptr<ClientProgressReport> progress;
    std::unique_ptr<StrIntsTree> chunkPositions;

    // What committed content replaces when there is no origFile: the
    // workspace file to be, for which `file` is a temporary beside it.
    std::unique_ptr<FileSys> newTarget;
    // `file` is the new workspace file itself, created by the open.
    bool inPlace = false;
    // What an open asks of the workspace file it writes.
    struct OpenTerms {
        FilePermKind perms = FPM_RO;
        int64_t time = 0;      // 0: the close leaves its own
        int64_t fileSize = 0;  // 0: not announced
        bool noclobber = false;
    };
    // A new file whose open waits for its close, to be done on the lane
    // (receivelane.h) or, when it cannot wait, on the client's thread; its
    // content waits here meanwhile.
    struct Deferred {
        OpenTerms terms;
        StrBuf content;
    };
    std::unique_ptr<Deferred> deferred;
    // The handler feeds the digest whatever the type: a file whose open
    // waited was digested as its content came, on the client's thread.
    bool digestFedHere = false;
    // Opens a file whose open waited, after the files before it settled,
    // and writes what waited (clientreceive.cpp).
    static void OpenWaited(ClientServices* client, ClientFile* cf, Error* e);
    // The server's map a file assembled from chunks is built from and
    // checked against (with chunkPositions, from the file's first chunk).
    std::unique_ptr<ChunkMap> assembly;
    // The digests in chunkPositions whose chunk has not arrived yet.
    int chunksAwaited = 0;
    // Last, so that its thread has ended before the file objects go.
    std::unique_ptr<ClientFileWriter> writer;
};
