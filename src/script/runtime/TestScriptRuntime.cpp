// A small managed runtime of its own for the player's unit tests (the player
// ships the runtime over Mono): classes, fields and methods
// that tests declare (method bodies are native callbacks), objects, strings and
// arrays in the layouts the bridge reads, handles, a collector that only clears
// weak handles, reachability scans, and the registry of native methods. It runs
// no managed code of its own.

#include "script/runtime/TestScriptRuntime.h"

#include "object/managed/ScriptExceptions.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

struct RtClass;
struct RtImage;

// A class embeds its own RtType, so that member's address serves as the identity of the type:
// GetTypeObject keys its cache by it.
struct RtType
{
    int32_t kind = kScriptTypeClass;
    // The class the type stands for (an array type: its array class).
    RtClass* klass = nullptr;
};

struct RtField
{
    std::string name;
    RtClass* parent = nullptr;
    RtType* type = nullptr;
    uint32_t flags = 0;
    // Counted from the start of the object, header included. Static fields take no room and keep
    // 0.
    uint32_t offset = 0;
    std::vector<RtClass*> attributes;
};

struct RtSignature
{
    std::vector<RtType*> parameters;
    RtType* returnType = nullptr;
    bool hasThis = true;
};

// Its address is handed out as the method handle, and the addresses of signature and code as
// handles of their own, so a record must stay where it was allocated.
struct RtMethod
{
    std::string name;
    RtClass* klass = nullptr;
    RtSignature signature;
    uint32_t kind = 0;
    TestMethodBody body = nullptr;
    void* userData = nullptr;
    std::vector<RtClass*> attributes;
    ScriptCodeRecord code = {};
    uint32_t codeSize = 0;
    std::string sourceFile;
    int32_t line = 0;
    // Atomic because InvokeMethod counts without taking the state's lock.
    std::atomic<uint32_t> invocations{0};
};

struct RtClass
{
    // First, so that the user-data offset is the same for every class.
    void* userData = nullptr;
    // An opaque value derived from the record's address, so it differs between classes and also
    // from the class pointer itself.
    uintptr_t runtimeInfo = 0;
    std::string name;
    std::string nameSpace;
    RtImage* image = nullptr;
    RtClass* parent = nullptr;
    RtClass* declaring = nullptr;
    // Classes declared inside this one. They are not listed in the image, so they are found by
    // enumeration from here and not by FindClass.
    std::vector<RtClass*> nested;
    std::vector<RtClass*> interfaces;
    uint32_t flags = 0;
    uint32_t kind = 0;
    RtType type;
    RtType* enumBase = nullptr;
    std::vector<RtField*> fields;
    std::vector<RtMethod*> methods;
    std::vector<RtClass*> attributes;
    // Header included.
    uint32_t instanceSize = kScriptObjectHeaderSize;
    // The bytes of an unboxed value (value types).
    uint32_t valueSize = 0;
    // Set for array classes, as is rank; elsewhere a rank of 0 is the test for "not an array".
    RtClass* elementClass = nullptr;
    uint32_t rank = 0;
    // Taken from the image at creation. Core classes outlive a reset, apart from their array
    // classes.
    bool core = false;
};

struct RtImage
{
    std::string name;
    std::vector<RtClass*> classes;
    bool core = false;
    // Counted up and down but never acted on: an image that is not core stays until the next
    // reset, whatever the count.
    int32_t references = 1;
};

struct RtAssembly
{
    RtImage* image = nullptr;
};

struct RtThread
{
    // The value of State::generation when the thread attached. A reset raises that counter, so
    // older records stop counting as attached.
    uint64_t generation = 0;
};

struct RtDomain
{
    std::string name;
};

struct RtLoadError
{
    std::string message;
};

struct RtAttributes
{
    std::vector<RtClass*> classes;
};

// One slot of the handle table. A handle's value is the slot's index plus 1, and a slot with used
// unset is free to be given out again.
struct RtHandle
{
    void* target = nullptr;
    bool weak = false;
    bool used = false;
};

struct RtScan
{
    RtClass* filter = nullptr;
    int32_t capacity = 0;
    ScriptScanCallback callback = nullptr;
    void* userData = nullptr;
    // Kept for the whole scan, not per starting point, so an object reached from two starts is
    // reported once.
    std::set<void*> visited;
    std::vector<ScriptObject*> batch;
};

// Thrown by RaiseException; caught where managed code called native code.
struct ManagedRaise
{
    ScriptObject* exception;
};

// Direct pointers to the core classes the runtime itself needs; the remaining core classes are
// found by name. They stay valid across a reset because those classes are kept.
struct CoreClasses
{
    RtImage* image = nullptr;
    RtClass* object = nullptr;
    RtClass* valueType = nullptr;
    RtClass* enumClass = nullptr;
    RtClass* string = nullptr;
    RtClass* array = nullptr;
    RtClass* type = nullptr;
    RtClass* delegate = nullptr;
    RtClass* exception = nullptr;
    RtClass* argumentNull = nullptr;
    RtClass* typeLoad = nullptr;
    RtClass* byteClass = nullptr;
    RtClass* intPtr = nullptr;
};

constexpr int32_t kCallLogCapacity = 4096;
// These two offsets must match the order in which State's constructor adds _method and _target to
// the delegate class, because NewDelegate and InvokeDelegate use them without looking up the
// fields.
constexpr uint32_t kDelegateMethodOffset = kScriptObjectHeaderSize;
constexpr uint32_t kDelegateTargetOffset = kScriptObjectHeaderSize + 8;

struct State
{
    // Recursive, because functions that hold it call others that take it: GetTypeObject, for one,
    // allocates an object while locked.
    std::recursive_mutex lock;
    CoreClasses core;
    std::vector<RtImage*> images;
    std::vector<RtClass*> classes;
    std::vector<RtType*> types;
    // Keyed by element class and rank, so asking twice for the same array type gives the same
    // class pointer.
    std::map<std::pair<RtClass*, uint32_t>, RtClass*> arrayClasses;
    std::map<RtType*, ScriptObject*> typeObjects;
    // Owns the memory of the managed objects. Nothing leaves this list before a reset.
    std::vector<void*> objects;
    std::vector<RtHandle> handles;
    std::vector<ScriptObject*> roots;
    std::vector<RtThread*> threads;
    std::vector<RtAssembly*> assemblies;
    // Keeps registration order and duplicates; a look-up by name takes the first match.
    std::vector<std::pair<std::string, const void*>> nativeMethods;
    std::set<std::string> leafNativeMethods;
    std::vector<std::string> arguments;
    std::string firstSearchFolder;
    std::string configFolder;
    std::string searchPath;
    std::string hostNamespace;
    int32_t startupSettings[kTestStartupSettingCount] = {};
    RtDomain* domain = nullptr;
    RtThread* mainThread = nullptr;
    uint64_t generation = 1;
    int32_t collections = 0;
    bool refuseInitialize = false;
    bool misplaceElements = false;
    ScriptOpenLibraryHook openLibrary = nullptr;
    ScriptFindSymbolHook findSymbol = nullptr;
    ScriptCloseLibraryHook closeLibrary = nullptr;
    ScriptFileNameRemapHook remapFileName = nullptr;
    ScriptAssemblyPredicate userAssembly = nullptr;
    std::atomic<uint64_t> calls[kScriptRuntimeEntryCount] = {};
    std::atomic<uint64_t> totalCalls{0};
    // Apart from the main lock, so that counting a call does not wait for work done under that
    // one.
    std::mutex callLogLock;
    std::vector<int32_t> callLog;
    std::string lastMessage;
    // Each thread's load error, pending until taken. Kept here rather than in
    // thread-local storage so that a reset frees those of ended threads too.
    std::map<std::thread::id, RtLoadError*> pendingLoadErrors;

    State();
    ~State();
    void ForgetTestState();
};

State& S()
{
    // Built on first use. The constructor must not reach S() itself, as that would re-enter this
    // initialization; for that reason the creation helpers it uses take the state as a parameter.
    static State state;
    return state;
}

// May go stale in other threads after a reset. The records are freed only with the state, so the
// generation of a stale one can still be read and compared.
thread_local RtThread* t_Thread = nullptr;

RtClass* AsClass(ScriptClass* klass)
{
    return reinterpret_cast<RtClass*>(klass);
}
ScriptClass* AsClass(RtClass* klass)
{
    return reinterpret_cast<ScriptClass*>(klass);
}
RtType* AsType(ScriptType* type)
{
    return reinterpret_cast<RtType*>(type);
}
ScriptType* AsType(RtType* type)
{
    return reinterpret_cast<ScriptType*>(type);
}
RtMethod* AsMethod(ScriptMethod* method)
{
    return reinterpret_cast<RtMethod*>(method);
}
RtField* AsField(ScriptField* field)
{
    return reinterpret_cast<RtField*>(field);
}
RtImage* AsImage(ScriptImage* image)
{
    return reinterpret_cast<RtImage*>(image);
}

// AllocateObject writes the class pointer as the first word of an object, and this reads it back.
// object must not be null.
RtClass* ClassOfObject(const void* object)
{
    RtClass* klass;
    std::memcpy(&klass, object, sizeof klass);
    return klass;
}

