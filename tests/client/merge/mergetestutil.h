// Helpers of the merge and resolve tests: selector streams built by the
// test server's diff3-based stream builder, and a ClientUser that answers
// prompts from a script and records what it was shown and asked to do.
#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/merge/clientmerge.h"
#include "client/clienttestutil.h"
#include "client/connection/clientuser.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "testlib/testlib.h"

namespace mergetest {

struct Chunk {
    int bits;
    std::string data;
};

struct Stream {
    int yours = 0, theirs = 0, both = 0, conflicts = 0;  // diff3's hunks by kind
    std::vector<Chunk> chunks;
};

inline std::string SourcePath(const std::string& rel)
{
    return testlib::SourceDir() + "/" + rel;
}

struct Sides {
    std::string base, theirs, yours;
};

// The three files in dir/sub; returns them shell-quoted in diff3's order
// (yours, base, theirs).
inline std::string WriteSides(const testlib::TempDir& dir, const std::string& sub, const Sides& s)
{
    const std::string at = dir.HostPath(sub);
    std::filesystem::create_directories(at);
    testlib::WriteHostFile(at + "/base", s.base);
    testlib::WriteHostFile(at + "/theirs", s.theirs);
    testlib::WriteHostFile(at + "/yours", s.yours);
    return "'" + at + "/yours' '" + at + "/base' '" + at + "/theirs'";
}

inline Stream ReadStream(const std::string& path)
{
    std::istringstream in(testlib::ReadHostFile(path));
    Stream s;
    std::string word;
    in >> word >> s.yours >> s.theirs >> s.both >> s.conflicts;
    in.get();
    int bits = 0;
    size_t length = 0;
    while (in >> bits >> length) {
        in.get();
        std::string data(length, '\0');
        in.read(data.data(), static_cast<std::streamsize>(length));
        s.chunks.push_back({bits, data});
    }
    return s;
}

// The streams the server would send for each merge, in one run of the
// builder: whole hunks (first) and one chunk per line (second).
inline std::vector<std::pair<Stream, Stream>> BuildStreams(const testlib::TempDir& dir, const std::vector<Sides>& merges)
{
    std::string command = "python3 '" + SourcePath("tools/testserver/mergestream.py") + "'";
    for (size_t i = 0; i < merges.size(); ++i) {
        WriteSides(dir, std::to_string(i), merges[i]);
        command += " '" + dir.HostPath(std::to_string(i)) + "'";
    }
    testlib::RunTool(command);
    std::vector<std::pair<Stream, Stream>> streams;
    for (size_t i = 0; i < merges.size(); ++i)
        streams.emplace_back(ReadStream(dir.HostPath(std::to_string(i) + "/stream")),
                             ReadStream(dir.HostPath(std::to_string(i) + "/lines")));
    return streams;
}

// Answers prompts from a queue (an empty queue is the end of input) and
// records every callback as one line.
class ScriptedUser : public ClientUser {
public:
    using ClientUser::Diff;
    using ClientUser::Prompt;

    std::deque<std::string> answers;
    std::vector<std::string> log;
    ClientMerge* merge = nullptr;             // names the merge's files in the log
    std::function<void(FileSys*)> onEdit;     // what the "editor" does
    std::function<void(FileSys*)> onMerge;    // what the "merge program" does to the result
    bool realEdit = false;                    // run the base class's Edit instead

    void Prompt(const StrPtr& msg, StrBuf& response, int, int, Error* e) override
    {
        log.push_back("prompt: " + std::string(msg.Text()));
        if (answers.empty()) {
            response.Clear();
            e->Set(MsgClient::EofReadingTerminal);
            return;
        }
        response.Set(answers.front().c_str());
        answers.pop_front();
    }
    void Message(Error* err) override
    {
        StrBuf text;
        err->Fmt(text);
        log.push_back("message: " + std::string(text.Text()));
        if (realEdit)
            ClientUser::Message(err);
    }
    void HandleError(Error*) override {}
    void Help(const char* const* lines) override { log.push_back("help: " + std::string(lines[0])); }
    void Edit(FileSys* f, Error* e) override
    {
        log.push_back("edit " + Name(f));
        if (realEdit)
            ClientUser::Edit(f, e);
        else if (onEdit)
            onEdit(f);
    }
    void Diff(FileSys* f1, FileSys* f2, FileSys*, int doPage, const char* flags, Error*) override
    {
        log.push_back("diff " + Name(f1) + " " + Name(f2) + " " + std::to_string(doPage) + " " +
                      (flags ? flags : "(none)"));
    }
    void Merge(FileSys*, FileSys*, FileSys*, FileSys* result, Error*) override
    {
        log.push_back("merge");
        if (onMerge)
            onMerge(result);
    }

    std::string Name(FileSys* f) const
    {
        if (!merge)
            return "?";
        if (f == merge->GetBaseFile())
            return "base";
        if (f == merge->GetTheirFile())
            return "theirs";
        if (f == merge->GetYourFile())
            return "yours";
        if (f == merge->GetResultFile())
            return "result";
        return "?";
    }
};

// A recording user that answers prompts from a list; its end is the end
// of input.
class AnsweringUser : public clienttest::RecordingUser {
public:
    using ClientUser::Prompt;
    std::vector<std::string> answers;
    void Prompt(const StrPtr& msg, StrBuf& response, int, int, Error* e) override
    {
        log.push_back(std::string("prompt: ") + msg.Text());
        if (answers.empty()) {
            e->Set(MsgClient::EofReadingTerminal);
            return;
        }
        response.Set(answers.front().c_str());
        answers.erase(answers.begin());
    }
};

// Rewrites a file object's file with text.
inline void Rewrite(FileSys* f, const std::string& text)
{
    Error e;
    f->WriteAll(StrPtr(text.data(), static_cast<int>(text.size())), &e);
}

}  // namespace mergetest
