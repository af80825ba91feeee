// The host's side of the suites: descriptor, reference and handle objects,
// and the function tables that serve them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/host/pssuites.h"

namespace pshost {

struct Enumerated {
    DescriptorEnumTypeID type;
    DescriptorEnumID value;
};
// One key's value; the type codes are the host's ('long', 'TEXT', ...).
struct Value {
    DescriptorTypeID type;
    std::int32_t integer = 0;
    double number = 0;
    bool boolean = false;
    std::string text;  // 'TEXT' and 'alis'
    Enumerated enumerated{};
    DescriptorClassID classId = 0;  // 'type' and 'Objc' class
    std::vector<std::pair<DescriptorKeyID, Value>> object;  // 'Objc'

    // Out of line: the pair of a key and a Value asks whether a Value can be
    // made and destroyed while Value is still incomplete, and inline special
    // members would answer through that same pair (clang refuses the cycle).
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();
};

struct Descriptor {
    std::vector<std::pair<DescriptorKeyID, Value>> keys;
    const Value* Find(DescriptorKeyID key) const;
    void Put(DescriptorKeyID key, Value value);
};

struct ReferencePart {
    DescriptorClassID desiredClass;
    DescriptorKeyID property;  // 0 unless a property part
    Enumerated enumerated;     // an enumerated part
    bool isProperty;
};

struct Reference {
    std::vector<ReferencePart> parts;
};

struct Handle {
    std::vector<char> data;
    bool locked = false;
};

// Live objects handed to the plug-in, so that a test can see what leaks.
struct ObjectRegistry {
    std::set<const void*> live;
    PIActionDescriptor Add(Descriptor* d) { live.insert(d); return reinterpret_cast<PIActionDescriptor>(d); }
    PIActionReference Add(Reference* r) { live.insert(r); return reinterpret_cast<PIActionReference>(r); }
    PSHandle Add(Handle* h) { live.insert(h); return reinterpret_cast<PSHandle>(h); }
    Descriptor* Get(PIActionDescriptor d) const { return live.count(d) ? reinterpret_cast<Descriptor*>(d) : nullptr; }
    Reference* Get(PIActionReference r) const { return live.count(r) ? reinterpret_cast<Reference*>(r) : nullptr; }
    Handle* Get(PSHandle h) const { return live.count(h) ? reinterpret_cast<Handle*>(h) : nullptr; }
};

ObjectRegistry& Objects();

const PSActionDescriptorProcs& DescriptorSuite();
const PSActionReferenceProcs& ReferenceSuite();
const PSHandleSuite2& HandleSuite();

}  // namespace pshost
