// What the three kinds of merge share: the factory, the user's files and
// editor, the questions and how their answers are recognised, and moving a
// chosen file into place.
#include "client/merge/clientmerge.h"

#include <cassert>
#include <cstring>

#include "client/connection/clientuser.h"
#include "support/base/error.h"
#include "support/files/filesys.h"

ClientMerge* ClientMerge::Create(ClientUser* user, int yourType, int resultType, int theirType, int baseType,
                                 int kind)
{
    switch (kind) {
    case 0: return new ClientMerge2(user, yourType, theirType);
    case 2: return new ClientMerge32(user, yourType, resultType, theirType, baseType);
    default: return new ClientMerge3(user, yourType, resultType, theirType, baseType);
    }
}

ClientMerge::~ClientMerge() = default;

int ClientMerge::Chmod(const char* perms, Error* e)
{
    Chmod(StrView(perms), e);
    return 0;
}

FileSys* ClientMerge::MakeFile(int type)
{
    FileSys* f = user->File(type);
    // A type the factory has no class for still gets a file: its bytes as they come.
    if (!f)
        f = user->File(FST_BINARY);
    assert(f && "ClientUser::File made no file object");
    return f;
}

void ClientMerge::CreateTemp(FileSys* f, const StrPtr& path, Error* e)
{
    f->CreateTempFile(path.Text(), e);
}

void ClientMerge::Report(Error& message)
{
    user->Message(&message);
}

void ClientMerge::EditFile(FileSys* file, Error* e)
{
    // The user's editor leaves the file to the next message, which would
    // unlink it: a temporary of ours, or the workspace file itself.
    const int deleteOnClose = file->deleteOnClose;
    user->Edit(file, e);
    if (user->GetEditFile() == *file->Path())
        user->ForgetEditFile();
    if (deleteOnClose)
        file->MarkDeleteOnClose();
}

bool ClientMerge::Confirm(const ErrorId& question)
{
    for (;;) {
        Error asked;
        asked.Set(question);
        StrBuf buf;
        asked.Fmt(buf);
        Error e;
        user->Prompt(buf, buf, 0, &e);
        if (e.Test())
            return false;
        const char c = buf.Length() ? buf[0] : 0;
        if (c == 'y' || c == 'Y')
            return true;
        if (c == 'n' || c == 'N')
            return false;
    }
}

bool ClientMerge::Ask(const ErrorId& question, const char* defaultAnswer, StrBuf& answer, Error* e)
{
    Error asked;
    asked.Set(question) << defaultAnswer;
    answer.Clear();
    asked.Fmt(answer);
    user->Prompt(answer, answer, 0, e);
    if (e->Test())
        return false;
    if (!answer.Length())
        answer.Set(defaultAnswer);
    return true;
}

std::string_view ClientMerge::AnswerCode(const StrPtr& answer, const char* const* codes2, const char* codes1)
{
    if (answer.Length() >= 2) {
        for (; *codes2; ++codes2)
            if (answer[0] == (*codes2)[0] && answer[1] == (*codes2)[1])
                return std::string_view(*codes2, 2);
    }
    if (answer.Length() == 1 && answer[0]) {
        if (const char* c = std::strchr(codes1, answer[0]))
            return std::string_view(c, 1);
    }
    return {};
}

void ClientMerge::MoveOver(std::unique_ptr<FileSys>& moved, std::unique_ptr<FileSys>& yours, Error* e)
{
    if (!moved)
        return;  // moved already
    const StrBuf from(*moved->Path());
    moved->Rename(yours.get(), e);
    if (e->Test())
        return;
    moved->Set(*yours->Path());
    // Now the workspace file: never unlinked when the merge goes, whatever
    // the file class's rename did with the mark.
    moved->UnmarkDeleteOnClose();
    yours = std::move(moved);
    // A class whose rename copies leaves the temporary behind.
    if (FileSys::Exists(from.Text())) {
        std::unique_ptr<FileSys> left(FileSys::Create(FST_BINARY));
        left->Set(from);
        Error ignored;
        left->Unlink(&ignored);
    }
}

int ClientUser::Resolve(ClientMerge* merge, Error* e)
{
    return merge->Resolve(e);
}
