// The data side of spec forms: SpecData hands field values to the writer
// and takes them from the reader; SpecDataTable keeps them in a dictionary.
#pragma once

#include <cstdint>

#include "support/base/strbuf.h"
#include "support/base/strdict.h"

class Error;
class SpecField;

class SpecData {
public:
    static constexpr int MaxWords = 10;

    SpecData() = default;
    SpecData(const SpecData&) = delete;
    SpecData& operator=(const SpecData&) = delete;
    virtual ~SpecData();

    // The value of a field (entry index of a list), or null; *comment is
    // set to its comment or null. The base joins the words of GetWords.
    virtual StrPtr* GetLine(SpecField* field, int index, const char** comment);
    // Stores a value; the base splits word types into words for SetWords.
    virtual void SetLine(SpecField* field, int index, const StrPtr* value, Error* e);
    // Stores a comment: flag 0 follows a value on its line, 1 is a line of
    // its own.
    virtual void SetComment(SpecField* field, int index, const StrPtr* comment, int flag, Error* e);
    // Word access; a subclass overrides these or the line operations.
    virtual int Get(SpecField* field, int index, char** words, const char** comment);
    virtual int GetWords(SpecField* field, int index, char** words, const char** comment);
    virtual void Set(SpecField* field, int index, char** words, Error* e);
    virtual void SetWords(SpecField* field, int index, char** words, Error* e);
    virtual void StoreComment(SpecField* field, int index, char** words, int flag, Error* e);
    virtual void StoreCommentPtr(SpecField* field, int index, char** words, int flag, Error* e);
    // Extra tags: recorded as extraTag<count> and extraTagType<count>, then
    // the value is stored under the tag with the dictionary's setter for it.
    virtual void SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, int64_t value);
    virtual void SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, int value);
    virtual void SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, StrDictLong value);
    virtual void SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, uint8_t value);
    virtual void SetExtraTag(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type, const StrPtr& value);
    virtual int Level() { return 99999; }

    static void PutExtraTags(StrDict* dict, const StrPtr& tag, int count, const StrPtr& type);

protected:
    StrBuf line;
    char* words[MaxWords + 1] = {};
};

// Fields as variables of a dictionary: a field's value under its tag (list
// entries numbered tag<index>), its comment under tag "Comment".
class SpecDataTable : public SpecData {
public:
    // Over dict, or over a tree dictionary of its own when dict is null.
    explicit SpecDataTable(StrDict* dict = nullptr);
    ~SpecDataTable() override;

    StrPtr* GetLine(SpecField* field, int index, const char** comment) override;
    void SetLine(SpecField* field, int index, const StrPtr* value, Error* e) override;
    void SetComment(SpecField* field, int index, const StrPtr* comment, int flag, Error* e) override;

    StrDict* Dict() { return dictionary; }

private:
    int ownsDictionary;
    StrDict* dictionary;
    StrBuf emptyValue;
};
