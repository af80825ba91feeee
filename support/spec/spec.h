// Spec definitions: the compact encoded text that names every field of a
// form with its type and options, decoded into SpecField records, and the
// reading (Parse) and writing (Format) of the form text it describes.
#pragma once

#include "support/base/strbuf.h"
#include "support/base/vararray.h"

class Error;
class SpecData;

// Field types, in the order of their encoded names.
enum SpecType { SDT_WORD, SDT_WLIST, SDT_SELECT, SDT_LINE, SDT_LLIST, SDT_DATE, SDT_TEXT, SDT_BULK };

// Presence rules.
enum SpecOpt { SDO_OPTIONAL, SDO_DEFAULT, SDO_REQUIRED, SDO_ONCE, SDO_ALWAYS, SDO_KEY, SDO_EMPTY };

// Display formats: normal, left, right, indented, comment.
enum SpecFmt { SDF_NORMAL, SDF_LEFT, SDF_RIGHT, SDF_INDENT, SDF_COMMENT };

// Open modes.
enum SpecOpen { SOP_NONE, SOP_ISOLATE, SOP_PROPAGATE };

class SpecField {
public:
    // Decodes one field at cursor (the encoded text, cut in place) and moves
    // the cursor past its closing ";;".
    void Decode(char** cursor, Error* e);

    // For a "select" field with values: true when value equals one of them
    // ignoring ASCII case, and value becomes that value as the definition
    // writes it. True for every other field.
    bool CheckSelectValue(StrBuf* value) const;

    bool IsList() const { return type == SDT_WLIST || type == SDT_LLIST; }
    bool IsBlock() const { return type == SDT_TEXT || type == SDT_BULK; }
    bool IsWords() const { return type == SDT_WORD || type == SDT_WLIST || type == SDT_SELECT; }

    int type = SDT_WORD;
    StrBuf tag;
    StrBuf fixed;
    StrBuf preset;
    StrBuf values;  // "/"-separated allowed values of a "select" field
    int code = 0;
    uint8_t words = 1;
    uint16_t len = 0;
    int opt = SDO_OPTIONAL;
    int open = SOP_NONE;
    uint8_t maxwords = 0;
    int fmt = SDF_NORMAL;
    int seq = 0;
    int index = 0;  // position in the definition
};

class SpecDefinition {
public:
    // Copies the encoded text and decodes every field, stopping at the first
    // error; nothing is decoded when e is already set. comment is the header
    // written before every form and must outlive the definition.
    SpecDefinition(const char* encoded, const char* comment, Error* e);
    ~SpecDefinition();
    SpecDefinition(const SpecDefinition&) = delete;
    SpecDefinition& operator=(const SpecDefinition&) = delete;

    int Count() const { return fields.Count(); }
    SpecField* Get(int i) const { return static_cast<SpecField*>(fields.Get(i)); }
    // The field whose tag equals tag ignoring ASCII case, or null.
    SpecField* Find(const StrPtr& tag) const;

    // Writes the form of data into out.
    void Format(SpecData* data, StrBuf* out);
    // Reads the form text (cut in place) into data; with validate, select
    // values are checked and required fields must be present.
    void Parse(char* text, SpecData* data, Error* e, bool validate);

private:
    const char* comment;
    VarArray fields;
    StrBuf encoded;
};
