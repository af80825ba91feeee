/*
 * Keeps names and values back to back in one buffer and records where each lies by offset, not
 * pointer, so the entries stay right when the buffer grows or is copied. Setting only appends: the
 * text of a replaced or removed variable stays in the buffer until DoClear.
 */
#include "support/base/bufferdict.h"

#include <cstring>

BufferDict::BufferDict(const BufferDict& other) : StrDict(), count(other.count), buffer(other.buffer)
{
    std::memcpy(entries, other.entries, sizeof(entries));
}

BufferDict& BufferDict::operator=(const BufferDict& other)
{
    if (this != &other) {
        count = other.count;
        std::memcpy(entries, other.entries, sizeof(entries));
        buffer = other.buffer;
        // The last looked-up value may point into the buffer text just replaced.
        current = StrPtr();
    }
    return *this;
}

StrPtr* BufferDict::DoGetVar(const StrPtr& name)
{
    for (int i = 0; i < count; ++i) {
        if (NameAt(i) == name) {
            current = ValueAt(i);
            return &current;
        }
    }
    return nullptr;
}

void BufferDict::DoSetVar(const StrPtr& name, const StrPtr& value)
{
    // With 20 held, count stays 20 and entry 19 is overwritten.
    int i = count < MaxVars ? count++ : MaxVars - 1;
    entries[i].nameOffset = buffer.Length();
    entries[i].nameLength = name.Length();
    buffer.Append(name);
    buffer.Append("", 1);
    entries[i].valueOffset = buffer.Length();
    entries[i].valueLength = value.Length();
    buffer.Append(value);
    buffer.Append("", 1);
}

void BufferDict::DoRemoveVar(const StrPtr& name)
{
    if (count > 0 && NameAt(count - 1) == name)
        --count;
}

int BufferDict::DoGetVarAt(int index, StrPtr& name, StrPtr& value)
{
    if (index < 0 || index >= count)
        return 0;
    name = NameAt(index);
    value = ValueAt(index);
    return 1;
}

void BufferDict::DoClear()
{
    count = 0;
    buffer.Clear();
}