template <class T>
void StoreAt(void* object, uint32_t offset, const T& value)
{
    // The width written is that of T, so callers pick the type on purpose: a string's length is
    // stored as int32_t, an array's count as uintptr_t.
    std::memcpy(static_cast<char*>(object) + offset, &value, sizeof value);
}

template <class T>
T LoadAt(const void* object, uint32_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(object) + offset, sizeof value);
    return value;
}

bool IsReferenceKind(int32_t kind)
{
    // Kinds not listed are stored inline. An IntPtr is among those, so the collector does not
    // follow the method pointer in a delegate.
    return kind == kScriptTypeString || kind == kScriptTypeClass || kind == kScriptTypeObject ||
           kind == kScriptTypeSingleDimensionArray || kind == kScriptTypeArray || kind == kScriptTypeGenericInstance;
}

// The bytes a value of the class takes inline (in a field or an array element).
uint32_t InlineSize(const RtClass* klass)
{
    return klass->kind & kTestClassValueType ? klass->valueSize : kScriptReferenceSize;
}

void* AllocateObject(RtClass* klass, size_t size)
{
    State& s = S();
    // Sizes round up to the pointer's alignment, as the real runtime's
    // objects do: a native record read over an object's fields may cover
    // the padding after the last field.
    if (size < kScriptObjectHeaderSize)
        size = kScriptObjectHeaderSize;
    // With 8-byte alignment a request for 29 bytes becomes 32, and one for 32 stays 32.
    size = (size + alignof(uintptr_t) - 1) & ~(alignof(uintptr_t) - 1);
    // Zeroed memory is required: no constructor runs here, and the reachability walk reads
    // reference fields that may not have been written yet.
    void* object = std::calloc(1, size);
    StoreAt(object, 0, klass);
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.objects.push_back(object);
    return object;
}

RtImage* NewImage(State& s, const char* name, bool core)
{
    RtImage* image = new RtImage;
    image->name = name ? name : "";
    image->core = core;
    s.images.push_back(image);
    return image;
}

RtClass* NewClass(State& s, RtImage* image, const char* nameSpace, const char* name, RtClass* parent, uint32_t kind,
                  int32_t typeKind)
{
    RtClass* klass = new RtClass;
    klass->name = name ? name : "";
    klass->nameSpace = nameSpace ? nameSpace : "";
    klass->image = image;
    klass->parent = parent;
    klass->kind = kind;
    klass->type.kind = typeKind;
    klass->type.klass = klass;
    klass->core = image && image->core;
    // The parent's size is copied now, so add the parent's fields before creating a class derived
    // from it. Fields added to the parent later would overlap the child's.
    if (parent)
        klass->instanceSize = parent->instanceSize;
    klass->runtimeInfo = uintptr_t(klass) ^ 0x5a5a;
    if (image)
        image->classes.push_back(klass);
    s.classes.push_back(klass);
    return klass;
}

// The value is described by its size alone, with no field entry. instanceSize is that of the boxed
// form, header plus value.
RtClass* NewPrimitive(State& s, const char* name, int32_t typeKind, uint32_t size)
{
    const CoreClasses& core = s.core;
    RtClass* klass = NewClass(s, core.image, kCoreScriptNamespace, name, core.valueType, kTestClassValueType, typeKind);
    klass->valueSize = size;
    klass->instanceSize = kScriptObjectHeaderSize + size;
    return klass;
}

RtField* NewField(RtClass* klass, const char* name, RtType* type, uint32_t flags)
{
    RtField* field = new RtField;
    field->name = name ? name : "";
    field->parent = klass;
    field->type = type;
    field->flags = flags;
    if (!(flags & kScriptFieldStatic))
    {
        // A type that is missing or has no class is laid out like a reference.
        const uint32_t size = type && type->klass ? (IsReferenceKind(type->kind) ? kScriptReferenceSize
                                                                                : InlineSize(type->klass))
                                                  : kScriptReferenceSize;
        const uint32_t align = size >= 8 ? 8 : (size == 0 ? 1 : size);
        // With instanceSize at 17 and a 4-byte field, (17 + 3) / 4 * 4 gives offset 20, and the
        // size then grows to 24. Division is used instead of a mask because a 3-byte or 6-byte
        // struct gives an alignment that is no power of two.
        klass->instanceSize = (klass->instanceSize + align - 1) / align * align;
        field->offset = klass->instanceSize;
        klass->instanceSize += size;
        if (klass->kind & kTestClassValueType)
            klass->valueSize = klass->instanceSize - kScriptObjectHeaderSize;
    }
    klass->fields.push_back(field);
    return field;
}

RtField* FindFieldIn(RtClass* klass, const char* name)
{
    // Searches base classes too, nearest first, so a field redeclared in a derived class hides the
    // inherited one. FindField looks at the class alone.
    for (RtClass* at = klass; at; at = at->parent)
    {
        for (RtField* field : at->fields)
        {
            if (field->name == name)
                return field;
        }
    }
    return nullptr;
}

void* NewStringOfUnits(const uint16_t* units, size_t count)
{
    // One unit more than the text needs; the zeroed memory makes it the terminator.
    void* string = AllocateObject(S().core.string, kScriptStringCharsOffset + (count + 1) * sizeof(uint16_t));
    StoreAt(string, kScriptStringLengthOffset, int32_t(count));
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (count)
        std::memcpy(static_cast<char*>(string) + kScriptStringCharsOffset, units, count * sizeof(uint16_t));
    return string;
}

// Strict UTF-8: overlong forms, surrogates and values past U+10FFFF fail.
bool DecodeUtf8(const unsigned char* bytes, size_t length, std::vector<uint16_t>& out)
{
    // On failure out may already hold the units decoded so far, so a caller has to discard it when
    // this returns false.
    size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = bytes[i];
        uint32_t code;
        size_t extra;
        if (lead < 0x80)
        {
            code = lead;
            extra = 0;
        }
        else if (lead >= 0xC2 && lead < 0xE0)
        {
            // Leads 0xC0 and 0xC1 are excluded above because they could only begin overlong forms;
            // that is why the range check further down needs no two-byte case.
            code = lead & 0x1F;
            extra = 1;
        }
        else if (lead >= 0xE0 && lead < 0xF0)
        {
            code = lead & 0x0F;
            extra = 2;
        }
        else if (lead >= 0xF0 && lead < 0xF5)
        {
            code = lead & 0x07;
            extra = 3;
        }
        else
        {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k)
        {
            if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80)
                return false;
            // Six bits are added per continuation byte. E2 82 AC starts as 0x2, becomes 0x82 and
            // ends as 0x20AC.
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // A longer form must encode a value the shorter one could not: three bytes start at
        // U+0800, four at U+10000.
        if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code < 0xE000))
            return false;
        if (code >= 0x10000)
        {
            // Split into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give
            // 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            code -= 0x10000;
            out.push_back(uint16_t(0xD800 + (code >> 10)));
            out.push_back(uint16_t(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            out.push_back(uint16_t(code));
        }
        i += extra + 1;
    }
    return true;
}

