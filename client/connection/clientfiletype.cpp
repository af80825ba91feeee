/*
 * Turns the server's file type codes into FileSysType values, and detected types into type names.
 * ParseServerFileType reads up to three base-36 digits: base type, line ending, compression.
 * NameFor finds the table row of a type, and the caller's xfiles level selects one of the row's
 * two actions. ServerFileTime stands apart and checks that a time from the server fits a file
 * time.
 */
#include "client/connection/clientfiletype.h"

#include <cstring>

#include "support/base/error.h"
#include "client/connection/msgs_client.h"
#include "support/base/strbuf.h"
#include "support/files/fileprim.h"

namespace {

// A code character as a base-36 digit; anything else reads as out of range.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // One past 'z' (35), so a bad character gets the default base type and fails the range checks
    // of the other two digits.
    return 36;
}

FileSysType BaseType(int digit)
{
    switch (digit) {
    case 0: return 0x001;
    case 2: return 0x101;
    case 3: return 0x102;
    case 4: return 0x006;
    case 5: return 0x007;
    case 6: return 0x106;
    case 7: return 0x107;
    case 8: return 0x00C;
    case 9: return 0x1001;
    case 10: return 0x10C;
    case 11: return 0x1101;
    case 12: return 0x201;
    case 13: return 0x202;
    case 14: return 0x301;
    case 15: return 0x302;
    case 20: return 0x00F;
    case 22: return 0x10F;
    case 24: return 0x00E;
    case 26: return 0x10E;
    default: return 0x002;
    }
}

}  // namespace

FileSysType ParseServerFileType(const StrPtr* code, Error* e)
{
    if (!code || !code->Length())
        return FST_TEXT;
    // An overlong code sets e but still yields a type: one that starts with "binary" gives
    // FST_BINARY, any other is decoded from its first three characters. WorkspaceFiles::OpenFile
    // uses that type when it clears the error for an older server.
    if (code->Length() > 3) {
        e->Set(MsgClient::BadFiletypeCode) << *code;
        if (code->StartsWith("binary", 6))
            return FST_BINARY;
    }
    const char* c = code->Text();
    FileSysType type = BaseType(DigitValue(c[0]));
    if (code->Length() >= 2) {
        const int lineEnd = DigitValue(c[1]);
        // A digit from 1 to 4 goes into the bits from 0x1000 up, so 3 adds 0x3000. A base type
        // that already has line-ending bits keeps them, and the digit is dropped without error.
        if (lineEnd > 4)
            e->Set(MsgClient::BadLineEndFlag) << lineEnd << *code;
        else if (lineEnd && !(type & FST_L_MASK))
            type |= lineEnd * 0x1000;
    }
    if (code->Length() >= 3) {
        const int packed = DigitValue(c[2]);
        // A digit above 1 is reported yet still sets the flag.
        if (packed)
            type |= FST_C_GUNZIP;
        if (packed > 1)
            e->Set(MsgClient::BadUncompressFlag) << packed << *code;
    }
    return type;
}

bool ServerFileTime(const StrPtr& value, const StrPtr& path, int64_t& seconds, Error* e)
{
    // Written even when the check fails, so a caller must look at the return value first.
    seconds = value.Atoi64();
    if (FileTimeHolds(seconds))
        return true;
    e->Set(MsgClient::TimeOutOfRange) << path << value;
    return false;
}

using A = FileTypeTable::Action;

// The level in "ubinary" is 3, so xfiles 2 gives "binary" and 3 gives "ubinary". A row with
// kNameOrPacked needs a compressed name, or NameFor would return null for a compressed file, as it
// does for a refusal. The first row is the fallback and the nameless one stops the search, so both
// must keep their places.
const FileTypeTable::Row FileTypeTable::rows[] = {
    {0x001, 0, A::kName, A::kNameOrPacked, "text", "text", "ctext"},
    {0x101, 0, A::kUseBase, A::kNameOrPacked, "xtext", "text", "text+Cx"},
    {0x002, 0, A::kName, A::kName, "binary", "binary", nullptr},
    {0x102, 0, A::kUseBase, A::kName, "xbinary", "binary", nullptr},
    {0x202, 4, A::kUseBase, A::kName, "apple", "binary", nullptr},
    {0x302, 4, A::kUseBase, A::kName, "apple+x", "binary", nullptr},
    {0x402, 3, A::kUseBase, A::kName, "ubinary", "binary", nullptr},
    {0x006, 1, A::kRefuse, A::kName, "symlink", nullptr, nullptr},
    {0x007, 2, A::kRefuse, A::kName, "resource", nullptr, nullptr},
    {0x008, -1, A::kRefuse, A::kRefuse, "special", nullptr, nullptr},
    {0x005, -1, A::kRefuse, A::kRefuse, "directory", nullptr, nullptr},
    {0x009, -1, A::kAssumeBase, A::kAssumeBase, "missing", "text", nullptr},
    {0x00A, -1, A::kAssumeBase, A::kAssumeBase, "unreadable", "text", nullptr},
    {0x00B, -1, A::kAssumeBase, A::kAssumeBase, "empty", "text", nullptr},
    {0x00C, 5, A::kUseBase, A::kNameOrPacked, "unicode", "text", "unicode+C"},
    {0x10C, 5, A::kUseBase, A::kNameOrPacked, "xunicode", "text", "xunicode+C"},
    {0x00E, 6, A::kUseBase, A::kNameOrPacked, "utf16", "binary", "utf16+C"},
    {0x10E, 6, A::kUseBase, A::kNameOrPacked, "xutf16", "binary", "xutf16+C"},
    {0x00F, 7, A::kUseBase, A::kNameOrPacked, "utf8", "text", "utf8+C"},
    {0x10F, 7, A::kUseBase, A::kNameOrPacked, "xutf8", "text", "xutf8+C"},
    {1, 0, A::kName, A::kName, nullptr, nullptr, nullptr},
};

const FileTypeTable::Row& FileTypeTable::RowFor(FileSysType type)
{
    // The whole value must match: 0x1001 finds no row and gets the first, "text".
    for (const Row* row = rows; row->name; ++row)
        if (row->type == type)
            return *row;
    return rows[0];
}

// Returns null when the type is refused. A message in notes alone is no failure, since kAssumeBase
// and kUseBase set one and still return a name. With forceType the result can point into the
// caller's string and lasts no longer than that.
const char* FileTypeTable::NameFor(FileSys* file, FileSysType detected, int xfiles, bool compressed,
                                   const StrPtr* type2, const StrPtr* forceType, const StrPtr* type3, Error* notes)
{
    const Row& row = RowFor(detected);
    const Action action = xfiles < row.minLevel ? row.below : row.atOrAbove;
    const StrPtr& path = *file->Path();
    switch (action) {
    case A::kName: return forceType ? forceType->Text() : row.name;
    case A::kAssumeBase: {
        const char* result = forceType ? forceType->Text() : row.baseName;
        // Without type2, type3 replaces the name in the message only; the name returned stays the
        // same.
        if (type2)
            notes->Set(MsgClient::TypeAssumingModified) << path << row.name << result << *type2;
        else
            notes->Set(MsgClient::TypeAssuming) << path << row.name << (type3 ? type3->Text() : result);
        return result;
    }
    case A::kUseBase:
        notes->Set(MsgClient::TypeInstead) << path << row.baseName << row.name;
        return row.baseName;
    case A::kNameOrPacked:
        if (forceType)
            return forceType->Text();
        return compressed ? row.compressedName : row.name;
    case A::kRefuse: notes->Set(MsgClient::TypeCantAdd) << path << row.name; return nullptr;
    }
    return nullptr;
}
