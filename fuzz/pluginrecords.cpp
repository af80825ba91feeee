// Plug-in records: the answers of a command as the plug-in keeps them. The
// input's lines make a result list: "!text" an error, "#Ltext" an info
// message at level L, "name=value" a tag of the current record, an empty
// line the end of a record. Each record then serves as the document's file
// status, and every tag value is also taken as a UTF-16 text (a host path)
// into a command's arguments.
#include <string>
#include <string_view>
#include <vector>

#include "plugin/text/commandargs.h"
#include "plugin/commands/filestatus.h"
#include "plugin/dialogs/resultlist.h"
#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"
#include "support/base/strbuf.h"
#include "support/base/strbufdict.h"

namespace {

// Fills the list; the raw tag values are kept for the command's arguments.
void Fill(ResultList& list, std::string_view input, std::vector<std::string>& values)
{
    StrBufDict record;
    auto flush = [&] {
        if (record.DoGetVarCount())
            list.AddStat(record);
        record.DoClear();
    };
    while (!input.empty()) {
        size_t end = input.find('\n');
        std::string line(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.empty()) {
            flush();
        } else if (line[0] == '!') {
            list.AddError(line.c_str() + 1);
        } else if (line[0] == '#' && line.size() > 1) {
            list.AddInfo(line[1], line.c_str() + 2);
        } else {
            size_t eq = line.find('=');
            std::string name = line.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
            record.DoSetVar(StrView(name.data(), static_cast<int>(name.size())),
                            StrView(value.data(), static_cast<int>(value.size())));
            values.push_back(value);
        }
    }
    flush();
}

// The bytes as native UTF-16 units (lone surrogates and all), terminated.
std::u16string AsUtf16(const std::string& bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return units;
}

void Ask(FileStatus& status)
{
    status.DepotFile();
    status.IsAtHead();
    status.IsOpened();
    status.IsOpenedForAdd();
    status.IsExclusiveByOther();
    status.IsLockedByOther();
    status.IsLockedByUs();
    WideLength(status.OtherLocker());
    if (const WCHAR* openers = status.OtherOpenersText())
        WideLength(openers);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ResultList list;
    std::vector<std::string> values;
    Fill(list, std::string_view(reinterpret_cast<const char*>(data), size), values);
    WideLength(list.Text());

    FileStatus status;
    CommandArgs args(WIDE("fstat"));
    for (int i = 0; i < list.Count(); ++i) {
        UniStrDict* entry = list.Entry(i);
        status.Set(*entry);
        Ask(status);
    }
    for (const std::string& value : values) {
        std::u16string wide = AsUtf16(value);
        args.AddArg(reinterpret_cast<const WCHAR*>(wide.c_str()));
        args.SetField("Description", reinterpret_cast<const WCHAR*>(wide.c_str()));
    }
    args.CommandName();
    list.Clear();
    return 0;
}