// Unpaired surrogates become U+FFFD.
std::string EncodeUtf8(const uint16_t* units, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
    {
        uint32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
        {
            // The reverse of the split in DecodeUtf8: 0xD83D and 0xDE00 give 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. The low half is then skipped so that it is not taken for an
            // unpaired one.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        else if (code >= 0xD800 && code < 0xE000)
        {
            code = 0xFFFD;
        }
        if (code < 0x80)
        {
            out += char(code);
        }
        else if (code < 0x800)
        {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        else
        {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

char* CopyText(const std::string& text)
{
    // Allocated with malloc because the receiver gives the block back through FreeRuntimeMemory,
    // which calls free. The size is that of the whole string, so zero characters inside the text
    // are copied too.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void* NewStringFromText(const char* bytes, size_t length)
{
    std::vector<uint16_t> units;
    // Malformed text gives null, not a shortened string.
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), length, units))
        return nullptr;
    return NewStringOfUnits(units.data(), units.size());
}

bool IsSubclass(const RtClass* klass, const RtClass* base, bool interfaces)
{
    // The class itself counts as its own subclass. With interfaces set, the interfaces of each
    // class on the way up are searched as well, including those they inherit or implement.
    for (const RtClass* at = klass; at; at = at->parent)
    {
        if (at == base)
            return true;
        if (interfaces)
        {
            for (const RtClass* implemented : at->interfaces)
            {
                if (IsSubclass(implemented, base, true))
                    return true;
            }
        }
    }
    return false;
}

RtClass* ArrayClassOf(RtClass* element, uint32_t rank)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The slot is created empty by the look-up and filled below while the lock is held, so two
    // threads cannot make two classes for one array type.
    RtClass*& slot = s.arrayClasses[{element, rank}];
    if (!slot)
    {
        // Rank 1 of Int32 is named "Int32[]", rank 3 "Int32[,,]", with one comma fewer than
        // dimensions.
        const std::string name = element->name + (rank == 1 ? "[]" : "[" + std::string(rank - 1, ',') + "]");
        slot = NewClass(s, element->image, element->nameSpace.c_str(), name.c_str(), s.core.array, 0,
                        rank == 1 ? kScriptTypeSingleDimensionArray : kScriptTypeArray);
        slot->elementClass = element;
        slot->rank = rank;
    }
    return slot;
}

void* NewArrayOf(RtClass* arrayClass, const uintptr_t* lengths)
{
    // lengths must hold one entry per dimension. The count is their product, so lengths 2 and 3
    // give 6 elements, and a zero in any dimension gives an empty array.
    uintptr_t count = 1;
    for (uint32_t r = 0; r < arrayClass->rank; ++r)
        count *= lengths[r];
    const size_t elementSize = InlineSize(arrayClass->elementClass);
    const size_t boundsSize = arrayClass->rank > 1 ? arrayClass->rank * 2 * sizeof(uintptr_t) : 0;
    // The bounds of a multi-dimensional array follow its elements at the
    // next pointer-aligned offset.
    const size_t data = (kScriptArrayDataOffset + count * elementSize + alignof(uintptr_t) - 1) &
                        ~(alignof(uintptr_t) - 1);
    void* array = AllocateObject(arrayClass, data + boundsSize);
    StoreAt(array, kScriptArrayCountOffset, count);
    if (boundsSize)
    {
        // Two words per dimension, length and then lower bound. If the data began at 32, three
        // 2-byte elements would end at 38 and the bounds would start at 40.
        uintptr_t* bounds = reinterpret_cast<uintptr_t*>(static_cast<char*>(array) + data);
        for (uint32_t r = 0; r < arrayClass->rank; ++r)
        {
            bounds[2 * r] = lengths[r];
            // Lower bounds are always 0; those passed to NewArrayWithBounds are ignored.
            bounds[2 * r + 1] = 0;
        }
        StoreAt(array, kScriptArrayBoundsOffset, bounds);
    }
    return array;
}

void* NewException(RtClass* klass, const char* message)
{
    void* exception = AllocateObject(klass, klass->instanceSize);
    // The field is looked up through the base classes because it is declared on the core Exception
    // class. No message is stored as an empty string; a message that is not valid UTF-8 leaves the
    // field null.
    if (RtField* field = FindFieldIn(klass, "_message"))
        StoreAt(exception, field->offset, NewStringFromText(message ? message : "", message ? std::strlen(message) : 0));
    return exception;
}

RtClass* FindClassIn(RtImage* image, const char* nameSpace, const char* name)
{
    if (!image)
        return nullptr;
    for (RtClass* klass : image->classes)
    {
        // Nested and array classes are passed over, so a name that belongs to one of them does not
        // match here. A null namespace is the same as an empty one, and the first class declared
        // under a name wins.
        if (!klass->declaring && !klass->rank && klass->nameSpace == (nameSpace ? nameSpace : "") &&
            klass->name == (name ? name : ""))
            return klass;
    }
    return nullptr;
}

// Every reference an object holds: reference fields, reference elements.
template <class Visit>
void ForEachReference(void* object, Visit visit)
{
    RtClass* klass = ClassOfObject(object);
    if (klass->rank)
    {
        // Elements stored inline are not looked into; the same holds for value-type fields below.
        if (klass->elementClass->kind & kTestClassValueType)
            return;
        const uintptr_t count = LoadAt<uintptr_t>(object, kScriptArrayCountOffset);
        for (uintptr_t i = 0; i < count; ++i)
        {
            if (void* element = LoadAt<void*>(object, uint32_t(kScriptArrayDataOffset + i * kScriptReferenceSize)))
                visit(element);
        }
        return;
    }
    // Each class lists just the fields it declares, so the inherited ones are reached by walking
    // up.
    for (RtClass* at = klass; at; at = at->parent)
    {
        for (RtField* field : at->fields)
        {
            if (field->flags & kScriptFieldStatic || !field->type || !IsReferenceKind(field->type->kind))
                continue;
            if (void* target = LoadAt<void*>(object, field->offset))
                visit(target);
        }
    }
}

// The objects reachable from the roots and the strong handles.
std::set<void*> Reachable()
{
    State& s = S();
    std::set<void*> marked;
    // An explicit stack instead of recursion, so a long chain of objects cannot exhaust the call
    // stack. The state's lock must be held by the caller, since roots and handles are read here
    // without taking it.
    std::vector<void*> pending(s.roots.begin(), s.roots.end());
    for (const RtHandle& handle : s.handles)
    {
        if (handle.used && !handle.weak && handle.target)
            pending.push_back(handle.target);
    }
    while (!pending.empty())
    {
        void* object = pending.back();
        pending.pop_back();
        // An object marked before is not expanded again, which ends the walk on cycles.
        if (!marked.insert(object).second)
            continue;
        ForEachReference(object, [&](void* target) { pending.push_back(target); });
    }
    return marked;
}

void Flush(RtScan& scan)
{
    // The callback gets a pointer into the batch, which is emptied right afterwards, so it must
    // copy what it wants to keep. An empty batch causes no call.
    if (!scan.batch.empty() && scan.callback)
        scan.callback(scan.batch.data(), int32_t(scan.batch.size()), scan.userData);
    scan.batch.clear();
}

void ScanFrom(RtScan& scan, void* start)
{
    std::vector<void*> pending{start};
    while (!pending.empty())
    {
        void* object = pending.back();
        pending.pop_back();
        if (!object || !scan.visited.insert(object).second)
            continue;
        // The filter decides what is reported, not what is followed: references of a filtered-out
        // object are still walked, so a match behind it is found.
        if (!scan.filter || IsSubclass(ClassOfObject(object), scan.filter, true))
        {
            scan.batch.push_back(static_cast<ScriptObject*>(object));
            // A capacity of 0 or less delivers the objects one by one. With capacity 2, five
            // matches arrive as 2, 2 and, from the caller's final Flush, 1.
            if (int32_t(scan.batch.size()) >= (scan.capacity > 0 ? scan.capacity : 1))
                Flush(scan);
        }
        ForEachReference(object, [&](void* target) { pending.push_back(target); });
    }
}

bool IsCurrentThreadAttached()
{
    // A record from before the last reset has an older generation and counts as not attached.
    return t_Thread && t_Thread->generation == S().generation;
}

RtThread* NewThread()
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    RtThread* thread = new RtThread;
    thread->generation = s.generation;
    s.threads.push_back(thread);
    return thread;
}

State::State()
{
    core.image = NewImage(*this, "GannetCorlib", true);
    // The order of creation matters from here on: a class needs its parent's final size, and a
    // field needs its type's class, so IntPtr must exist before RuntimeType and Delegate.
    core.object = NewClass(*this, core.image, kCoreScriptNamespace, "Object", nullptr, 0, kScriptTypeObject);
    core.valueType = NewClass(*this, core.image, kCoreScriptNamespace, "ValueType", core.object, kTestClassAbstract,
                              kScriptTypeClass);
    core.enumClass = NewClass(*this, core.image, kCoreScriptNamespace, "Enum", core.valueType, kTestClassAbstract,
                              kScriptTypeClass);
    core.string = NewClass(*this, core.image, kCoreScriptNamespace, "String", core.object, 0, kScriptTypeString);
    core.array = NewClass(*this, core.image, kCoreScriptNamespace, "Array", core.object, kTestClassAbstract,
                          kScriptTypeClass);
    NewPrimitive(*this, "Boolean", kScriptTypeBoolean, 1);
    NewPrimitive(*this, "Char", kScriptTypeChar, 2);
    NewPrimitive(*this, "SByte", kScriptTypeInt8, 1);
    core.byteClass = NewPrimitive(*this, "Byte", kScriptTypeUInt8, 1);
    NewPrimitive(*this, "Int16", kScriptTypeInt16, 2);
    NewPrimitive(*this, "UInt16", kScriptTypeUInt16, 2);
    NewPrimitive(*this, "Int32", kScriptTypeInt32, 4);
    NewPrimitive(*this, "UInt32", kScriptTypeUInt32, 4);
    NewPrimitive(*this, "Int64", kScriptTypeInt64, 8);
    NewPrimitive(*this, "UInt64", kScriptTypeUInt64, 8);
    NewPrimitive(*this, "Single", kScriptTypeFloat, 4);
    NewPrimitive(*this, "Double", kScriptTypeDouble, 8);
    core.intPtr = NewPrimitive(*this, "IntPtr", kScriptTypeIntPtr, 8);
    NewClass(*this, core.image, kCoreScriptNamespace, "Void", core.valueType, kTestClassValueType, kScriptTypeVoid);
    core.type = NewClass(*this, core.image, kCoreScriptNamespace, "RuntimeType", core.object, 0, kScriptTypeClass);
    NewField(core.type, "_impl", &core.intPtr->type, 0);
    core.delegate = NewClass(*this, core.image, kCoreScriptNamespace, "Delegate", core.object, 0, kScriptTypeClass);
    // The method pointer goes in as an IntPtr and the target as a real reference, so the collector
    // follows the target and leaves the method alone.
    NewField(core.delegate, "_method", &core.intPtr->type, 0);
    NewField(core.delegate, "_target", &core.object->type, 0);
    NewClass(*this, core.image, kCoreScriptNamespace, "Attribute", core.object, kTestClassAbstract, kScriptTypeClass);
    core.exception = NewClass(*this, core.image, kCoreScriptNamespace, "Exception", core.object, 0, kScriptTypeClass);
    NewField(core.exception, "_message", &core.string->type, 0);
    RtClass* system = NewClass(*this, core.image, kCoreScriptNamespace, "SystemException", core.exception, 0,
                               kScriptTypeClass);
    RtClass* argument = NewClass(*this, core.image, kCoreScriptNamespace, kArgumentExceptionName, system, 0,
                                 kScriptTypeClass);
    for (const char* name : {"NullReferenceException", "InvalidOperationException", "InvalidCastException"})
        NewClass(*this, core.image, kCoreScriptNamespace, name, system, 0, kScriptTypeClass);
    NewClass(*this, core.image, kCoreScriptNamespace, "ArgumentOutOfRangeException", argument, 0, kScriptTypeClass);
    core.argumentNull = NewClass(*this, core.image, kCoreScriptNamespace, "ArgumentNullException", argument, 0,
                                 kScriptTypeClass);
    core.typeLoad = NewClass(*this, core.image, kCoreScriptNamespace, "TypeLoadException", system, 0, kScriptTypeClass);
}

State::~State()
{
    // Leaves just the core classes and images, which the loops below free together with the thread
    // records.
    ForgetTestState();
    for (RtClass* klass : classes)
    {
        for (RtField* field : klass->fields)
        {
            if (field->parent == klass)
                delete field;
        }
        delete klass;
    }
    for (RtImage* image : images)
        delete image;
    for (RtThread* thread : threads)
        delete thread;
}

void State::ForgetTestState()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Object pointers that a test still holds are invalid after this. The tables that refer to
    // objects are cleared with it for the same reason.
    for (void* object : objects)
        std::free(object);
    objects.clear();
    typeObjects.clear();
    handles.clear();
    roots.clear();
    nativeMethods.clear();
    leafNativeMethods.clear();
    arguments.clear();
    firstSearchFolder.clear();
    configFolder.clear();
    searchPath.clear();
    hostNamespace.clear();
    for (int32_t& setting : startupSettings)
        setting = -1;
    for (RtAssembly* assembly : assemblies)
        delete assembly;
    assemblies.clear();
    // Array classes go too: their element classes may be the test's.
    for (auto& entry : arrayClasses)
        entry.second->image = nullptr;
    arrayClasses.clear();
    std::vector<RtClass*> kept;
    for (RtClass* klass : classes)
    {
        // The plain core classes survive, so the pointers in CoreClasses stay good. Array classes
        // of core elements do not; ArrayClassOf makes them again on demand.
        if (klass->core && !klass->rank)
        {
            // The core classes come without methods: any they have a test declared.
            for (RtMethod* method : klass->methods)
                delete method;
            klass->methods.clear();
            kept.push_back(klass);
            continue;
        }
        for (RtField* field : klass->fields)
        {
            if (field->parent == klass)
                delete field;
        }
        for (RtMethod* method : klass->methods)
            delete method;
        delete klass;
    }
    classes = kept;
    std::vector<RtImage*> keptImages;
    for (RtImage* image : images)
    {
        if (image->core)
        {
            // The image may still list classes deleted above (a test's class
            // declared in the core image, array classes): compare, never read them.
            std::vector<RtClass*> coreClasses;
            for (RtClass* klass : image->classes)
            {
                if (std::find(kept.begin(), kept.end(), klass) != kept.end())
                    coreClasses.push_back(klass);
            }
            image->classes = coreClasses;
            keptImages.push_back(image);
        }
        else
        {
            delete image;
        }
    }
    images = keptImages;
    for (RtType* type : types)
        delete type;
    types.clear();
    delete domain;
    domain = nullptr;
    mainThread = nullptr;
    // Detaches all threads at once, since the thread-local pointers of other threads cannot be
    // reached from here.
    ++generation;
    collections = 0;
    refuseInitialize = false;
    misplaceElements = false;
    openLibrary = nullptr;
    findSymbol = nullptr;
    closeLibrary = nullptr;
    remapFileName = nullptr;
    userAssembly = nullptr;
    // Errors still in the map were never taken, so they belong to the state; TakeLoaderError
    // removes the ones it hands out.
    for (auto& entry : pendingLoadErrors)
        delete entry.second;
    pendingLoadErrors.clear();
}

} // namespace

