// Spec forms: a definition "\n--\n" a form; the first byte says whether
// select values are checked. A form that parses formats and parses again.
#include <string>

#include "fuzz/fuzzutil.h"
#include "support/base/error.h"
#include "support/spec/spec.h"
#include "support/spec/specdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool validate = fuzz::Take(data, size) & 1;
    auto parts = fuzz::Split(data, size, 2);
    if (parts.size() < 2)
        return 0;
    Error e;
    SpecDefinition def(parts[0].c_str(), "", &e);
    if (e.Test())
        return 0;
    SpecDataTable table;
    def.Parse(parts[1].data(), &table, &e, validate);
    if (e.Test())
        return 0;
    StrBuf form;
    def.Format(&table, &form);
    SpecDataTable again;
    std::string copy(form.Text(), form.Length());
    def.Parse(copy.data(), &again, &e, false);
    return 0;
}
