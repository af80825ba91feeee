// The action descriptor, action reference and handle suites over the host's
// own objects. Every object handed out is registered, so a call with an
// unknown or freed object is refused with 'Parm' instead of crashing.
#include "tools/pshost/suites.h"

#include <algorithm>
#include <cstring>

namespace pshost {

// A Value can carry the keys of a nested object, each with its own Value, so copying one copies
// everything below it.
Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// Linear search. The pointer leads into keys, so a later Put that appends, or freeing the
// descriptor, can leave it dangling; use it before either happens.
const Value* Descriptor::Find(DescriptorKeyID key) const {
    for (const auto& [k, v] : keys) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Keeps each key unique. Putting A, B and then A again leaves the order A, B, with the new value
// and type under A.
void Descriptor::Put(DescriptorKeyID key, Value value) {
    for (auto& [k, v] : keys) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    keys.emplace_back(key, std::move(value));
}

// One registry for the process, built on first use and shared by the three suites. Get is the gate
// that turns a plug-in's raw pointer into an object, and an object leaves live before it is
// deleted.
ObjectRegistry& Objects() {
    static ObjectRegistry registry;
    return registry;
}

namespace {

constexpr SPErr kParm = kSPBadParameterError;

// The value of a key of the type a Get call asks for, or an error.
SPErr Lookup(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID type, const Value** out) {
    // On success the result points into the descriptor and is not a copy, so callers read it at
    // once. An unknown descriptor and an absent key give the same error.
    Descriptor* d = Objects().Get(descriptor);
    if (!d) return kParm;
    const Value* v = d->Find(key);
    if (!v) return kParm;
    // A global object may be read as a plain object and a global class as a plain class. No
    // numbers are converted: a "long" asked for as "doub" is refused.
    bool compatible = v->type == type || (type == PSCode("Objc") && v->type == PSCode("GlbO")) ||
                      (type == PSCode("type") && v->type == PSCode("GlbC"));
    // This code differs from kParm, so a plug-in can tell a key of another type from a key that is
    // absent.
    if (!compatible) return kSPUnimplementedError;
    *out = v;
    return kSPNoError;
}

// A Get call that copies one field of a value of the given type.
template <DescriptorTypeID Type, auto Field, class Out>
SPErr ReadField(PIActionDescriptor descriptor, DescriptorKeyID key, Out* out) {
    // Type and field are template arguments, so each instantiation is an ordinary function that
    // fits a slot of the suite table. The null check on out comes after the lookup, so a wrong
    // type is reported first.
    const Value* v = nullptr;
    if (SPErr e = Lookup(descriptor, key, Type, &v)) return e;
    if (!out) return kParm;
    *out = static_cast<Out>(v->*Field);
    return kSPNoError;
}

// GetObject and GetGlobalObject: a new descriptor with the object's keys.
SPErr ReadObject(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* type, PIActionDescriptor* value);

// The Put calls of the table end here, after building their Value, so the check of the target
// descriptor sits in one place.
SPErr Put(PIActionDescriptor descriptor, DescriptorKeyID key, Value value) {
    Descriptor* d = Objects().Get(descriptor);
    if (!d) return kParm;
    d->Put(key, std::move(value));
    return kSPNoError;
}

// The array parameter takes a literal of exactly four characters and its terminator; a code of
// another length does not compile. The caller then fills the one field that belongs to the type.
Value Typed(const char (&type)[5]) {
    Value v;
    v.type = PSCode(type);
    return v;
}

// The caller owns the result and has to give it back through Free; until then it stays registered.
PIActionDescriptor NewDescriptor(std::vector<std::pair<DescriptorKeyID, Value>> keys) {
    auto* d = new Descriptor;
    d->keys = std::move(keys);
    return Objects().Add(d);
}

// The initializers are positional: their order must match the members of PSActionDescriptorProcs.
// The lambdas capture nothing, which lets them convert to plain function pointers.
const PSActionDescriptorProcs kDescriptor = {
    /*Make*/ [](PIActionDescriptor* descriptor) -> SPErr {
        if (!descriptor) return kParm;
        *descriptor = Objects().Add(new Descriptor);
        return kSPNoError;
    },
    /*Free*/ [](PIActionDescriptor descriptor) -> SPErr {
        Descriptor* d = Objects().Get(descriptor);
        if (!d) return kParm;
        // Unregistered before the delete, so a second Free of the same pointer finds nothing and
        // is refused.
        Objects().live.erase(d);
        delete d;
        return kSPNoError;
    },
    /*HasKey*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, SPBoolean* has) -> SPErr {
        Descriptor* d = Objects().Get(descriptor);
        // An absent key is an answer here, 0 with no error, unlike in the Get calls.
        if (!d || !has) return kParm;
        *has = d->Find(key) ? 1 : 0;
        return kSPNoError;
    },
    /*GetType*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type) -> SPErr {
        Descriptor* d = Objects().Get(descriptor);
        // Reports the type as stored, without the leniency of Lookup: a "GlbO" value is reported
        // as "GlbO" although GetObject would read it.
        const Value* v = d ? d->Find(key) : nullptr;
        if (!v || !type) return kParm;
        *type = v->type;
        return kSPNoError;
    },
    /*PutInteger*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, std::int32_t value) -> SPErr {
        Value v = Typed("long");
        v.integer = value;
        return Put(descriptor, key, std::move(v));
    },
    /*PutFloat*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, double value) -> SPErr {
        Value v = Typed("doub");
        v.number = value;
        return Put(descriptor, key, std::move(v));
    },
    /*PutBoolean*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, SPBoolean value) -> SPErr {
        Value v = Typed("bool");
        // SPBoolean is a number, so any nonzero value becomes true and reads back as 1.
        v.boolean = value != 0;
        return Put(descriptor, key, std::move(v));
    },
    /*PutString*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, const char* text) -> SPErr {
        if (!text) return kParm;
        Value v = Typed("TEXT");
        v.text = text;
        return Put(descriptor, key, std::move(v));
    },
    /*PutEnumerated*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID type,
                         DescriptorEnumID value) -> SPErr {
        Value v = Typed("enum");
        v.enumerated = {type, value};
        return Put(descriptor, key, std::move(v));
    },
    /*PutClass*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID value) -> SPErr {
        Value v = Typed("type");
        v.classId = value;
        return Put(descriptor, key, std::move(v));
    },
    /*PutObject*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID type,
                     PIActionDescriptor value) -> SPErr {
        Descriptor* object = Objects().Get(value);
        if (!object) return kParm;
        Value v = Typed("Objc");
        v.classId = type;
        // Copies the keys as they are now. The plug-in still owns the object it passed and must
        // free it, and its later changes do not reach this descriptor.
        v.object = object->keys;
        return Put(descriptor, key, std::move(v));
    },
    /*PutAlias*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, PSHandle alias) -> SPErr {
        Handle* h = Objects().Get(alias);
        if (!h) return kParm;
        Value v = Typed("alis");
        // Takes the path up to the first zero, or the whole handle when there is none. "C:\a.psd"
        // in a 64-byte handle is stored as 8 characters.
        v.text.assign(h->data.data(), strnlen(h->data.data(), h->data.size()));
        return Put(descriptor, key, std::move(v));
    },
    /*GetInteger*/ ReadField<PSCode("long"), &Value::integer, std::int32_t>,
    /*GetFloat*/ ReadField<PSCode("doub"), &Value::number, double>,
    /*GetUnitFloat*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID* unit,
                        double* value) -> SPErr {
        const Value* v = nullptr;
        if (SPErr e = Lookup(descriptor, key, PSCode("UntF"), &v)) return e;
        if (!value) return kParm;
        // For a unit value classId holds the unit and number the amount. The unit pointer is
        // optional, the value pointer is not.
        if (unit) *unit = v->classId;
        *value = v->number;
        return kSPNoError;
    },
    /*GetBoolean*/ ReadField<PSCode("bool"), &Value::boolean, SPBoolean>,
    /*GetStringLength*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, std::uint32_t* length) -> SPErr {
        const Value* v = nullptr;
        if (SPErr e = Lookup(descriptor, key, PSCode("TEXT"), &v)) return e;
        if (!length) return kParm;
        *length = static_cast<std::uint32_t>(v->text.size());
        return kSPNoError;
    },
    /*GetString*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, char* text, std::uint32_t maxLength) -> SPErr {
        const Value* v = nullptr;
        if (SPErr e = Lookup(descriptor, key, PSCode("TEXT"), &v)) return e;
        if (!text || maxLength == 0) return kParm;
        // One byte is kept for the terminator. A text of 10 bytes with maxLength 5 yields 4 bytes
        // and a zero, and the cut still counts as success.
        std::size_t n = std::min<std::size_t>(v->text.size(), maxLength - 1);
        std::memcpy(text, v->text.data(), n);
        text[n] = 0;
        return kSPNoError;
    },
    /*GetEnumerated*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID* type,
                         DescriptorEnumID* value) -> SPErr {
        const Value* v = nullptr;
        if (SPErr e = Lookup(descriptor, key, PSCode("enum"), &v)) return e;
        if (!value) return kParm;
        if (type) *type = v->enumerated.type;
        *value = v->enumerated.value;
        return kSPNoError;
    },
    /*GetClass*/ ReadField<PSCode("type"), &Value::classId, DescriptorClassID>,
    /*GetGlobalObject*/ ReadObject,
    /*GetObject*/ ReadObject,
    /*GetList*/ [](PIActionDescriptor, DescriptorKeyID, PIActionList*) -> SPErr { return kSPUnimplementedError; },
    /*GetReference*/ [](PIActionDescriptor, DescriptorKeyID, PIActionReference*) -> SPErr {
        return kSPUnimplementedError;
    },
    /*GetAlias*/ [](PIActionDescriptor descriptor, DescriptorKeyID key, PSHandle* alias) -> SPErr {
        const Value* v = nullptr;
        if (SPErr e = Lookup(descriptor, key, PSCode("alis"), &v)) return e;
        if (!alias) return kParm;
        // Each call makes a fresh handle that the plug-in must dispose of. The added zero makes it
        // one byte longer than the text, and PutAlias stops at that zero when the handle comes
        // back.
        auto* h = new Handle;
        h->data.assign(v->text.begin(), v->text.end());
        h->data.push_back(0);
        *alias = Objects().Add(h);
        return kSPNoError;
    },
};

// Defined after the table because it needs nothing from it; the earlier declaration lets the table
// name it in two slots. Each call returns a separate copy to be freed, so writing to it leaves the
// parent unchanged.
SPErr ReadObject(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* type, PIActionDescriptor* value) {
    const Value* v = nullptr;
    if (SPErr e = Lookup(descriptor, key, PSCode("Objc"), &v)) return e;
    if (!value) return kParm;
    if (type) *type = v->classId;
    *value = NewDescriptor(v->object);
    return kSPNoError;
}

const PSActionReferenceProcs kReference = {
    /*Make*/ [](PIActionReference* reference) -> SPErr {
        if (!reference) return kParm;
        *reference = Objects().Add(new Reference);
        return kSPNoError;
    },
    /*Free*/ [](PIActionReference reference) -> SPErr {
        Reference* r = Objects().Get(reference);
        if (!r) return kParm;
        Objects().live.erase(r);
        delete r;
        return kSPNoError;
    },
    /*PutProperty*/ [](PIActionReference reference, DescriptorClassID desiredClass, DescriptorKeyID key) -> SPErr {
        Reference* r = Objects().Get(reference);
        if (!r) return kParm;
        // Parts keep the order in which they were put. The last field is true for a property,
        // which uses the key; PutEnumerated stores false, a zero key and the enumerated pair.
        r->parts.push_back({desiredClass, key, {}, true});
        return kSPNoError;
    },
    /*PutEnumerated*/ [](PIActionReference reference, DescriptorClassID desiredClass, DescriptorEnumTypeID type,
                         DescriptorEnumID value) -> SPErr {
        Reference* r = Objects().Get(reference);
        if (!r) return kParm;
        r->parts.push_back({desiredClass, 0, {type, value}, false});
        return kSPNoError;
    },
};

const PSHandleSuite2 kHandle = {
    /*New*/ [](std::int32_t size) -> PSHandle {
        // A negative size would turn into a huge unsigned one in the cast below. Size zero is
        // allowed and gives a valid, empty handle.
        if (size < 0) return nullptr;
        auto* h = new Handle;
        h->data.assign(static_cast<std::size_t>(size), 0);
        return Objects().Add(h);
    },
    /*Dispose*/ [](PSHandle handle) {
        Handle* h = Objects().Get(handle);
        // The call has no result, so an unknown or already disposed handle is ignored silently.
        if (!h) return;
        Objects().live.erase(h);
        delete h;
    },
    /*SetLock*/ [](PSHandle handle, SPBoolean lock, char** address, SPBoolean* oldLock) {
        Handle* h = Objects().Get(handle);
        // An address is given just for locking a known handle that has bytes. Unlocking, an empty
        // handle and an unknown one all set it to null.
        if (address) *address = h && lock && !h->data.empty() ? h->data.data() : nullptr;
        // The old state must be read before the next line overwrites it. Both out pointers are
        // optional.
        if (oldLock) *oldLock = h && h->locked ? 1 : 0;
        if (h) h->locked = lock != 0;
    },
    /*GetSize*/ [](PSHandle handle) -> std::int32_t {
        Handle* h = Objects().Get(handle);
        // Zero stands for an empty handle as well as an unknown one, so the size does not prove
        // that a handle is valid.
        return h ? static_cast<std::int32_t>(h->data.size()) : 0;
    },
};

}  // namespace

// The tables have internal linkage, so other files reach them through these accessors. The tables
// are static, so the references stay good for the life of the program.
const PSActionDescriptorProcs& DescriptorSuite() { return kDescriptor; }
const PSActionReferenceProcs& ReferenceSuite() { return kReference; }
const PSHandleSuite2& HandleSuite() { return kHandle; }

}  // namespace pshost