namespace TestRuntime
{

void CountCall(int32_t entry)
{
    State& s = S();
    // entry indexes the array unchecked and must lie from 0 up to, but not including,
    // kScriptRuntimeEntryCount.
    s.calls[entry].fetch_add(1, std::memory_order_relaxed);
    s.totalCalls.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(s.callLogLock);
    // The log keeps the first 4096 calls and drops later ones, while the counters above go on.
    if (int32_t(s.callLog.size()) < kCallLogCapacity)
        s.callLog.push_back(entry);
}

// Start-up, threads and shutdown.

void SetRuntimeFolders(const char* firstSearchFolder, const char* configFolder)
{
    S().firstSearchFolder = firstSearchFolder ? firstSearchFolder : "";
    S().configFolder = configFolder ? configFolder : "";
}

void SetAssemblySearchPath(const char* folders)
{
    S().searchPath = folders ? folders : "";
}

void ConfigureStartupA(int32_t value)
{
    S().startupSettings[kTestStartupA] = value;
}

void ConfigureStartupB(int32_t value)
{
    S().startupSettings[kTestStartupB] = value;
}

// A value of its own, so that a test sees it passed on unchanged.
int32_t GetStartupDefault(int32_t)
{
    return kTestStartupDefault;
}

void ConfigureStartupC(int32_t first, int32_t value, int32_t last)
{
    S().startupSettings[kTestStartupCFirst] = first;
    S().startupSettings[kTestStartupCValue] = value;
    S().startupSettings[kTestStartupCLast] = last;
}

void SetCommandLineArguments(int32_t count, char** arguments, int32_t flags)
{
    State& s = S();
    s.startupSettings[kTestStartupArgumentCount] = count;
    s.startupSettings[kTestStartupArgumentFlags] = flags;
    // Records 1 when the first argument exists and is an empty string, otherwise 0.
    s.startupSettings[kTestStartupFirstArgumentEmpty] = arguments && arguments[0] && !arguments[0][0];
    s.arguments.clear();
    for (int32_t i = 0; i < count; ++i)
        s.arguments.push_back(arguments[i] ? arguments[i] : "");
}

ScriptDomain* InitializeRuntime(const char* rootDomainName, const char*)
{
    State& s = S();
    // RefuseInitialize makes start-up fail here, before a domain exists or the thread is attached.
    if (s.refuseInitialize)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // A second call returns the existing domain and keeps its first name.
    if (!s.domain)
    {
        s.domain = new RtDomain;
        s.domain->name = rootDomainName ? rootDomainName : "";
    }
    // The thread that starts the runtime is attached with it and needs no AttachThread call.
    if (!IsCurrentThreadAttached())
        t_Thread = NewThread();
    return reinterpret_cast<ScriptDomain*>(s.domain);
}

void SetMainThread(ScriptThread* thread)
{
    S().mainThread = reinterpret_cast<RtThread*>(thread);
}

void SetHostNamespace(const char* nameSpace)
{
    S().hostNamespace = nameSpace ? nameSpace : "";
}

void ConfigureStartupE(int32_t value)
{
    S().startupSettings[kTestStartupE] = value;
}

ScriptDomain* GetCurrentDomain()
{
    return reinterpret_cast<ScriptDomain*>(S().domain);
}

ScriptDomain* GetRootDomain()
{
    return reinterpret_cast<ScriptDomain*>(S().domain);
}

void CleanupDomain(ScriptDomain*)
{
}

void ShutdownStepOne()
{
}

void ShutdownStepTwo()
{
}

void ShutdownStepThree()
{
}

void ShutdownStepFour()
{
}

ScriptThread* GetCurrentThread()
{
    return IsCurrentThreadAttached() ? reinterpret_cast<ScriptThread*>(t_Thread) : nullptr;
}

ScriptThread* AttachThread(ScriptDomain*)
{
    // Attaching twice gives the same record. After a reset the old record no longer counts, so a
    // new one is made.
    if (!IsCurrentThreadAttached())
        t_Thread = NewThread();
    return reinterpret_cast<ScriptThread*>(t_Thread);
}

void DetachThread(ScriptThread* thread)
{
    // Works only for the calling thread's own record; another thread's is left as it is. The
    // record itself stays in the state's list.
    if (t_Thread && reinterpret_cast<ScriptThread*>(t_Thread) == thread)
        t_Thread = nullptr;
}

void PrepareReloadA(int32_t)
{
}

void PrepareReloadB(int32_t)
{
}

void PrepareReloadC(int32_t)
{
}

int32_t GetMaxGeneration()
{
    return 1;
}

// Objects stay in memory until the next reset; only weak handles of objects
// nothing reaches are cleared.
void CollectGarbage(int32_t)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Live objects are worked out once, before any handle changes. A weak handle whose object is
    // gone stays in use and answers null until it is freed.
    const std::set<void*> live = Reachable();
    for (RtHandle& handle : s.handles)
    {
        if (handle.used && handle.weak && handle.target && !live.count(handle.target))
            handle.target = nullptr;
    }
    ++s.collections;
}

void RegisterNativeMethod(const char* methodName, const void* function)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.nativeMethods.emplace_back(methodName ? methodName : "", function);
}

void RegisterLeafNativeMethod(const char* methodName, const void* function)
{
    // A leaf method is entered in the common registry too, so FindNativeMethod finds it like any
    // other.
    RegisterNativeMethod(methodName, function);
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.leafNativeMethods.insert(methodName ? methodName : "");
}

