// ResultList: every answer of one command, in arrival order, with the error
// flag that decides whether the command failed.
#pragma once

#include "platform/win32/win32.h"
#include "support/base/strbuf.h"
#include "support/base/vararray.h"

class StrDict;
class UniStrDict;

class ResultList {
public:
    ResultList() = default;
    ~ResultList();
    ResultList(const ResultList&) = delete;
    ResultList& operator=(const ResultList&) = delete;

    // {"resultType" = "msg", "level" = the level character's code, "msg" = text}.
    void AddInfo(char level, const char* utf8);
    // A record: every variable but "func", then "resultType" = "dic".
    void AddStat(StrDict& dict);
    // {"resultType" = "dic", "msg" = text}; sets the error flag unless the
    // text is one of the harmless answers.
    void AddError(const char* utf8);

    // The joined UTF-16 text with CR LF line ends; built at the first call and
    // kept until Clear.
    const WCHAR* Text();
    void Clear();

    int Count() const { return entries.Count(); }
    UniStrDict* Entry(int index) const;
    bool Failed() const { return errorFlag; }

private:
    VarArray entries;
    WCHAR* text = nullptr;
    bool errorFlag = false;
};