// Hooks.

void SetNativeLibraryHooks(ScriptOpenLibraryHook open, ScriptFindSymbolHook find, ScriptCloseLibraryHook close, void*)
{
    S().openLibrary = open;
    S().findSymbol = find;
    S().closeLibrary = close;
}

void SetFileNameRemapHook(ScriptFileNameRemapHook hook)
{
    S().remapFileName = hook;
}

void SetUserAssemblyPredicate(ScriptAssemblyPredicate predicate)
{
    S().userAssembly = predicate;
}

int32_t GetClassUserDataOffset()
{
    // Adding this offset to a class pointer gives the place SetClassUserData writes to, so the
    // user data can be read without a call.
    return int32_t(offsetof(RtClass, userData));
}

void SetClassUserData(ScriptClass* klass, void* data)
{
    AsClass(klass)->userData = data;
}

// Assemblies and images: an image "opened from memory" is a text that begins
// with this line; the rest is its name.
constexpr char kImageMagic[] = "GANNET-TEST-IMAGE\n";

ScriptImage* OpenImageFromMemory(const void* data, uint32_t size, int32_t, int32_t* status, int32_t, const char*)
{
    // Without the literal's terminating zero, which the data does not contain. The magic line
    // followed by "Game" opens an image named "Game"; the name's length comes from size, so no
    // terminator is needed.
    const size_t magic = sizeof kImageMagic - 1;
    if (!data || size < magic || std::memcmp(data, kImageMagic, magic) != 0)
    {
        if (status)
            *status = 1;
        return nullptr;
    }
    const std::string name(static_cast<const char*>(data) + magic, size - magic);
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    for (RtImage* image : S().images)
    {
        if (image->name == name)
        {
            // A name that is already known gives the existing image with one more reference,
            // whether it was opened or declared before.
            ++image->references;
            if (status)
                *status = 0;
            return reinterpret_cast<ScriptImage*>(image);
        }
    }
    if (status)
        *status = 0;
    return reinterpret_cast<ScriptImage*>(NewImage(S(), name.c_str(), false));
}

ScriptAssembly* LoadAssemblyFromImage(ScriptImage* image, const char*, int32_t* status, int32_t)
{
    if (status)
        *status = image ? 0 : 1;
    if (!image)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // Each call makes a new assembly record, also for an image loaded before, so assemblies must
    // not be compared by pointer to tell images apart.
    RtAssembly* assembly = new RtAssembly;
    assembly->image = AsImage(image);
    ++assembly->image->references;
    S().assemblies.push_back(assembly);
    return reinterpret_cast<ScriptAssembly*>(assembly);
}

void ReleaseImage(ScriptImage* image)
{
    if (image)
        --AsImage(image)->references;
}

int32_t ParseAssemblyName(const char* name, ScriptAssemblyName* record)
{
    // The length must stay below the storage size so that a terminating zero fits. Failure returns
    // 0, unlike the image functions, whose status is 0 on success.
    if (!name || !*name || !record || std::strlen(name) >= sizeof record->storage)
        return 0;
    std::memset(record->storage, 0, sizeof record->storage);
    // The whole text is kept as the name; nothing is split off at commas.
    std::memcpy(record->storage, name, std::strlen(name));
    return 1;
}

ScriptAssembly* LoadAssemblyByName(ScriptAssemblyName* record)
{
    const char* name = reinterpret_cast<const char*>(record->storage);
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // Finds images that are already open or declared and loads nothing from disk.
    for (RtImage* image : S().images)
    {
        if (image->name == name)
        {
            RtAssembly* assembly = new RtAssembly;
            assembly->image = image;
            S().assemblies.push_back(assembly);
            return reinterpret_cast<ScriptAssembly*>(assembly);
        }
    }
    return nullptr;
}

ScriptImage* GetAssemblyImage(ScriptAssembly* assembly)
{
    return reinterpret_cast<ScriptImage*>(reinterpret_cast<RtAssembly*>(assembly)->image);
}

ScriptImage* GetCoreLibraryImage()
{
    return reinterpret_cast<ScriptImage*>(S().core.image);
}

const char* GetImageName(ScriptImage* image)
{
    return AsImage(image)->name.c_str();
}

// Classes, types and fields.

ScriptClass* FindClass(ScriptImage* image, const char* nameSpace, const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return AsClass(FindClassIn(AsImage(image), nameSpace, name));
}

ScriptClass* EnumerateNestedClasses(ScriptClass* klass, void** iterator)
{
    const std::vector<RtClass*>& nested = AsClass(klass)->nested;
    // The iterator holds the next index disguised as a pointer, so a caller starts with null. At
    // the end it is left unchanged and further calls keep returning null. Fields, methods and
    // parameters are enumerated the same way.
    const size_t index = reinterpret_cast<uintptr_t>(*iterator);
    if (index >= nested.size())
        return nullptr;
    *iterator = reinterpret_cast<void*>(index + 1);
    return AsClass(nested[index]);
}

ScriptClass* GetDeclaringClass(ScriptClass* klass)
{
    return AsClass(AsClass(klass)->declaring);
}

const char* GetClassName(ScriptClass* klass)
{
    return AsClass(klass)->name.c_str();
}

const char* GetClassNamespace(ScriptClass* klass)
{
    return AsClass(klass)->nameSpace.c_str();
}

ScriptImage* GetClassImage(ScriptClass* klass)
{
    return reinterpret_cast<ScriptImage*>(AsClass(klass)->image);
}

ScriptClass* GetParentClass(ScriptClass* klass)
{
    return AsClass(AsClass(klass)->parent);
}

int32_t ClassIsSubclassOf(ScriptClass* klass, ScriptClass* base, int32_t interfaces)
{
    return IsSubclass(AsClass(klass), AsClass(base), interfaces != 0) ? 1 : 0;
}

int32_t ClassIsValueType(ScriptClass* klass)
{
    // Also true for enums, to which DeclareClass adds the value-type bit.
    return AsClass(klass)->kind & kTestClassValueType ? 1 : 0;
}

int32_t ClassIsEnum(ScriptClass* klass)
{
    return AsClass(klass)->kind & kTestClassEnum ? 1 : 0;
}

int32_t ClassIsInterface(ScriptClass* klass)
{
    return AsClass(klass)->kind & kTestClassInterface ? 1 : 0;
}

int32_t ClassIsAbstract(ScriptClass* klass)
{
    return AsClass(klass)->kind & kTestClassAbstract ? 1 : 0;
}

int32_t ClassIsGenericDefinition(ScriptClass* klass)
{
    return AsClass(klass)->kind & kTestClassGenericDefinition ? 1 : 0;
}

int32_t ClassIsGenericInstance(ScriptClass* klass)
{
    return AsClass(klass)->kind & kTestClassGenericInstance ? 1 : 0;
}

uint32_t GetClassFlags(ScriptClass* klass)
{
    return AsClass(klass)->flags;
}

ScriptType* GetEnumBaseType(ScriptClass* klass)
{
    // Null until the enum has been given an instance field, whose type AddField records here.
    return AsType(AsClass(klass)->enumBase);
}

ScriptType* GetClassType(ScriptClass* klass)
{
    // Points into the class record, so it is not freed separately and is valid as long as the
    // class.
    return AsType(&AsClass(klass)->type);
}

ScriptClass* ClassOfType(ScriptType* type)
{
    return type ? AsClass(AsType(type)->klass) : nullptr;
}

ScriptClass* ClassOfNamedType(ScriptType* type)
{
    return AsClass(AsType(type)->klass);
}

int32_t GetTypeKind(ScriptType* type)
{
    return AsType(type)->kind;
}

char* GetTypeName(ScriptType* type)
{
    const RtClass* klass = AsType(type)->klass;
    // Gives "Namespace.Name", or the bare name without a namespace; the declaring class of a
    // nested one does not appear. The copy is the caller's to release with FreeRuntimeMemory.
    return CopyText(klass->nameSpace.empty() ? klass->name : klass->nameSpace + "." + klass->name);
}

ScriptObject* GetTypeObject(ScriptDomain*, ScriptType* type)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // One object per type, so two type objects can be compared by pointer. The look-up and the
    // creation share one lock, which keeps that true between threads.
    ScriptObject*& object = s.typeObjects[AsType(type)];
    if (!object)
    {
        object = static_cast<ScriptObject*>(AllocateObject(s.core.type, s.core.type->instanceSize));
        StoreAt(object, kScriptTypeObjectTypeOffset, AsType(type));
    }
    return object;
}

uintptr_t GetClassRuntimeInfo(ScriptClass* klass)
{
    return AsClass(klass)->runtimeInfo;
}

ScriptField* EnumerateFields(ScriptClass* klass, void** iterator)
{
    const std::vector<RtField*>& fields = AsClass(klass)->fields;
    const size_t index = reinterpret_cast<uintptr_t>(*iterator);
    if (index >= fields.size())
        return nullptr;
    *iterator = reinterpret_cast<void*>(index + 1);
    return reinterpret_cast<ScriptField*>(fields[index]);
}

ScriptField* FindField(ScriptClass* klass, const char* name)
{
    for (RtField* field : AsClass(klass)->fields)
    {
        if (field->name == name)
            return reinterpret_cast<ScriptField*>(field);
    }
    return nullptr;
}

const char* GetFieldName(ScriptField* field)
{
    return AsField(field)->name.c_str();
}

ScriptClass* GetFieldParent(ScriptField* field)
{
    return AsClass(AsField(field)->parent);
}

ScriptType* GetFieldType(ScriptField* field)
{
    return AsType(AsField(field)->type);
}

uint32_t GetFieldFlags(ScriptField* field)
{
    return AsField(field)->flags;
}

uint32_t GetFieldOffset(ScriptField* field)
{
    return AsField(field)->offset;
}

// Methods and signatures.

ScriptMethod* EnumerateMethods(ScriptClass* klass, void** iterator)
{
    const std::vector<RtMethod*>& methods = AsClass(klass)->methods;
    const size_t index = reinterpret_cast<uintptr_t>(*iterator);
    if (index >= methods.size())
        return nullptr;
    *iterator = reinterpret_cast<void*>(index + 1);
    return reinterpret_cast<ScriptMethod*>(methods[index]);
}

const char* GetMethodName(ScriptMethod* method)
{
    return AsMethod(method)->name.c_str();
}

char* GetMethodFullName(ScriptMethod* method, int32_t withSignature)
{
    const RtMethod* m = AsMethod(method);
    // Builds text such as "Game.Player:Move (Int32,String)", or "Game.Player:Move" without the
    // signature. Parameter types show their class name without a namespace, and "?" when unknown.
    std::string text = m->klass->nameSpace.empty() ? m->klass->name : m->klass->nameSpace + "." + m->klass->name;
    text += ":" + m->name;
    if (withSignature)
    {
        text += " (";
        for (size_t i = 0; i < m->signature.parameters.size(); ++i)
        {
            text += i ? "," : "";
            const RtType* type = m->signature.parameters[i];
            text += type && type->klass ? type->klass->name : "?";
        }
        text += ")";
    }
    return CopyText(text);
}

ScriptClass* GetMethodClass(ScriptMethod* method)
{
    return AsClass(AsMethod(method)->klass);
}

int32_t MethodIsGeneric(ScriptMethod* method)
{
    return AsMethod(method)->kind & kTestMethodGeneric ? 1 : 0;
}

int32_t MethodIsGenericInstance(ScriptMethod* method)
{
    return AsMethod(method)->kind & kTestMethodGenericInstance ? 1 : 0;
}

ScriptSignature* GetMethodSignature(ScriptMethod* method)
{
    RtMethod* m = AsMethod(method);
    if (m->kind & kTestMethodUnreadableSignature)
    {
        State& state = S();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        RtLoadError*& pending = state.pendingLoadErrors[std::this_thread::get_id()];
        // An earlier error of this thread that was never taken is replaced, so at most one is
        // pending per thread.
        delete pending;
        pending = new RtLoadError{"Could not load the signature of " + m->name};
        return nullptr;
    }
    return reinterpret_cast<ScriptSignature*>(&m->signature);
}

ScriptLoadError* TakeLoaderError()
{
    State& state = S();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    const auto pending = state.pendingLoadErrors.find(std::this_thread::get_id());
    if (pending == state.pendingLoadErrors.end())
        return nullptr;
    RtLoadError* error = pending->second;
    // Removed from the map without being deleted: the caller owns the error now and gives it up to
    // ExceptionFromLoaderError, which frees it.
    state.pendingLoadErrors.erase(pending);
    return reinterpret_cast<ScriptLoadError*>(error);
}

ScriptObject* ExceptionFromLoaderError(ScriptLoadError* error)
{
    RtLoadError* e = reinterpret_cast<RtLoadError*>(error);
    // The message is copied into the exception before the error is deleted. Without an error the
    // message is empty.
    void* exception = NewException(S().core.typeLoad, e ? e->message.c_str() : "");
    delete e;
    return static_cast<ScriptObject*>(exception);
}

uint32_t GetParameterCount(ScriptSignature* signature)
{
    return uint32_t(reinterpret_cast<RtSignature*>(signature)->parameters.size());
}

ScriptType* NextParameterType(ScriptSignature* signature, void** iterator)
{
    const std::vector<RtType*>& parameters = reinterpret_cast<RtSignature*>(signature)->parameters;
    const size_t index = reinterpret_cast<uintptr_t>(*iterator);
    if (index >= parameters.size())
        return nullptr;
    *iterator = reinterpret_cast<void*>(index + 1);
    return AsType(parameters[index]);
}

ScriptType* GetReturnType(ScriptSignature* signature)
{
    return AsType(reinterpret_cast<RtSignature*>(signature)->returnType);
}

int32_t SignatureHasThis(ScriptSignature* signature)
{
    return reinterpret_cast<RtSignature*>(signature)->hasThis ? 1 : 0;
}

ScriptMethod* GetVirtualMethod(ScriptObject* object, ScriptMethod* method)
{
    const RtMethod* base = AsMethod(method);
    // The walk starts at the object's own class, so the most derived override wins, and stops at
    // the class that declares the method. An interface is not in the chain of parents, so for its
    // methods the search runs up to the root.
    for (RtClass* at = ClassOfObject(object); at && at != base->klass; at = at->parent)
    {
        for (RtMethod* candidate : at->methods)
        {
            // Name and number of parameters decide; their types are not compared, so overloads
            // with equal counts are not told apart here.
            if (candidate->name == base->name &&
                candidate->signature.parameters.size() == base->signature.parameters.size())
                return reinterpret_cast<ScriptMethod*>(candidate);
        }
    }
    // Without an override the method passed in is the answer, never null. For an interface method
    // that no class implements, this is the interface's own method.
    return method;
}

ScriptObject* InvokeMethod(ScriptMethod* method, ScriptObject* target, void** arguments, ScriptObject** exception)
{
    RtMethod* m = AsMethod(method);
    if (exception)
        *exception = nullptr;
    // Counted before the body is looked at, so InvocationCount also covers methods declared
    // without one.
    m->invocations.fetch_add(1, std::memory_order_relaxed);
    if (!m->body)
        return nullptr;
    ScriptObject* thrown = nullptr;
    ScriptObject* result = nullptr;
    try
    {
        // A body can fail in two ways, by setting thrown or by calling RaiseException somewhere
        // below it. Both end in the same handling after the catch.
        result = m->body(target, arguments, m->userData, &thrown);
    }
    catch (const ManagedRaise& raise)
    {
        thrown = raise.exception;
        result = nullptr;
    }
    if (thrown)
    {
        if (exception)
            *exception = thrown;
        // With an exception the result is dropped, even if the body returned one. If the caller
        // passed no place for the exception, a null result is all it sees.
        return nullptr;
    }
    return result;
}

ScriptObject* InvokeDelegate(ScriptObject* callable, void* argument, void*, ScriptObject** exception)
{
    // Reads back what NewDelegate stored. The argument is wrapped in an array of one because
    // method bodies take their arguments as an array.
    ScriptMethod* method = LoadAt<ScriptMethod*>(callable, kDelegateMethodOffset);
    ScriptObject* target = LoadAt<ScriptObject*>(callable, kDelegateTargetOffset);
    void* arguments[1] = {argument};
    return InvokeMethod(method, target, arguments, exception);
}

// Objects, strings and arrays.

ScriptObject* NewObject(ScriptDomain*, ScriptClass* klass)
{
    if (!klass)
        return nullptr;
    // The object comes zeroed and no constructor has run.
    return static_cast<ScriptObject*>(AllocateObject(AsClass(klass), AsClass(klass)->instanceSize));
}

ScriptClass* GetObjectClass(ScriptObject* object)
{
    return AsClass(ClassOfObject(object));
}

ScriptObject* NewStringFromUtf8(const char* text)
{
    return text ? static_cast<ScriptObject*>(NewStringFromText(text, std::strlen(text))) : nullptr;
}

ScriptObject* NewStringFromUtf8WithLength(ScriptDomain*, const char* bytes, uint32_t byteCount)
{
    // Null bytes with a count of 0 make an empty string; null with any other count gives null.
    return bytes || !byteCount ? static_cast<ScriptObject*>(NewStringFromText(bytes ? bytes : "", byteCount))
                               : nullptr;
}

ScriptObject* NewStringFromUtf16z(const uint16_t* text)
{
    if (!text)
        return nullptr;
    size_t count = 0;
    while (text[count])
        ++count;
    return static_cast<ScriptObject*>(NewStringOfUnits(text, count));
}

char* StringToUtf8(ScriptObject* string)
{
    const int32_t length = LoadAt<int32_t>(string, kScriptStringLengthOffset);
    const uint16_t* units = reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(string) +
                                                              kScriptStringCharsOffset);
    // Encodes by the stored length, not up to a zero unit. The returned block is released with
    // FreeRuntimeMemory.
    return CopyText(EncodeUtf8(units, size_t(length)));
}

ScriptObject* NewArray(ScriptDomain*, ScriptClass* elementClass, uintptr_t length)
{
    // Takes the element class and wraps it; the address of the single length serves as the array
    // of lengths for rank 1. NewArrayWithBounds instead expects the array class itself.
    return static_cast<ScriptObject*>(NewArrayOf(ArrayClassOf(AsClass(elementClass), 1), &length));
}

ScriptObject* NewArrayWithBounds(ScriptDomain*, ScriptClass* arrayClass, uintptr_t* lengths, intptr_t*)
{
    return static_cast<ScriptObject*>(NewArrayOf(AsClass(arrayClass), lengths));
}

ScriptClass* GetArrayClass(ScriptClass* elementClass, uint32_t rank)
{
    return AsClass(ArrayClassOf(AsClass(elementClass), rank));
}

ScriptClass* GetElementClass(ScriptClass* arrayClass)
{
    return AsClass(AsClass(arrayClass)->elementClass);
}

int32_t GetElementSizeOfClass(ScriptClass* klass)
{
    // The size as stored in a field or an array element, so a reference type gives the size of a
    // reference and not that of its object.
    return int32_t(InlineSize(AsClass(klass)));
}

int32_t GetArrayElementSize(ScriptClass* arrayClass)
{
    return int32_t(InlineSize(AsClass(arrayClass)->elementClass));
}

char* GetArrayElementAddress(ScriptObject* array, int32_t elementSize, uintptr_t index)
{
    char* address = reinterpret_cast<char*>(array) + kScriptArrayDataOffset + index * uintptr_t(elementSize);
    // With MisplaceArrayElements on, addresses come out one byte past where the array layout
    // really puts the element.
    return S().misplaceElements ? address + 1 : address;
}

void FreeRuntimeMemory(void* block)
{
    std::free(block);
}

void StoreReference(ScriptObject** slot, ScriptObject* value)
{
    // This collector scans everything it knows of; a plain store is all it needs.
    if (slot)
        *slot = value;
}

// Exceptions.

ScriptObject* NewExceptionByName(ScriptImage* image, const char* nameSpace, const char* name, const char* message)
{
    RtClass* klass = FindClassIn(AsImage(image), nameSpace, name);
    return klass ? static_cast<ScriptObject*>(NewException(klass, message)) : nullptr;
}

ScriptObject* NewNullArgumentException(const char* argumentName)
{
    const std::string message = std::string("Value cannot be null. Parameter name: ") + (argumentName ? argumentName : "");
    return static_cast<ScriptObject*>(NewException(S().core.argumentNull, message.c_str()));
}

void RaiseException(ScriptObject* exception)
{
    // Unwinds the native frames up to InvokeMethod or CallAsManaged, so it must be called beneath
    // one of them. It does not return, and destructors on the way run.
    throw ManagedRaise{exception};
}

// Handles, attributes, debugging information and reachability. Handle values
// start at 1, so that neither 0 nor -1 is ever one.

ScriptHandle NewHandle(ScriptObject* object, bool weak)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The lowest free slot is used again: with handles 1, 2 and 3 in use, freeing 2 makes the next
    // new handle 2. A freed handle kept by mistake can therefore come to name another object.
    for (size_t i = 0; i < s.handles.size(); ++i)
    {
        if (!s.handles[i].used)
        {
            s.handles[i] = RtHandle{object, weak, true};
            return ScriptHandle(i + 1);
        }
    }
    s.handles.push_back(RtHandle{object, weak, true});
    return ScriptHandle(s.handles.size());
}

ScriptHandle NewStrongHandle(ScriptObject* object, int32_t)
{
    return NewHandle(object, false);
}

ScriptHandle NewWeakHandle(ScriptObject* object, int32_t)
{
    return NewHandle(object, true);
}

ScriptObject* GetHandleTarget(ScriptHandle handle)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Checks the range before subtracting 1 for the index. Null can mean a bad or freed handle, a
    // cleared weak one, or one made for null.
    if (handle < 1 || size_t(handle) > s.handles.size() || !s.handles[size_t(handle) - 1].used)
        return nullptr;
    return static_cast<ScriptObject*>(s.handles[size_t(handle) - 1].target);
}

void FreeHandle(ScriptHandle handle)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (handle >= 1 && size_t(handle) <= s.handles.size())
        s.handles[size_t(handle) - 1] = RtHandle{};
}

ScriptAttributes* AttributesOf(const std::vector<RtClass*>& classes)
{
    // No attributes is null and not an empty set, so a caller has to test for it before
    // HasAttribute, which reads the set directly. A set that is returned must go to
    // FreeAttributes.
    if (classes.empty())
        return nullptr;
    RtAttributes* attributes = new RtAttributes{classes};
    return reinterpret_cast<ScriptAttributes*>(attributes);
}

ScriptAttributes* GetClassAttributes(ScriptClass* klass)
{
    return AttributesOf(AsClass(klass)->attributes);
}

ScriptAttributes* GetMethodAttributes(ScriptMethod* method)
{
    return AttributesOf(AsMethod(method)->attributes);
}

ScriptAttributes* GetFieldAttributes(ScriptClass*, ScriptField* field)
{
    return AttributesOf(AsField(field)->attributes);
}

int32_t HasAttribute(ScriptAttributes* attributes, ScriptClass* attributeClass)
{
    for (RtClass* klass : reinterpret_cast<RtAttributes*>(attributes)->classes)
    {
        // An attribute derived from the wanted class counts as a match; interfaces are not
        // considered.
        if (IsSubclass(klass, AsClass(attributeClass), false))
            return 1;
    }
    return 0;
}

void FreeAttributes(ScriptAttributes* attributes)
{
    delete reinterpret_cast<RtAttributes*>(attributes);
}

ScriptCodeRecord* FindMethodByCodeAddress(ScriptDomain*, const void* address)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    const char* at = static_cast<const char*>(address);
    for (RtClass* klass : S().classes)
    {
        for (RtMethod* method : klass->methods)
        {
            const char* start = static_cast<const char*>(method->code.codeStart);
            // The end is exclusive: 16 bytes of code from 0x1000 cover 0x1000 to 0x100F. Methods
            // without a recorded start are skipped.
            if (start && at >= start && at < start + method->codeSize)
                return &method->code;
        }
    }
    return nullptr;
}

ScriptSourceLocation* GetSourceLocation(ScriptMethod* method, uint32_t, ScriptDomain*)
{
    const RtMethod* m = AsMethod(method);
    if (m->sourceFile.empty())
        return nullptr;
    // One block holds the record and, right behind it, the file name, so a single free releases
    // both and sourceFile is valid just as long as the record.
    auto* location = static_cast<ScriptSourceLocation*>(std::malloc(sizeof(ScriptSourceLocation) + m->sourceFile.size() + 1));
    char* file = reinterpret_cast<char*>(location + 1);
    std::memcpy(file, m->sourceFile.c_str(), m->sourceFile.size() + 1);
    location->sourceFile = file;
    location->line = m->line;
    return location;
}

uintptr_t GetCommonRuntimeValue()
{
    return uintptr_t(&S().core);
}

ScriptScanState* BeginReachabilityScan(ScriptClass* filterClass, int32_t capacity, ScriptScanCallback callback,
                                       void* userData)
{
    // Belongs to the caller until EndReachabilityScan. A null filter class reports all objects
    // reached, and one state may serve several scans in a row.
    RtScan* scan = new RtScan;
    scan->filter = AsClass(filterClass);
    scan->capacity = capacity;
    scan->callback = callback;
    scan->userData = userData;
    return reinterpret_cast<ScriptScanState*>(scan);
}

// The roots are the runtime's own and the strong handles, but not a strong
// handle on an object of the filter class: that is how an engine object holds
// its own wrapper, which keeps the wrapper exactly as long as the engine keeps
// the object, so it cannot tell that anything else uses the object.
void ScanFromRoots(ScriptScanState* state)
{
    RtScan& scan = *reinterpret_cast<RtScan*>(state);
    std::vector<void*> starts;
    {
        State& s = S();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // The starting points are copied under the lock and walked after it is released, so the
        // callback does not run with the lock held by this function.
        starts.assign(s.roots.begin(), s.roots.end());
        for (const RtHandle& handle : s.handles)
        {
            if (!handle.used || handle.weak || !handle.target)
                continue;
            // Such an object is skipped as a start only; it is still reported when another object
            // refers to it.
            if (scan.filter && IsSubclass(ClassOfObject(handle.target), scan.filter, true))
                continue;
            starts.push_back(handle.target);
        }
    }
    for (void* start : starts)
        ScanFrom(scan, start);
    Flush(scan);
}

void ScanFromObject(ScriptObject* object, ScriptScanState* state)
{
    RtScan& scan = *reinterpret_cast<RtScan*>(state);
    ScanFrom(scan, object);
    // Delivers the rest of a batch that did not fill up, so when this returns the callback has
    // seen all that was found. Objects reported by earlier scans with this state are not repeated.
    Flush(scan);
}

void EndReachabilityScan(ScriptScanState* state)
{
    delete reinterpret_cast<RtScan*>(state);
}

} // namespace TestRuntime

namespace TestRuntimeControl
{

void Reset()
{
    S().ForgetTestState();
    // The counters are not part of ForgetTestState, so they are cleared on their own.
    ResetCallCounts();
    t_Thread = nullptr;
}

uint64_t CallCount(int32_t entry)
{
    return entry >= 0 && entry < kScriptRuntimeEntryCount ? S().calls[entry].load() : 0;
}

uint64_t TotalCallCount()
{
    return S().totalCalls.load();
}

int32_t CallLogSize()
{
    std::lock_guard<std::mutex> guard(S().callLogLock);
    return int32_t(S().callLog.size());
}

int32_t CallLogEntry(int32_t index)
{
    std::lock_guard<std::mutex> guard(S().callLogLock);
    // -1 marks an index outside the log, which includes calls made after the log was full.
    return index >= 0 && index < int32_t(S().callLog.size()) ? S().callLog[size_t(index)] : -1;
}

void ResetCallCounts()
{
    State& s = S();
    for (std::atomic<uint64_t>& count : s.calls)
        count.store(0);
    s.totalCalls.store(0);
    std::lock_guard<std::mutex> guard(s.callLogLock);
    s.callLog.clear();
}

void RefuseInitialize(int32_t refuse)
{
    S().refuseInitialize = refuse != 0;
}

void MisplaceArrayElements(int32_t misplace)
{
    S().misplaceElements = misplace != 0;
}

int32_t IsInitialized()
{
    return S().domain ? 1 : 0;
}

ScriptThread* MainThread()
{
    return reinterpret_cast<ScriptThread*>(S().mainThread);
}

const char* FirstSearchFolder()
{
    // Points into the stored string, so it is good until the folder is set again or the state is
    // reset; the other text getters here work alike.
    return S().firstSearchFolder.c_str();
}

const char* ConfigFolder()
{
    return S().configFolder.c_str();
}

const char* AssemblySearchPath()
{
    return S().searchPath.c_str();
}

int32_t StartupSetting(int32_t index)
{
    return index >= 0 && index < kTestStartupSettingCount ? S().startupSettings[index] : -1;
}

const char* HostNamespace()
{
    return S().hostNamespace.c_str();
}

int32_t ArgumentCount()
{
    return int32_t(S().arguments.size());
}

const char* Argument(int32_t index)
{
    return index >= 0 && index < ArgumentCount() ? S().arguments[size_t(index)].c_str() : nullptr;
}

ScriptImage* DeclareImage(const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return reinterpret_cast<ScriptImage*>(NewImage(S(), name, false));
}

ScriptClass* DeclareClass(const TestClassDeclaration* declaration)
{
    State& s = S();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    RtClass* parent = AsClass(declaration->parent);
    // An interface gets no parent. Enum is asked for before value type because a declaration may
    // carry both bits, and an enum must derive from Enum.
    if (!parent && !(declaration->kind & kTestClassInterface))
        parent = declaration->kind & kTestClassEnum        ? s.core.enumClass
                 : declaration->kind & kTestClassValueType ? s.core.valueType
                                                           : s.core.object;
    const bool valueType = declaration->kind & (kTestClassValueType | kTestClassEnum);
    // Generic instance comes first, so a class with that bit gets that type kind even when it is a
    // value type.
    const int32_t typeKind = declaration->kind & kTestClassGenericInstance ? kScriptTypeGenericInstance
                             : valueType                                   ? kScriptTypeValueType
                                                                           : kScriptTypeClass;
    RtImage* image = AsImage(declaration->image);
    // A nested class is created without an image so that it is not listed among the image's own
    // classes; the image pointer is filled in further down from the outer class.
    RtClass* klass = NewClass(s, declaration->declaringClass ? nullptr : image, declaration->nameSpace,
                              declaration->name, parent, declaration->kind | (valueType ? kTestClassValueType : 0),
                              typeKind);
    klass->flags = declaration->flags;
    if (valueType)
    {
        // Values start right after the header whatever the parent holds.
        klass->instanceSize = kScriptObjectHeaderSize;
        klass->valueSize = 0;
    }
    if (RtClass* outer = AsClass(declaration->declaringClass))
    {
        klass->declaring = outer;
        klass->image = outer->image;
        outer->nested.push_back(klass);
    }
    return AsClass(klass);
}

void AddInterface(ScriptClass* klass, ScriptClass* interfaceClass)
{
    AsClass(klass)->interfaces.push_back(AsClass(interfaceClass));
}

ScriptField* AddField(ScriptClass* klass, const char* name, ScriptType* type, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    RtField* field = NewField(AsClass(klass), name, AsType(type), flags);
    // The first instance field fixes the enum's underlying type. Static fields, as the named
    // constants of an enum are, do not count.
    if (AsClass(klass)->kind & kTestClassEnum && !(flags & kScriptFieldStatic) && !AsClass(klass)->enumBase)
        AsClass(klass)->enumBase = AsType(type);
    return reinterpret_cast<ScriptField*>(field);
}

ScriptMethod* AddMethod(const TestMethodDeclaration* declaration)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    RtMethod* method = new RtMethod;
    method->name = declaration->name ? declaration->name : "";
    method->klass = AsClass(declaration->klass);
    for (uint32_t i = 0; i < declaration->parameterCount; ++i)
        method->signature.parameters.push_back(AsType(declaration->parameterTypes[i]));
    method->signature.returnType = AsType(declaration->returnType);
    // Derived from the static flag alone, so the declaration has no separate setting for it.
    method->signature.hasThis = !(declaration->kind & kTestMethodStatic);
    method->kind = declaration->kind;
    method->body = declaration->body;
    method->userData = declaration->userData;
    // Links the code record back to its method, since FindMethodByCodeAddress returns the record
    // and not the method.
    method->code.method = reinterpret_cast<ScriptMethod*>(method);
    method->klass->methods.push_back(method);
    return reinterpret_cast<ScriptMethod*>(method);
}

void AddClassAttribute(ScriptClass* klass, ScriptClass* attributeClass)
{
    AsClass(klass)->attributes.push_back(AsClass(attributeClass));
}

void AddMethodAttribute(ScriptMethod* method, ScriptClass* attributeClass)
{
    AsMethod(method)->attributes.push_back(AsClass(attributeClass));
}

void AddFieldAttribute(ScriptField* field, ScriptClass* attributeClass)
{
    AsField(field)->attributes.push_back(AsClass(attributeClass));
}

void SetMethodCode(ScriptMethod* method, const void* start, uint32_t size)
{
    // The range is only compared against, never executed, so any address range that does not
    // overlap another method's will do.
    AsMethod(method)->code.codeStart = start;
    AsMethod(method)->codeSize = size;
}

void SetMethodSource(ScriptMethod* method, const char* file, int32_t line)
{
    AsMethod(method)->sourceFile = file ? file : "";
    AsMethod(method)->line = line;
}

uint32_t InvocationCount(ScriptMethod* method)
{
    return AsMethod(method)->invocations.load();
}

ScriptObject* NewDelegate(ScriptMethod* method, ScriptObject* target)
{
    RtClass* klass = S().core.delegate;
    void* delegate = AllocateObject(klass, klass->instanceSize);
    // Written at the fixed offsets InvokeDelegate reads; for a static method target may be null.
    StoreAt(delegate, kDelegateMethodOffset, method);
    StoreAt(delegate, kDelegateTargetOffset, target);
    return static_cast<ScriptObject*>(delegate);
}

const char* ExceptionMessage(ScriptObject* exception)
{
    State& s = S();
    // The text lives in the state and is replaced by the next call, so copy it before asking for
    // another. A null exception, or one without a message, gives an empty string.
    s.lastMessage.clear();
    RtField* field = exception ? FindFieldIn(ClassOfObject(exception), "_message") : nullptr;
    void* message = field ? LoadAt<void*>(exception, field->offset) : nullptr;
    if (message)
    {
        const int32_t length = LoadAt<int32_t>(message, kScriptStringLengthOffset);
        s.lastMessage = EncodeUtf8(reinterpret_cast<const uint16_t*>(static_cast<char*>(message) +
                                                                     kScriptStringCharsOffset),
                                   size_t(length));
    }
    return s.lastMessage.c_str();
}

void AddRoot(ScriptObject* object)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // A root holds until the next reset; there is no call to take a single one away.
    S().roots.push_back(object);
}

int32_t CollectionCount()
{
    return S().collections;
}

int32_t LiveHandleCount()
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    int32_t count = 0;
    for (const RtHandle& handle : S().handles)
        count += handle.used ? 1 : 0;
    return count;
}

int32_t NativeMethodCount()
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return int32_t(S().nativeMethods.size());
}

const char* NativeMethodName(int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // The text belongs to the registry entry, and a later registration may move the entries, so
    // use it before registering more or resetting.
    return index >= 0 && index < int32_t(S().nativeMethods.size()) ? S().nativeMethods[size_t(index)].first.c_str()
                                                                    : nullptr;
}

const void* NativeMethodFunction(int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return index >= 0 && index < int32_t(S().nativeMethods.size()) ? S().nativeMethods[size_t(index)].second
                                                                    : nullptr;
}

int32_t IsLeafNativeMethod(const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    return S().leafNativeMethods.count(name ? name : "") ? 1 : 0;
}

const void* FindNativeMethod(const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    for (const auto& entry : S().nativeMethods)
    {
        // With a name registered twice, the earlier function is returned.
        if (entry.first == (name ? name : ""))
            return entry.second;
    }
    return nullptr;
}

int32_t CallAsManaged(TestManagedCall call, void* context, ScriptObject** exception)
{
    if (exception)
        *exception = nullptr;
    try
    {
        // Gives native code a frame in which RaiseException can be caught, as InvokeMethod does
        // for method bodies. The result is 1 after a raise and 0 otherwise; C++ exceptions of
        // other types pass through.
        call(context);
    }
    catch (const ManagedRaise& raise)
    {
        if (exception)
            *exception = raise.exception;
        return 1;
    }
    return 0;
}

} // namespace TestRuntimeControl
