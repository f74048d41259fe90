/*
 * Moves the fields of managed script objects through the serialization passes by turning a script
 * class into a list of steps and then running that list. Building walks the class, selects its
 * fields and pairs each with a routine instantiated for the pass type; running calls the routines
 * in list order, with a target that locates the fields. Lists for five of the six passes are built
 * together on first use and shared between threads through the class record, while the swapped
 * read gets a temporary list per call. Steps of a nested record follow their owner, which has to
 * take them from the shared cursor.
 */
#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/GuiStyleRecord.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptClassRecord.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "script/manager/ScriptTransferSteps.h"
#include "object/serialize/GradientTransfer.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/TransferEntries.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <mutex>
#include <type_traits>
#include <vector>

namespace
{

// Source lines of the field selection's messages.
constexpr int kDepthWarningLine = 0x1d0;
constexpr int kWideEnumErrorLine = 0x1e2;
constexpr uint32_t kErrorMode = 1;
constexpr uint32_t kWarningMode = 0x200;

// The sixteen floats of a matrix, column by column as the managed struct lays them out.
struct ScriptMatrix
{
    float m[16];
};
// A layer mask: one 32-bit word with its own stored form.
struct ScriptLayerBits
{
    uint32_t bits;
};
constexpr const char* kMatrixTypeName = "Matrix4x4f";
// Entry i names m[i], with the row digit first: m[1] is row 1 of column 0, hence e10, and m[4]
// opens column 1, hence e01. Passes that go by name use these strings as stored field names, so
// another spelling or order would no longer match data already written.
constexpr const char* kMatrixElementNames[16] = {"e00", "e10", "e20", "e30", "e01", "e11", "e21", "e31",
                                                 "e02", "e12", "e22", "e32", "e03", "e13", "e23", "e33"};
constexpr const char* kRecordElementFallbackTypeName = "Generic";
constexpr const char* kCallbackInterfaceName = "ISerializationCallbackReceiver";
constexpr const char* kBeforeSerializeName = "OnBeforeSerialize";
constexpr const char* kAfterDeserializeName = "OnAfterDeserialize";

// The program code of a pass type. A type without a specialization gets 0, so a new pass needs its
// own line here, a case in BuildScriptTransferProgram and an overload of TransferScriptFields.
template <class P> constexpr uint16_t kPassCodeOf = 0;
template <> constexpr uint16_t kPassCodeOf<BinaryReader> = kScriptPassBinaryRead;
template <> constexpr uint16_t kPassCodeOf<SwappedBinaryReader> = kScriptPassSwappedRead;
template <> constexpr uint16_t kPassCodeOf<BinaryWriter> = kScriptPassBinaryWrite;
template <> constexpr uint16_t kPassCodeOf<LayoutTreeReader> = kScriptPassLayoutTreeRead;
template <> constexpr uint16_t kPassCodeOf<TypeLayoutBuilder> = kScriptPassLayout;
template <> constexpr uint16_t kPassCodeOf<ReferenceRemapper> = kScriptPassReferences;

template <class P>
constexpr bool kIsBinaryRead = std::is_same_v<P, BinaryReader> || std::is_same_v<P, SwappedBinaryReader>;
template <class P> constexpr bool kIsRemap = std::is_same_v<P, ReferenceRemapper>;
template <class P> constexpr bool kIsLayout = std::is_same_v<P, TypeLayoutBuilder>;
template <class P> constexpr bool kIsTreeRead = std::is_same_v<P, LayoutTreeReader>;

// Tells whether a pass that is not a reader still puts changed values into the managed object. The
// remapper decides this at run time; the constant false for the other passes lets shared code ask
// without a branch per pass type.
template <class P> bool WritesBack(P& pass)
{
    if constexpr (kIsRemap<P>)
        return pass.WritesBack();
    else
        return false;
}

// What a field's type is moved as.
enum class ValueKind
{
    None, // a nested record, when its class is one
    Skip, // left out
    Bool,
    I1,
    U1,
    Char,
    I2,
    U2,
    I4,
    U4,
    I8,
    U8,
    R4,
    R8,
    String,
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Rect,
    Color,
    Matrix,
    AABB,
    PackedColor,
    LayerBits,
    ObjectRef,
    // Wrapped native values: the managed object owns the native record its
    // native pointer designates.
    Curve,
    Gradient,
    Offsets,
    GuiStyle, // only while the GUI module is there to own the class
};

// None means "not a plain number, bool or character". SelectValueKind relies on that twice: to go
// on to the class tests, and to refuse an enumeration whose underlying type has no plain kind.
ValueKind PlainKind(int32_t kind)
{
    switch (kind)
    {
    case kScriptTypeBoolean: return ValueKind::Bool;
    case kScriptTypeChar: return ValueKind::Char;
    case kScriptTypeInt8: return ValueKind::I1;
    case kScriptTypeUInt8: return ValueKind::U1;
    case kScriptTypeInt16: return ValueKind::I2;
    case kScriptTypeUInt16: return ValueKind::U2;
    case kScriptTypeInt32: return ValueKind::I4;
    case kScriptTypeUInt32: return ValueKind::U4;
    case kScriptTypeInt64: return ValueKind::I8;
    case kScriptTypeUInt64: return ValueKind::U8;
    case kScriptTypeFloat: return ValueKind::R4;
    case kScriptTypeDouble: return ValueKind::R8;
    default: return ValueKind::None;
    }
}

// The value transfer of a type (the same rules for single fields and sequence
// elements); needsObject: the routine reads or stores objects (references).
ValueKind SelectValueKind(ScriptClass* klass, int32_t kind, const CoreScriptClassTable& core, bool& needsObject,
                          uint32_t& metaFlags, bool logErrors)
{
    // The two outputs behave differently: needsObject is set afresh by each call, while metaFlags
    // keeps the caller's bits and only gains new ones.
    needsObject = false;
    if (kind == kScriptTypeBoolean)
        metaFlags |= kScriptBoolMetaFlag;
    if (kind == kScriptTypeChar)
        metaFlags |= kScriptCharMetaFlag;
    // Plain kinds return before klass is looked at. The enumeration case at the end depends on
    // this order, since it calls back in with a null class.
    if (ValueKind plain = PlainKind(kind); plain != ValueKind::None)
        return plain;
    if (kind == kScriptTypeString)
        return ValueKind::String;
    if (kind != kScriptTypeValueType && kind != kScriptTypeClass)
        return ValueKind::None;
    // Skip and not None: None would make DispatchField try the nested record path, here with a
    // null class.
    if (!klass)
        return ValueKind::Skip;
    // The known classes are matched by identity before the general tests. Without these lines a
    // vector or colour would end as None and be moved as a nested record, step by step, instead of
    // with its own transfer.
    if (klass == core.Vector3Class)
        return ValueKind::Vector3;
    if (klass == core.Vector2Class)
        return ValueKind::Vector2;
    if (klass == core.Vector4Class)
        return ValueKind::Vector4;
    if (klass == core.RectClass)
        return ValueKind::Rect;
    if (klass == core.QuaternionClass)
        return ValueKind::Quaternion;
    if (klass == core.Matrix4x4Class)
        return ValueKind::Matrix;
    if (klass == core.BoundsClass)
        return ValueKind::AABB;
    if (klass == core.ColorClass)
        return ValueKind::Color;
    if (klass == core.Color32Class)
        return ValueKind::PackedColor;
    if (klass == core.LayerMaskClass)
        return ValueKind::LayerBits;
    // The remapper gives a null wrapped field its default object, so these
    // store objects too.
    if (klass == core.AnimationCurveClass || klass == core.GradientClass || klass == core.RectOffsetClass)
    {
        needsObject = true;
        return klass == core.AnimationCurveClass ? ValueKind::Curve
               : klass == core.GradientClass     ? ValueKind::Gradient
                                                 : ValueKind::Offsets;
    }
    if (kind == kScriptTypeClass)
    {
        // The style class is known through the GUI module alone. Without the module the field
        // simply goes on to the tests below.
        ImmediateGuiModuleInterface* gui = GetImmediateGuiModule();
        if (gui && klass == gui->GetGuiStyleScriptClass())
        {
            needsObject = true;
            return ValueKind::GuiStyle;
        }
    }
    // A class derived from the engine's object class is moved as an instance id, not by its
    // contents. This is also why such a class may hold a field of its own type without endless
    // nesting.
    if (kind == kScriptTypeClass && core.EngineObjectClass && ScriptClassIsSubclassOf(klass, core.EngineObjectClass))
    {
        needsObject = true;
        return ValueKind::ObjectRef;
    }
    if (kind == kScriptTypeValueType && ScriptClassIsEnum(klass))
    {
        // An enumeration is moved as its underlying integer: one over a byte comes out as U1 and
        // later gets ValueStep for uint8_t. One over a 64-bit integer is left out with an error.
        const int32_t underlying = GetScriptTypeKind(GetScriptEnumUnderlyingType(klass));
        if (underlying == kScriptTypeInt64 || underlying == kScriptTypeUInt64 || PlainKind(underlying) == ValueKind::None)
        {
            // The depth check in IsScriptFieldSerialized asks for the kind with logErrors off,
            // because DispatchField may select the same field again and would report it a second
            // time.
            if (logErrors)
            {
                String text("An enumeration over a 64-bit integer cannot be serialized: ");
                if (const char* nameSpace = GetScriptClassNamespace(klass); nameSpace && *nameSpace)
                    text.append(nameSpace).append(".");
                text.append(GetScriptClassName(klass));
                LogMessage(text.c_str(), 0, "", kWideEnumErrorLine, kErrorMode);
            }
            return ValueKind::Skip;
        }
        return SelectValueKind(nullptr, underlying, core, needsObject, metaFlags, logErrors);
    }
    return ValueKind::None;
}

// ---- moving one value ----------------------------------------------------------------------------

template <class P> void TransferMatrix(P& pass, ScriptMatrix& value, const char* name, uint32_t metaFlags)
{
    // When the composite cannot be opened the value stays as it is, and EndComposite must not be
    // called, as nothing was begun.
    if (!pass.BeginComposite(name, kMatrixTypeName, &value, metaFlags))
        return;
    // Passes that move raw bytes take the sixteen floats as one run; the others need a named
    // scalar for each. Both go through m in the same order, so the two forms agree on the sequence
    // of the values.
    if constexpr (PassTraits<P>::kMovesBytes)
        pass.TransferArrayElements(value.m, 16, kFloatTypeName);
    else
    {
        for (int i = 0; i < 16; ++i)
            pass.TransferScalar(value.m[i], kMatrixElementNames[i], kFloatTypeName, 0);
    }
    pass.EndComposite();
}

// Picks the transfer by C++ type at compile time; the static_assert at the end turns an unhandled
// type into a compile error. Scalars below four bytes are followed by Align, so a single bool or
// int16_t field does not leave the next field at an odd position.
template <class P, class T> void MoveValue(P& pass, T& value, const char* name, uint32_t metaFlags)
{
    if constexpr (std::is_arithmetic_v<T>)
    {
        pass.TransferScalar(value, name, ScalarTypeName<T>(), metaFlags);
        if constexpr (sizeof(T) < 4)
            pass.Align();
    }
    else if constexpr (std::is_same_v<T, Vector2>)
        TransferVector2(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, Vector3>)
        TransferVector3(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, Vector4>)
        TransferVector4(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, Quaternion>)
        TransferQuaternion(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, Rect>)
        TransferRect(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, Color>)
        TransferColor(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, AABB>)
        TransferAABB(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, ScriptMatrix>)
        TransferMatrix(pass, value, name, metaFlags);
    else if constexpr (std::is_same_v<T, PackedColor>)
        TransferPackedColor(pass, value, name, metaFlags);
    else
    {
        static_assert(std::is_same_v<T, ScriptLayerBits>);
        TransferLayerBits(pass, value.bits, name, metaFlags);
    }
}

// Null when the target has no base, as in the layout pass over record elements, where a class is
// described without an instance. The step routines must then still move or describe a value, but
// may not touch managed memory.
char* FieldAddressOf(const ScriptTransferStep& step, const ScriptTransferContext& context)
{
    return context.target.base ? context.target.FieldAddress(step.data.fieldOffset) : nullptr;
}

// ---- single values ----------------------------------------------------------------------------------

template <class P, class T> void ValueStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    char* address = FieldAddressOf(step, context);
    // The layout pass records where each field lives (the animation binder
    // addresses script fields through it), so it describes the field's own
    // storage; it reads and writes nothing.
    if constexpr (kIsLayout<P>)
    {
        if (address)
        {
            MoveValue(pass, *reinterpret_cast<T*>(address), step.data.fieldName, step.data.metaFlags);
            return;
        }
    }
    // The temporary starts with the field's present value, or zero without an address. A reader
    // that leaves it untouched therefore writes the old value back, and a writer without an
    // address still puts out a value of the right size.
    T value{};
    if (address)
        std::memcpy(&value, address, sizeof(T));
    MoveValue(pass, value, step.data.fieldName, step.data.metaFlags);
    if constexpr (PassTraits<P>::kReads)
    {
        // Copying back is limited to readers. The remapper also comes through here in type, but a
        // plain value has nothing for it to change.
        if (address)
            std::memcpy(address, &value, sizeof(T));
    }
}

// Short texts are read on the stack: a managed string is made from them directly.
constexpr uint32_t kStackStringBytes = 256;

template <class P> void ReadStringField(P& pass, char* address)
{
    uint32_t length = 0;
    pass.ReadScalar(length);
    // A length the remaining data cannot hold becomes 0, so neither the buffer nor the runtime is
    // asked for an absurd size. The field then gets an empty string.
    if (!pass.AcceptCount(length, 1))
        length = 0;
    ScriptObject* string;
    // The limit is inclusive: a text of exactly 256 bytes fills the buffer, since the length is
    // passed along and no terminator is needed. A text of 257 bytes takes the heap path.
    if (length <= kStackStringBytes)
    {
        char buffer[kStackStringBytes];
        pass.ReadBytes(buffer, length);
        string = NewScriptStringWithLength(buffer, length);
    }
    else
    {
        String text;
        text.resize(length);
        pass.ReadBytes(text.data(), length);
        string = NewScriptStringWithLength(text);
    }
    // Text bytes can end anywhere, so the position is aligned before the next field. This and the
    // reads above happen even without an address, because the stream has to move on by the same
    // amount either way.
    pass.Align();
    if (address)
        StoreScriptReferenceAt(address, string);
}

template <class P> void StringStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    char* address = FieldAddressOf(step, context);
    // The binary readers skip the String detour used below and build the managed string straight
    // from the bytes. They also need no FieldWasRead test, since binary data has no field names by
    // which a field could be absent.
    if constexpr (kIsBinaryRead<P>)
    {
        ReadStringField(pass, address);
        return;
    }
    String text;
    if constexpr (!PassTraits<P>::kReads)
    {
        if (address)
            text = ScriptStringToStdString(ReadScriptReferenceAt(address));
    }
    TransferString(pass, text, step.data.fieldName, step.data.metaFlags);
    if constexpr (PassTraits<P>::kReads)
    {
        // A field absent from the stored tree keeps the string the object already has, such as one
        // set by its constructor; storing the empty text here would wipe it.
        if (address && FieldWasRead(pass))
            StoreScriptReferenceAt(address, NewScriptStringWithLength(text));
    }
}

// "ORef<$" + class name + ">", whatever the name's length.
String ObjectRefTypeName(ScriptClass* klass)
{
    String name(kScriptObjectRefTypePrefix);
    const char* className = GetScriptClassName(klass);
    name.append(className ? className : "");
    name.append(">");
    return name;
}

// A pass on a loader thread may not load objects the main thread's way: it
// takes what the store can hand out safely there.
ScriptObject* ScriptObjectForId(InstanceId id, bool threaded)
{
    // Id 0 stands for no reference. It is answered before the two ways part, so neither the
    // threaded look-up nor the loading one is entered for it.
    if (id == 0)
        return nullptr;
    return threaded ? GetOrCreateScriptObject(ResolveObjectRef(id, true)) : GetOrCreateScriptObjectById(id);
}

template <class P> bool ResolvesThreaded(const P& pass)
{
    return pass.HasTransferFlag(kTransferThreadedResolve);
}

template <class P> void ObjectRefStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    char* address = FieldAddressOf(step, context);
    // Stays 0, the null reference, when there is no address to read from. For the passes that do
    // not read, the wrapper in the field supplies the id, and a null or dead wrapper gives 0 as
    // well.
    InstanceId id = 0;
    if constexpr (!PassTraits<P>::kReads)
    {
        if (address)
            id = ScriptObjectInstanceId(ReadScriptReferenceAt(address));
    }
    // The tree reader is given the general type name, while the other passes name the field's
    // exact class. The name with the class in it is thus built only where it is used.
    if constexpr (kIsTreeRead<P>)
        TransferObjectRef(pass, id, step.data.fieldName, kScriptObjectRefFallbackTypeName, step.data.metaFlags);
    else
    {
        const String typeName = ObjectRefTypeName(step.data.fieldClass);
        // As for values, the layout describes the reference's own slot.
        InstanceId& described = kIsLayout<P> && address ? *reinterpret_cast<InstanceId*>(address) : id;
        TransferObjectRef(pass, described, step.data.fieldName, typeName.c_str(), step.data.metaFlags);
    }
    // The transfer above has already run, so a stream reader has consumed the id even though there
    // is no field to put it in.
    if (!address)
        return;
    if constexpr (PassTraits<P>::kReads)
    {
        // An absent field keeps its reference. An id that was read is turned into a wrapper here,
        // which can load the native object unless the pass resolves threaded.
        if (FieldWasRead(pass))
            StoreScriptReferenceAt(address, ScriptObjectForId(id, ResolvesThreaded(pass)));
    }
    else if constexpr (kIsRemap<P>)
    {
        // The remapper has changed id in place by now. With WritesBack off it has only visited the
        // reference, and the field must not be touched.
        if (pass.WritesBack())
            StoreScriptReferenceAt(address, ScriptObjectForId(id, ResolvesThreaded(pass)));
    }
}

// ---- wrapped native values ------------------------------------------------------------------------------

// The offsets record the managed offsets class wraps: four 32-bit integers,
// stored as the GUI style stores its own.
using ScriptOffsetsRecord = EdgeOffsets;

// A native value's own transfer and copy, per wrapped type.
template <class N> struct WrappedValue;
// The template is declared without a body, so a wrapped type lacking a specialization fails to
// compile. Each specialization offers the same three functions: Transfer moves a value, Copy fills
// a temporary from the managed object's native record, and CopyInto goes the other way. The
// untyped pointers must designate a record of exactly this type.
template <> struct WrappedValue<KeyframeCurve>
{
    template <class P> static void Transfer(P& pass, KeyframeCurve& value, const char* name, uint32_t metaFlags)
    {
        value.Transfer(pass, name, metaFlags);
    }
    static void Copy(KeyframeCurve& to, const void* from) { to.Assign(*static_cast<const KeyframeCurve*>(from)); }
    static void CopyInto(void* to, const KeyframeCurve& from) { static_cast<KeyframeCurve*>(to)->Assign(from); }
};
template <> struct WrappedValue<Gradient>
{
    template <class P> static void Transfer(P& pass, Gradient& value, const char* name, uint32_t metaFlags)
    {
        TransferGradient(pass, value, name, metaFlags);
    }
    static void Copy(Gradient& to, const void* from) { to.Assign(*static_cast<const Gradient*>(from)); }
    static void CopyInto(void* to, const Gradient& from) { static_cast<Gradient*>(to)->Assign(from); }
};
template <> struct WrappedValue<ScriptOffsetsRecord>
{
    template <class P> static void Transfer(P& pass, ScriptOffsetsRecord& value, const char* name, uint32_t metaFlags)
    {
        TransferEdgeOffsets(pass, value, name, metaFlags);
    }
    // A plain byte copy is enough here because the record is four integers with nothing owned
    // behind them. The other wrapped types go through their own assignment.
    static void Copy(ScriptOffsetsRecord& to, const void* from) { std::memcpy(&to, from, sizeof to); }
    static void CopyInto(void* to, const ScriptOffsetsRecord& from) { std::memcpy(to, &from, sizeof from); }
};
template <> struct WrappedValue<ControlStyle>
{
    // The style holds references (its textures and font): the remapper goes
    // through a copy of it.
    static constexpr bool kHoldsReferences = true;
    template <class P> static void Transfer(P& pass, ControlStyle& value, const char* name, uint32_t metaFlags)
    {
        TransferControlStyle(pass, value, name, metaFlags);
    }
    static void Copy(ControlStyle& to, const void* from) { to = *static_cast<const ControlStyle*>(from); }
    static void CopyInto(void* to, const ControlStyle& from) { *static_cast<ControlStyle*>(to) = from; }
};

template <class N> constexpr bool HoldsReferences()
{
    // Only a specialization that declares the constant can hold references; the others need not
    // mention it and count as false. A new wrapped type with references inside has to declare it,
    // or the remapper will pass its contents by.
    if constexpr (requires { WrappedValue<N>::kHoldsReferences; })
        return WrappedValue<N>::kHoldsReferences;
    else
        return false;
}

// A style read into its managed object lets the GUI's class refresh what it
// keeps beside the record.
template <class N> void AfterRead(ScriptObject* object)
{
    if constexpr (std::is_same_v<N, ControlStyle>)
    {
        if (!object)
            return;
        // The method is looked up on the object's actual class, without parameters. When it is not
        // found the refresh is left out and the values read stay in place. Invoking it runs
        // managed code in the middle of a read, so the record must be completely copied in before
        // this call.
        const ScriptMethodRef method = FindScriptMethod(GetScriptObjectClass(object), kStyleRefreshMethodName, 0);
        if (method.IsNull())
            return;
        ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(object, method);
        call.Invoke();
    }
    else
        (void)object;
}

// The native record of a wrapped value's managed object; null without one.
void* WrappedNative(ScriptObject* object)
{
    // Null comes back both for a null object and for one whose native record is gone, so the copy
    // helpers below need a single test for the two cases.
    return object ? GetScriptWrapperTarget(object) : nullptr;
}

// The object's native value into a temporary; a null object (or one without
// its record) leaves the temporary default.
template <class N> void CopyOutOf(ScriptObject* object, N& value)
{
    if (const void* native = WrappedNative(object))
        WrappedValue<N>::Copy(value, native);
}

template <class N> void CopyInto(ScriptObject* object, const N& value)
{
    if (void* native = WrappedNative(object))
        WrappedValue<N>::CopyInto(native, value);
}

// One field: a temporary of the native type, copied from the field's object
// (a new default one, not kept, when the field is null) and transferred with
// the type's own transfer; readers copy it into the object, made when the
// field is null, and store the object in the field.
template <class P, class N> void WrappedStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    char* address = FieldAddressOf(step, context);
    ScriptClass* klass = step.data.fieldClass;
    // A value without references: the remapper only fills a null field. One
    // with references is copied out, remapped and copied back.
    if constexpr (kIsRemap<P>)
    {
        if (!address)
            return;
        // The last argument asks for a new object to be kept in the field. Filling a null field
        // does not depend on WritesBack; only the copy back of remapped references does.
        ScriptObject* object = GetOrCreateReferenceAt(address, klass, true);
        if constexpr (HoldsReferences<N>())
        {
            N value{};
            CopyOutOf(object, value);
            WrappedValue<N>::Transfer(pass, value, step.data.fieldName, step.data.metaFlags);
            if (pass.WritesBack())
                CopyInto(object, value);
        }
        else
            (void)pass;
        return;
    }
    // For readers the temporary starts out default and is not loaded from the object. A part of
    // the value that the stored data lacks thus ends as the default, not as what the object held
    // before.
    N value{};
    if constexpr (!PassTraits<P>::kReads)
    {
        // Here the object made for a null field is not kept: writing or describing puts out
        // default values and leaves the managed field null.
        if (address)
            CopyOutOf(GetOrCreateReferenceAt(address, klass, false), value);
    }
    WrappedValue<N>::Transfer(pass, value, step.data.fieldName, step.data.metaFlags);
    if constexpr (PassTraits<P>::kReads)
    {
        // An absent field is left alone, null included. Only after a successful read is an object
        // made where needed, filled, and then refreshed, in that order.
        if (address && FieldWasRead(pass))
        {
            ScriptObject* object = GetOrCreateReferenceAt(address, klass, true);
            CopyInto(object, value);
            AfterRead<N>(object);
        }
    }
}

// A sequence goes through a native vector of the type; null elements are
// made (default-constructed) for writing, and every element is made for reading.
template <class P, class N> void WrappedElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    ScriptSequencePair& pair = context.sequence;
    ScriptClass* elementClass = step.data.elementClass;
    // The element type is known to hold no references, so there is nothing to remap and the native
    // vector is never built.
    if constexpr (kIsRemap<P> && !HoldsReferences<N>())
    {
        (void)pass;
        return;
    }
    std::vector<N> values;
    if constexpr (!PassTraits<P>::kReads)
    {
        // The array test guards the layout pass, which can come here with no array and a count of
        // -1.
        for (int32_t i = 0; pair.array && i < pair.count; ++i)
        {
            ScriptObject* element = GetScriptArrayElementRef(pair.array, uint32_t(i));
            if (!element)
            {
                element = NewScriptObject(elementClass);
                if (element)
                {
                    RunDefaultConstructor(element);
                    // Unlike a single null field, a null element is replaced in the managed array
                    // itself, also when the pass is only writing or describing.
                    SetScriptArrayElementRef(pair.array, uint32_t(i), element);
                }
            }
            // One value is added per element, even when its object could not be made; it then
            // stays default. This keeps values[i] in step with element i, which the copy back
            // after a remap relies on.
            values.emplace_back();
            CopyOutOf(element, values.back());
        }
    }
    TransferArray(pass, values, step.data.fieldName, uint32_t(sizeof(int32_t)), step.data.metaFlags,
                  [](P& p, N& value) { WrappedValue<N>::Transfer(p, value, kArrayElementFieldName, 0); });
    if constexpr (PassTraits<P>::kReads)
    {
        if (!FieldWasRead(pass))
            return;
        // Resizing may replace the array by a new one full of nulls, so the elements are looked up
        // only afterwards and made where missing. With an unchanged count the old array and its
        // objects are reused: two stored over two existing elements fill the same two objects.
        ResizeScriptSequence(pair, uint32_t(values.size()), elementClass);
        for (uint32_t i = 0; pair.array && i < values.size(); ++i)
        {
            ScriptObject* element = GetScriptArrayElementRef(pair.array, i);
            if (!element)
            {
                element = NewScriptObject(elementClass);
                // A failed allocation leaves this one element null; the loop goes on because its
                // value has already been read into the vector and the later elements do not depend
                // on it.
                if (!element)
                    continue;
                RunDefaultConstructor(element);
                SetScriptArrayElementRef(pair.array, i, element);
            }
            CopyInto(element, values[i]);
            AfterRead<N>(element);
        }
    }
    else if constexpr (kIsRemap<P>)
    {
        // The remapped references go back into the same elements.
        for (uint32_t i = 0; pass.WritesBack() && pair.array && i < values.size(); ++i)
            CopyInto(GetScriptArrayElementRef(pair.array, i), values[i]);
    }
}

// ---- nested records and calls --------------------------------------------------------------------------

template <class P> void NestedRecordStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    const ScriptTransferTarget target = ResolveNestedFieldTarget(step.data, context.target);
    // The nested steps are taken from the shared cursor before any return below. If the tree
    // reader left first, for an absent field, the outer run would go on with the record's inner
    // steps as if they belonged to the outer class.
    const ScriptStepCursor nested = context.cursor->TakeFollowing(step.data.nestedCount);
    const ScriptStepData& data = step.data;
    if constexpr (kIsLayout<P>)
    {
        pass.BeginField(data.fieldName, data.typeName, nullptr, data.metaFlags);
        RunTransferSteps(nested, &pass, target);
        pass.EndField();
    }
    else if constexpr (kIsTreeRead<P>)
    {
        // When the record is absent none of its steps run, which includes its callback after
        // reading. Otherwise the node has to stay open while the steps run, since they look their
        // fields up inside it.
        if (pass.BeginField(data.fieldName, data.typeName, nullptr, true) == kFieldMissing)
            return;
        RunTransferSteps(nested, &pass, target);
        pass.EndField();
    }
    else if constexpr (kIsRemap<P>)
    {
        // The remapper has no field node to carry the flags, so they are pushed for the length of
        // the nested run. Push and pop test the same unchanged word and therefore stay paired.
        if (data.metaFlags)
            pass.PushMetaFlags(data.metaFlags);
        RunTransferSteps(nested, &pass, target);
        if (data.metaFlags)
            pass.PopMetaFlags();
    }
    else
        RunTransferSteps(nested, &pass, target);
}

// Runs a callback in the passes it belongs to. BuildCommands sets flagA on the call before
// serializing and flagB on the one after. A binary write runs only the first and the readers only
// the second. The remapper runs the first always and the second when it writes back. The layout
// pass runs neither, as it moves no values.
template <class P> void CallStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    const ScriptStepData& data = step.data;
    if constexpr (std::is_same_v<P, BinaryWriter>)
    {
        if (data.flagB)
            return;
    }
    else if constexpr (kIsRemap<P>)
    {
        if (data.flagB && !pass.WritesBack())
            return;
    }
    else if constexpr (kIsLayout<P>)
    {
        if (data.flagA || data.flagB)
            return;
    }
    else
    {
        if (data.flagA)
            return;
    }
    (void)pass;
    const ScriptTransferTarget& target = context.target;
    // Without an instance there is nothing to call the method on; the step is then passed over.
    if (!target.base)
        return;
    // A value stored inline is called through the address of its storage.
    ScriptObject* receiver = reinterpret_cast<ScriptObject*>(target.isObject ? target.base
                                                                               : target.base + target.offset);
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(receiver, data.method);
    call.Invoke();
}

// ---- sequences ------------------------------------------------------------------------------------------

void ResizeSequence(ScriptSequencePair& pair, uint32_t count, ScriptClass* elementClass)
{
    ResizeScriptSequence(pair, count, elementClass);
}

// Reverses the bytes of a block just read from data of the other byte order. The unit is the
// number, not the element: a 12-byte Vector3 counts as three 32-bit words, so two of them give n =
// 2 * (12 / 4) = 6 swaps. Single bytes and packed colours are left as they are.
template <class T> void SwapUnits(T* data, uint32_t count)
{
    if constexpr (std::is_arithmetic_v<T>)
    {
        if constexpr (sizeof(T) > 1)
            for (uint32_t i = 0; i < count; ++i)
                data[i] = SwapBytes(data[i]);
    }
    else if constexpr (!std::is_same_v<T, PackedColor>)
    {
        static_assert(sizeof(T) % 4 == 0);
        uint32_t* words = reinterpret_cast<uint32_t*>(data);
        const size_t n = size_t(count) * (sizeof(T) / 4);
        for (size_t i = 0; i < n; ++i)
            words[i] = SwapBytes(words[i]);
    }
}

template <class P, class T> void TransferValueSequence(P& pass, DynamicArray<T>& values, const char* name,
                                                       uint32_t metaFlags)
{
    // Numbers go to the plain array transfer and not to MoveValue, which would call Align after
    // each element below four bytes. In the binary form of ValueElements small elements lie side
    // by side and Align comes once, after the last.
    if constexpr (std::is_arithmetic_v<T>)
        TransferPlainArray(pass, values, name, metaFlags);
    else
        TransferArray(pass, values, name, uint32_t(sizeof(T)), metaFlags,
                      [](P& p, T& value) { MoveValue(p, value, kArrayElementFieldName, 0); });
}

// Elements held inline in the managed array, moved as one block by the binary passes.
template <class P, class T> void ValueElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    ScriptSequencePair& pair = context.sequence;
    const ScriptStepData& data = step.data;
    if constexpr (std::is_same_v<P, BinaryWriter>)
    {
        // A count of -1, the mark for no array, is written as 0 like an empty one. The element
        // address is taken only for a positive count, since there may be no array behind it.
        const uint32_t count = pair.count > 0 ? uint32_t(pair.count) : 0;
        pass.WriteScalar(count);
        if (count)
            pass.WriteBytes(ScriptArrayElementAddress(pair.array, 0, int32_t(sizeof(T))),
                            uint32_t(count * sizeof(T)));
        // Three int16_t elements are 6 bytes, not a whole number of 32-bit words, so the position
        // is aligned after the block. Elements of four bytes and more need no such step. The
        // reader below has to make the same choice, or it would lose its place.
        if constexpr (sizeof(T) < 4)
            pass.Align();
    }
    else if constexpr (kIsBinaryRead<P>)
    {
        uint32_t count = 0;
        pass.ReadScalar(count);
        // A corrupt count must not make the runtime allocate what the data cannot hold.
        if (!pass.AcceptCount(count, uint32_t(sizeof(T))))
            count = 0;
        // This runs for a count of 0 too, so a field that was null gets an empty array. The
        // address of the elements may be taken only afterwards, since the old array can have been
        // replaced.
        ResizeSequence(pair, count, data.elementClass);
        if (count && pair.array)
        {
            T* elements = static_cast<T*>(ScriptArrayElementAddress(pair.array, 0, int32_t(sizeof(T))));
            pass.ReadBytes(elements, uint32_t(count * sizeof(T)));
            if constexpr (std::is_same_v<T, bool>)
            {
                // Any byte can be in the data, but a bool may only hold 0 or 1, so a stored 7
                // becomes 1. The bytes are reached as unsigned char because reading such a value
                // through a bool would be undefined.
                unsigned char* bytes = reinterpret_cast<unsigned char*>(elements);
                for (uint32_t i = 0; i < count; ++i)
                    bytes[i] = bytes[i] != 0;
            }
            if constexpr (P::kSwapsBytes)
                SwapUnits(elements, count);
        }
        if constexpr (sizeof(T) < 4)
            pass.Align();
    }
    else if constexpr (kIsRemap<P>)
    {
        (void)pass;
    }
    else
    {
        // The layout pass hands over this empty array even when the managed one has elements: it
        // describes the kind of sequence, not its contents. The tree reader fills it and the
        // result is copied over as one block.
        DynamicArray<T> values(MemoryCategory::Temporary);
        TransferValueSequence(pass, values, data.fieldName, data.metaFlags);
        if constexpr (PassTraits<P>::kReads)
        {
            ResizeSequence(pair, values.size(), data.elementClass);
            if (pair.array && values.size())
                std::memcpy(ScriptArrayElementAddress(pair.array, 0, int32_t(sizeof(T))), values.data(),
                            values.size() * sizeof(T));
        }
    }
}

// Strings and object references go through a native vector of the engine's own type.
template <class P> void StringElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    ScriptSequencePair& pair = context.sequence;
    std::vector<String> texts;
    if constexpr (!PassTraits<P>::kReads)
    {
        // With no array the count is below 1 and the loop does not run, so the array is not
        // touched and an empty list goes out.
        for (int32_t i = 0; i < pair.count; ++i)
            texts.push_back(ScriptStringToStdString(GetScriptArrayElementRef(pair.array, uint32_t(i))));
    }
    TransferStringArray(pass, texts, step.data.fieldName, step.data.metaFlags);
    if constexpr (PassTraits<P>::kReads)
    {
        ResizeSequence(pair, uint32_t(texts.size()), step.data.elementClass);
        // Resizing can fail and leave no array, hence the test in the loop condition.
        for (uint32_t i = 0; pair.array && i < texts.size(); ++i)
            SetScriptArrayElementRef(pair.array, i, NewScriptStringWithLength(texts[i]));
    }
}

template <class P> void ObjectRefElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    ScriptSequencePair& pair = context.sequence;
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    if constexpr (!PassTraits<P>::kReads)
        CopyScriptArrayToInstanceIds(pair, ids);
    const String typeName = ObjectRefTypeName(step.data.elementClass);
    TransferObjectRefArray(pass, ids, step.data.fieldName, typeName.c_str(), step.data.metaFlags);
    // For the remapper ids now holds the replaced values, and the wrappers are looked up again
    // from them. When it does not write back, the managed array stays exactly as it was.
    if (PassTraits<P>::kReads || WritesBack(pass))
        CopyInstanceIdsToScriptArray(ids.data(), ids.size(), pair, step.data.elementClass,
                                     ResolvesThreaded(pass));
}

// Elements that are records: the nested steps that follow run once per element.
template <class P> void RecordElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    const ScriptStepData& data = step.data;
    // Taken before any branch can return. An empty or absent sequence must still move the shared
    // cursor past the element's steps, or the outer run would carry them out on the wrong object.
    const ScriptStepCursor nested = context.cursor->TakeFollowing(data.nestedCount);
    ScriptSequencePair& pair = context.sequence;
    const char* elementTypeName = data.elementClass ? GetScriptClassName(data.elementClass)
                                                    : kRecordElementFallbackTypeName;
    ScriptElementCursor elements;
    // Runs the nested steps once per element, always over the same list. The cursor is set up
    // inside the call because it needs the array as it is after resizing, which may not be the one
    // the step began with.
    auto runAll = [&](uint32_t count)
    {
        InitElementCursor(elements, pair, data.elementClass, nested);
        for (uint32_t i = 0; i < count; ++i)
        {
            elements.index = i;
            PrepareElementTarget(elements);
            RunTransferSteps(elements.steps, &pass, elements.target);
        }
    };
    if constexpr (std::is_same_v<P, BinaryWriter>)
    {
        const uint32_t count = pair.count > 0 ? uint32_t(pair.count) : 0;
        pass.WriteScalar(count);
        if (count)
            runAll(count);
    }
    else if constexpr (kIsBinaryRead<P>)
    {
        uint32_t count = 0;
        pass.ReadScalar(count);
        // The stored size of a record is not known here, so the check assumes at least one byte
        // per element. That is weaker than the check in ValueElements, but still bounds the
        // allocation by the data left.
        if (!pass.AcceptCount(count, 1))
            count = 0;
        ResizeSequence(pair, count, data.elementClass);
        if (pair.array)
            runAll(count);
    }
    else if constexpr (kIsRemap<P>)
    {
        if (data.metaFlags)
            pass.PushMetaFlags(data.metaFlags);
        if (pair.count > 0)
            runAll(uint32_t(pair.count));
        if (data.metaFlags)
            pass.PopMetaFlags();
    }
    else if constexpr (kIsLayout<P>)
    {
        // A single element is described with a count of 0 and an empty target, so the inner steps
        // see no address. One description stands for all elements, and the result does not depend
        // on what the array holds now.
        uint32_t count = 0;
        pass.BeginArray(data.fieldName, data.sequenceTypeName, &count, data.metaFlags);
        pass.BeginField(kArrayElementFieldName, elementTypeName, nullptr, 0);
        RunTransferSteps(nested, &pass, ScriptTransferTarget{});
        pass.EndField();
        pass.EndArray();
    }
    else
    {
        uint32_t count = 0;
        // An absent array returns before the resize, so the managed array keeps its elements.
        if (!pass.BeginArray(data.fieldName, data.sequenceTypeName, count))
            return;
        ResizeSequence(pair, count, data.elementClass);
        InitElementCursor(elements, pair, data.elementClass, nested);
        if (count == 0 || !pair.array)
        {
            pass.EndArray();
            return;
        }
        // Element 0 is prepared before its node is opened, and both loops below skip the
        // preparation for i = 0 so it is not done twice.
        elements.index = 0;
        PrepareElementTarget(elements);
        const int opened = pass.BeginField(kArrayElementFieldName, elementTypeName, nullptr, true);
        if (opened == kFieldFixedSize)
        {
            // Stored elements of one size lie one after the other: the element node stays
            // open and moves from one to the next, and each element's fields are still
            // found by name inside it.
            const uint32_t elementZero = pass.GetFieldPosition();
            for (uint32_t i = 0; i < count && pass.SeekElement(elementZero, i); ++i)
            {
                elements.index = i;
                if (i > 0)
                    PrepareElementTarget(elements);
                RunTransferSteps(elements.steps, &pass, elements.target);
            }
            pass.EndField();
            pass.EndArray();
            return;
        }
        // An opened node is closed again, because the loop below opens each element itself, the
        // first included. A missing one was never opened and may not be closed.
        if (opened != kFieldMissing)
            pass.EndField();
        // Elements of varying size: each is found through the array's element index,
        // which the look-up above moved past element 0.
        pass.RestartElements();
        for (uint32_t i = 0; i < count; ++i)
        {
            elements.index = i;
            if (i > 0)
                PrepareElementTarget(elements);
            // An element that cannot be found is passed over: its target has been prepared, but
            // none of its steps run.
            if (pass.BeginField(kArrayElementFieldName, elementTypeName, nullptr, true) == kFieldMissing)
                continue;
            RunTransferSteps(elements.steps, &pass, elements.target);
            pass.EndField();
        }
        pass.EndArray();
    }
}

template <class P> void SequenceStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    P& pass = *static_cast<P*>(context.serializer);
    const ScriptStepData& data = step.data;
    // Decides both whether a missing list object is made and whether the array is stored at the
    // end, so a pass that only writes or describes leaves the field itself alone.
    const bool stores = PassTraits<P>::kReads || WritesBack(pass);
    ScriptArrayFieldRecord holder;
    ScriptSequencePair pair = GetScriptArrayField(holder, data, context.target, stores);
    if constexpr (std::is_same_v<P, BinaryWriter> || kIsRemap<P>)
    {
        // A field without an array is an empty sequence.
        if (pair.count == -1)
        {
            pair.array = holder.slot && stores ? NewScriptArray(data.elementClass,
                                                                GetScriptClassElementSize(data.elementClass), 0)
                                               : nullptr;
            pair.count = 0;
        }
    }
    // The element routine works on a copy of the context, so the sequence of an enclosing step is
    // not overwritten. The array it leaves behind is picked up from the copy afterwards, as
    // resizing may have made a new one.
    ScriptTransferContext elements = context;
    elements.sequence = pair;
    data.elementRoutine(step, elements);
    // The shared cursor may have moved past the element steps.
    context.cursor = elements.cursor;
    pair = elements.sequence;
    if (!stores || !holder.slot || pair.count == -1 || !pair.array)
        return;
    SetScriptArrayField(holder, pair, data.itemsField != nullptr);
}

// The routine for a single field. A managed character is moved as uint16_t like U2; what tells
// them apart is the meta flag set in SelectValueKind. None and Skip give null, which DispatchField
// reads as "no direct transfer".
template <class P> ScriptStepRoutine ScalarRoutine(ValueKind kind)
{
    switch (kind)
    {
    case ValueKind::Bool: return &ValueStep<P, bool>;
    case ValueKind::I1: return &ValueStep<P, int8_t>;
    case ValueKind::U1: return &ValueStep<P, uint8_t>;
    case ValueKind::Char: return &ValueStep<P, uint16_t>;
    case ValueKind::I2: return &ValueStep<P, int16_t>;
    case ValueKind::U2: return &ValueStep<P, uint16_t>;
    case ValueKind::I4: return &ValueStep<P, int32_t>;
    case ValueKind::U4: return &ValueStep<P, uint32_t>;
    case ValueKind::I8: return &ValueStep<P, int64_t>;
    case ValueKind::U8: return &ValueStep<P, uint64_t>;
    case ValueKind::R4: return &ValueStep<P, float>;
    case ValueKind::R8: return &ValueStep<P, double>;
    case ValueKind::String: return &StringStep<P>;
    case ValueKind::Vector2: return &ValueStep<P, Vector2>;
    case ValueKind::Vector3: return &ValueStep<P, Vector3>;
    case ValueKind::Vector4: return &ValueStep<P, Vector4>;
    case ValueKind::Quaternion: return &ValueStep<P, Quaternion>;
    case ValueKind::Rect: return &ValueStep<P, Rect>;
    case ValueKind::Color: return &ValueStep<P, Color>;
    case ValueKind::Matrix: return &ValueStep<P, ScriptMatrix>;
    case ValueKind::AABB: return &ValueStep<P, AABB>;
    case ValueKind::PackedColor: return &ValueStep<P, PackedColor>;
    case ValueKind::LayerBits: return &ValueStep<P, ScriptLayerBits>;
    case ValueKind::ObjectRef: return &ObjectRefStep<P>;
    case ValueKind::Curve: return &WrappedStep<P, KeyframeCurve>;
    case ValueKind::Gradient: return &WrappedStep<P, Gradient>;
    case ValueKind::Offsets: return &WrappedStep<P, ScriptOffsetsRecord>;
    case ValueKind::GuiStyle: return &WrappedStep<P, ControlStyle>;
    default: return nullptr;
    }
}

// The same choice for the elements of a sequence. A new ValueKind has to be added here as well as
// in ScalarRoutine: a kind that is in one table only gets null from the other and is left out
// there without a message.
template <class P> ScriptStepRoutine ElementRoutine(ValueKind kind)
{
    switch (kind)
    {
    case ValueKind::Bool: return &ValueElements<P, bool>;
    case ValueKind::I1: return &ValueElements<P, int8_t>;
    case ValueKind::U1: return &ValueElements<P, uint8_t>;
    case ValueKind::Char: return &ValueElements<P, uint16_t>;
    case ValueKind::I2: return &ValueElements<P, int16_t>;
    case ValueKind::U2: return &ValueElements<P, uint16_t>;
    case ValueKind::I4: return &ValueElements<P, int32_t>;
    case ValueKind::U4: return &ValueElements<P, uint32_t>;
    case ValueKind::I8: return &ValueElements<P, int64_t>;
    case ValueKind::U8: return &ValueElements<P, uint64_t>;
    case ValueKind::R4: return &ValueElements<P, float>;
    case ValueKind::R8: return &ValueElements<P, double>;
    case ValueKind::String: return &StringElements<P>;
    case ValueKind::Vector2: return &ValueElements<P, Vector2>;
    case ValueKind::Vector3: return &ValueElements<P, Vector3>;
    case ValueKind::Vector4: return &ValueElements<P, Vector4>;
    case ValueKind::Quaternion: return &ValueElements<P, Quaternion>;
    case ValueKind::Rect: return &ValueElements<P, Rect>;
    case ValueKind::Color: return &ValueElements<P, Color>;
    case ValueKind::Matrix: return &ValueElements<P, ScriptMatrix>;
    case ValueKind::AABB: return &ValueElements<P, AABB>;
    case ValueKind::PackedColor: return &ValueElements<P, PackedColor>;
    case ValueKind::LayerBits: return &ValueElements<P, ScriptLayerBits>;
    case ValueKind::ObjectRef: return &ObjectRefElements<P>;
    case ValueKind::Curve: return &WrappedElements<P, KeyframeCurve>;
    case ValueKind::Gradient: return &WrappedElements<P, Gradient>;
    case ValueKind::Offsets: return &WrappedElements<P, ScriptOffsetsRecord>;
    case ValueKind::GuiStyle: return &WrappedElements<P, ControlStyle>;
    default: return nullptr;
    }
}

// ---- building -------------------------------------------------------------------------------------------

ScriptClass* CallbackInterface()
{
    return FindScriptClassByName(kEngineAssemblyFileName, kCoreNamespaceB, kCallbackInterfaceName);
}

bool IsCoreBaseClass(ScriptClass* klass, const CoreScriptClassTable& core)
{
    // Null counts as a base so that the walks up the parents end: BuildCommands stops its
    // recursion here, and IsGenericUpTheChain its loop.
    if (!klass || klass == core.ComponentScriptClass || klass == core.NonComponentScriptClass ||
        klass == core.EngineObjectClass)
        return true;
    // The runtime's roots hold no fields to store.
    const char* nameSpace = GetScriptClassNamespace(klass);
    // Both conditions are needed. The name must be exactly System, so a nested namespace such as
    // System.Text does not match, and the class must come from the core image, so a script class
    // placed in a namespace of that name still has its fields stored.
    return GetScriptClassImage(klass) == GetCoreScriptImage() && nameSpace && std::strcmp(nameSpace, "System") == 0;
}

template <class P> void BuildCommands(const ScriptBuildContext& context, ScriptTransferStepList& list, bool nested);

template <class P>
void AddCallStep(ScriptClass* interfaceClass, ScriptClass* klass, ScriptMethodRef interfaceMethod,
                 ScriptTransferStepList& list, uint8_t flagA, uint8_t flagB)
{
    // A class that does not implement the interface gets no call step. The same goes for an
    // interface method that was not found.
    if (!interfaceClass || interfaceMethod.IsNull() || !ScriptClassIsSubclassOf(klass, interfaceClass))
        return;
    AddOverrideCallStep(klass, interfaceMethod, &CallStep<P>, list, flagA, flagB);
}

template <class P>
void AddNestedRecordSteps(const ScriptFieldDescriptor& descriptor, ScriptTransferStepList& list,
                          const ScriptBuildContext& context)
{
    if (!IsSerializableRecordClass(descriptor.typeClass))
        return;
    ScriptTransferStepList nested;
    // The warning mark goes into the nested list and comes back after the build, so one program
    // warns about depth once, however many of its records run too deep.
    nested.depthWarned = list.depthWarned;
    // The inner context points to this descriptor as the parent. It lives on the caller's stack
    // for the whole nested build, and WarnDepth follows these pointers to print the path.
    ScriptBuildContext inner{descriptor.typeClass, context.coreClasses, descriptor.depth + 1, context.passCode,
                             &descriptor};
    BuildCommands<P>(inner, nested, false);
    // A reference pass drops a record in which no steps were built. A record with a callback is
    // kept even without references, because its call steps count too. The other passes keep an
    // empty record.
    if (!(context.passCode & kScriptPassReferencesOnlyBit) || !nested.steps.empty())
    {
        ScriptTransferStep step;
        step.routine = &NestedRecordStep<P>;
        DescribeFieldForSteps(step.data, descriptor);
        AppendStepWithNested(list, step, nested);
    }
    if (nested.depthWarned)
        list.depthWarned = 1;
}

template <class P>
void DispatchField(ScriptFieldDescriptor& descriptor, ScriptTransferStepList& list, const ScriptBuildContext& context)
{
    const CoreScriptClassTable& core = *context.coreClasses;
    const bool referencesOnly = (context.passCode & kScriptPassReferencesOnlyBit) != 0;
    bool needsObject = false;
    if (IsScriptSequenceField(descriptor))
    {
        ScriptSequenceElements elements;
        // When the element type cannot be determined the field is left out.
        if (!FindSequenceElements(elements, descriptor))
            return;
        ScriptClass* elementClass = elements.elementClass;
        const int32_t elementKind = elements.elementKind;
        const ValueKind kind = SelectValueKind(elementClass, elementKind, core, needsObject, descriptor.metaFlags,
                                               true);
        // The selection can mark the field's meta flags: the step takes them after it.
        ScriptTransferStep step;
        step.routine = &SequenceStep<P>;
        DescribeSequenceFieldForSteps(step.data, descriptor, elements);
        step.data.sequenceTypeName = kVectorTypeName;
        if (ScriptStepRoutine routine = ElementRoutine<P>(kind))
        {
            // In a reference pass a sequence of numbers or strings would only cost time. Curves,
            // gradients and offsets stay in, because selection marks them as storing objects.
            if (referencesOnly && !needsObject)
                return;
            step.data.elementRoutine = routine;
            AppendTransferStep(list, step);
            return;
        }
        // None is the one result that may still mean a record. Skip, as for an enumeration over a
        // 64-bit integer, ends here, as do strings of arrays and other kinds that are neither
        // value type nor class.
        if (kind != ValueKind::None ||
            (elementKind != kScriptTypeValueType && elementKind != kScriptTypeClass) ||
            !IsSerializableRecordClass(elementClass))
            return;
        ScriptTransferStepList nested;
        nested.depthWarned = list.depthWarned;
        ScriptBuildContext inner{elementClass, context.coreClasses, descriptor.depth + 1, context.passCode,
                                 &descriptor};
        BuildCommands<P>(inner, nested, false);
        if (nested.depthWarned)
            list.depthWarned = 1;
        if (referencesOnly && nested.steps.empty())
            return;
        step.data.elementRoutine = &RecordElements<P>;
        // The record's steps are appended behind this one, and RecordElements takes them by the
        // count kept in its data, which is why the two must be added together.
        AppendStepWithNested(list, step, nested);
        return;
    }
    const ValueKind kind = SelectValueKind(descriptor.typeClass, descriptor.typeKind, core, needsObject,
                                           descriptor.metaFlags, true);
    if (ScriptStepRoutine routine = ScalarRoutine<P>(kind))
    {
        if (referencesOnly && !needsObject)
            return;
        ScriptTransferStep step;
        step.routine = routine;
        DescribeFieldForSteps(step.data, descriptor);
        AppendTransferStep(list, step);
        return;
    }
    // The kind is tested along with the class of type because None is also the answer for kinds
    // that can never be a record.
    if (kind == ValueKind::None &&
        (descriptor.typeKind == kScriptTypeValueType || descriptor.typeKind == kScriptTypeClass))
        AddNestedRecordSteps<P>(descriptor, list, context);
}

// Appends the steps of a class, base fields first. For C derived from B derived from A the order
// is the call before, the fields of A, B and C, then the call after. The parameter nested marks
// the recursion into a base class, not a nested record: records are built with false and so get
// callbacks of their own, while a base class does not repeat them.
template <class P> void BuildCommands(const ScriptBuildContext& context, ScriptTransferStepList& list, bool nested)
{
    ScriptClass* klass = context.klass;
    if (!klass || !context.coreClasses)
        return;
    ScriptClass* callbacks = nested ? nullptr : CallbackInterface();
    if (callbacks)
        AddCallStep<P>(callbacks, klass, FindScriptMethod(callbacks, kBeforeSerializeName, 0), list, 1, 0);
    ScriptClass* parent = GetScriptParentClass(klass);
    if (!IsCoreBaseClass(parent, *context.coreClasses))
    {
        // Only the class changes. Depth and parent stay the same, since inherited fields lie on
        // the same level, and the selection rules see the declaring class with its own attributes.
        ScriptBuildContext base = context;
        base.klass = parent;
        BuildCommands<P>(base, list, true);
    }
    DynamicArray<ScriptField*> fields(MemoryCategory::Temporary);
    CollectScriptFields(klass, fields);
    for (ScriptField* field : fields)
    {
        ScriptFieldDescriptor descriptor;
        if (InitScriptFieldDescriptor(descriptor, context.parent, field, context, list))
            DispatchField<P>(descriptor, list, context);
    }
    // This has to come last: when a reader runs the program, the fields of all bases and of the
    // class itself are then in place before the object is told.
    if (callbacks)
        AddCallStep<P>(callbacks, klass, FindScriptMethod(callbacks, kAfterDeserializeName, 0), list, 0, 1);
}

// The caller owns the list. GetScriptTransferCommands hands it to a cache, while RunScriptFields
// deletes it after one run.
template <class P> ScriptTransferStepList* BuildProgram(ScriptClass* klass)
{
    auto* list = new ScriptTransferStepList;
    ScriptBuildContext context{klass, &CoreScriptClasses(), 0, kPassCodeOf<P>, nullptr};
    BuildCommands<P>(context, *list, false);
    return list;
}

// ---- the depth warning -----------------------------------------------------------------------------------

void WarnDepth(const ScriptFieldDescriptor& descriptor)
{
    String text("Serialization depth limit exceeded; these fields are not stored:");
    // Goes from the refused field outwards to the field of the top class. A field at depth 2 gives
    // three lines: level 2, level 1 and level 0.
    for (const ScriptFieldDescriptor* level = &descriptor; level; level = level->parent)
    {
        ScriptClass* owner = GetScriptFieldParent(level->field);
        text.append("\n  level ");
        text.append(std::to_string(level->depth).c_str());
        text.append(": ");
        if (const char* nameSpace = GetScriptClassNamespace(owner); nameSpace && *nameSpace)
            text.append(nameSpace).append(".");
        text.append(GetScriptClassName(owner) ? GetScriptClassName(owner) : "");
        text.append(".");
        text.append(level->fieldName ? level->fieldName : "");
    }
    LogMessage(text.c_str(), 0, "", kDepthWarningLine, kWarningMode);
}

bool IsGenericUpTheChain(ScriptClass* klass, const CoreScriptClassTable& core)
{
    // A class is refused for a generic base too: one derived from Box<int> counts as generic even
    // though it is not generic itself. The walk ends at the engine's and the runtime's base
    // classes.
    for (; klass && !IsCoreBaseClass(klass, core); klass = GetScriptParentClass(klass))
    {
        if (ScriptClassIsGenericInstance(klass) || ScriptClassIsGenericDefinition(klass))
            return true;
    }
    return false;
}

// ---- the extra builders ------------------------------------------------------------------------------

std::mutex& BuilderMutex()
{
    // Made on first use, so builders can register from static initializers of other source files
    // without depending on the order in which those run. The list below follows the same pattern.
    static std::mutex mutex;
    return mutex;
}
std::vector<ScriptTransferBuilder>& Builders()
{
    static std::vector<ScriptTransferBuilder> builders;
    return builders;
}

// The component's entries into the programs.
template <class P>
void ComponentHook(P& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record)
{
    // Former field names are registered under the managed class's name.
    if constexpr (kIsTreeRead<P>)
        pass.SetExpectedTypeName(GetScriptClassName(klass));
    TransferScriptFields(pass, instance, klass, record);
}
// Its address is handed out by InstallScriptFieldTransfers, so it must live as long as the program
// and not on a stack.
const ScriptFieldTransferHooks kComponentHooks = {
    &ComponentHook<BinaryReader>,     &ComponentHook<SwappedBinaryReader>, &ComponentHook<BinaryWriter>,
    &ComponentHook<LayoutTreeReader>, &ComponentHook<TypeLayoutBuilder>,  &ComponentHook<ReferenceRemapper>,
};

template <class P>
void RunScriptFields(P& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record)
{
    if (!instance || !klass)
        return;
    // The swapped read never asks the cache, since the cache does not build a program for it. A
    // null record or a failed cache allocation also ends without a program, and the temporary one
    // then does the same work more slowly.
    const ScriptTransferStepList* program =
        kPassCodeOf<P> == kScriptPassSwappedRead ? nullptr : GetScriptTransferCommands(record, kPassCodeOf<P>);
    ScriptTransferStepList* temporary = nullptr;
    if (!program)
        program = temporary = BuildProgram<P>(klass);
    // The target is marked as an object, so CallStep uses the base address itself as the receiver
    // of the callbacks and adds no offset.
    RunTransferSteps(*program, &pass, ScriptTransferTarget{true, reinterpret_cast<char*>(instance), klass, -1});
    // Null when the program came from the cache, which keeps its own lists.
    delete temporary;
}

} // namespace

// ---- descriptors and field selection ----------------------------------------------------------------

bool InitScriptFieldDescriptor(ScriptFieldDescriptor& out, const ScriptFieldDescriptor* parent, ScriptField* field,
                               const ScriptBuildContext& context, ScriptTransferStepList& list)
{
    out.field = field;
    out.type = GetScriptFieldType(field);
    out.typeClass = GetScriptTypeClass(out.type);
    out.typeKind = GetScriptTypeKind(out.type);
    out.fieldFlags = GetScriptFieldFlags(field);
    out.fieldName = GetScriptFieldName(field);
    out.passCode = context.passCode;
    // Cleared here and filled by SelectValueKind later, so the steps may copy the flags only after
    // selection.
    out.metaFlags = 0;
    out.depth = context.depth;
    out.coreClasses = context.coreClasses;
    out.parent = parent;
    // The check comes last because it reads the finished descriptor: the type, the flags, the name
    // and, for the depth warning, the chain of parents.
    return IsScriptFieldSerialized(list, context.klass, context.depth, out, *context.coreClasses);
}

bool IsScriptFieldSerialized(ScriptTransferStepList& list, ScriptClass* klass, int32_t depth,
                             const ScriptFieldDescriptor& descriptor, const CoreScriptClassTable& core)
{
    // Any one of these flags rules the field out, and they are tested before visibility, so a
    // public static or read-only field is not stored either.
    const uint32_t flags = descriptor.fieldFlags;
    if (flags & (kScriptFieldStatic | kScriptFieldInitOnly | kScriptFieldNotSerialized))
        return false;
    const int32_t kind = descriptor.typeKind;
    ScriptClass* typeClass = descriptor.typeClass;
    // Lists are the one generic type let through. Other generic instances, such as a dictionary,
    // are refused here.
    const bool isList = kind == kScriptTypeGenericInstance && IsScriptListClass(typeClass);
    if (kind == kScriptTypeGenericInstance && !isList)
        return false;
    if (kind == kScriptTypeClass)
    {
        ScriptManager* manager = GetScriptManagerObject();
        ScriptClass* delegateBase = manager ? manager->GetCommonClasses().coreClasses[16] : nullptr;
        if (delegateBase && ScriptClassIsSubclassOf(typeClass, delegateBase))
            return false;
        if (IsGenericUpTheChain(typeClass, core))
            return false;
        // A class holding itself would nest without end, so the field is refused; engine objects
        // are exempt because they are moved as ids. This catches only the direct case. A class
        // reached again through another class, or through an array of itself, is ended by the
        // depth limit below.
        if (typeClass == klass && !(core.EngineObjectClass && ScriptClassIsSubclassOf(klass, core.EngineObjectClass)))
            return false;
    }
    // The top class has depth 0 and each record or sequence of records adds 1. At the limit itself
    // nested fields are still accepted; one level further only single values are, such as numbers,
    // strings and object references.
    if (depth > kScriptTransferMaxDepth)
    {
        bool needsObject = false;
        uint32_t meta = 0;
        const bool record = (kind == kScriptTypeClass || kind == kScriptTypeValueType) &&
                            SelectValueKind(typeClass, kind, core, needsObject, meta, false) == ValueKind::None;
        // Beyond the limit a sequence is refused whatever its elements are, so even an array of
        // numbers is dropped there.
        if (record || kind == kScriptTypeSingleDimensionArray || isList)
        {
            if (!list.depthWarned)
            {
                list.depthWarned = 1;
                WarnDepth(descriptor);
            }
            return false;
        }
    }
    // The marker may stand anywhere in the name, and the test comes before the one for visibility,
    // so a public field with such a name is left out too.
    if (descriptor.fieldName && std::strstr(descriptor.fieldName, kGeneratedFieldNameMarker))
        return false;
    if (IsPublicScriptField(flags))
        return true;
    // For a field that is not public either attribute is enough: on the declaring class it admits
    // all such fields, on the field just that one. When neither attribute class is loaded, only
    // public fields are stored.
    if (core.SerializableAttribute && ScriptClassHasAttribute(klass, core.SerializableAttribute))
        return true;
    return core.SerializeFieldAttribute &&
           ScriptFieldHasAttribute(klass, descriptor.field, core.SerializeFieldAttribute);
}

// ---- sequence fields ------------------------------------------------------------------------------

namespace
{
// The list's size word: its own field when the runtime names it, else the word
// after the item array reference.
constexpr const char* kScriptListSizeFieldName = "_size";
uint32_t ListSizeOffset(ScriptClass* listClass, uint32_t itemsOffset)
{
    ScriptField* size = FindScriptField(listClass, kScriptListSizeFieldName);
    return size ? GetScriptFieldOffset(size) : itemsOffset + kScriptReferenceSize;
}
} // namespace

// Reads a sequence field into an array and a count, and notes in holder where a new array has to
// go. A count of -1 with a null array means there is none, which is different from an empty array
// with count 0. Without a target base the holder has no slot, so SetScriptArrayField stores
// nothing.
ScriptSequencePair GetScriptArrayField(ScriptArrayFieldRecord& holder, const ScriptStepData& data,
                                       const ScriptTransferTarget& target, bool create)
{
    holder = ScriptArrayFieldRecord{};
    ScriptSequencePair pair;
    if (!target.base)
        return pair;
    holder.slot = target.FieldAddress(data.fieldOffset);
    if (data.itemsField)
    {
        holder.itemsOffset = GetScriptFieldOffset(data.itemsField);
        holder.sizeOffset = ListSizeOffset(data.fieldClass, holder.itemsOffset);
        // A reader needs the list object itself, since the new item array is stored inside it, so
        // a missing one is made and kept. Otherwise a null list stays null and the count stays -1.
        holder.list = create ? GetOrCreateReferenceAt(holder.slot, data.fieldClass, true)
                             : ReadScriptReferenceAt(holder.slot);
        if (holder.list)
        {
            const char* list = reinterpret_cast<const char*>(holder.list);
            pair.array = ReadScriptReferenceAt(list + holder.itemsOffset);
            int32_t size = 0;
            std::memcpy(&size, list + holder.sizeOffset, sizeof size);
            // The size word is limited to what the array can hold, so no later loop runs past its
            // end: a size of 7 over an array of 4 gives 4, and a negative one gives 0. Spare
            // capacity is left out: size 3 over an array of 4 gives 3.
            pair.count = pair.array ? std::clamp<int32_t>(size, 0, int32_t(GetScriptArrayLength(pair.array))) : -1;
        }
    }
    else
    {
        pair.array = ReadScriptReferenceAt(holder.slot);
        pair.count = pair.array ? int32_t(GetScriptArrayLength(pair.array)) : -1;
    }
    return pair;
}

void SetScriptArrayField(const ScriptArrayFieldRecord& holder, const ScriptSequencePair& pair, bool isList)
{
    if (!holder.slot || pair.count == -1 || !pair.array)
        return;
    if (holder.list)
    {
        char* list = reinterpret_cast<char*>(holder.list);
        StoreScriptReferenceAt(list + holder.itemsOffset, pair.array);
        // Array and size are stored together. The array may be a new one of another length, and
        // the old size would then not fit it.
        std::memcpy(list + holder.sizeOffset, &pair.count, sizeof pair.count);
    }
    else if (!isList)
        StoreScriptReferenceAt(holder.slot, pair.array);
}

// ---- conversions ---------------------------------------------------------------------------------

void ResizeScriptSequence(ScriptSequencePair& pair, uint32_t count, ScriptClass* elementClass)
{
    // An array with a matching count is kept, spare capacity included. The array test matters for
    // count 0: a null field does not pass it and gets a real empty array.
    if (pair.array && pair.count == int32_t(count))
        return;
    // The old elements are not carried over, so the caller has to fill the whole array. A failed
    // allocation gives count -1, which keeps SetScriptArrayField from storing anything.
    pair.array = NewScriptArray(elementClass, GetScriptClassElementSize(elementClass), count);
    pair.count = pair.array ? int32_t(count) : -1;
}

void CopyInstanceIdsToScriptArray(const InstanceId* ids, uint32_t count, ScriptSequencePair& pair,
                                  ScriptClass* elementClass, bool threaded)
{
    ResizeScriptSequence(pair, count, elementClass);
    for (uint32_t i = 0; pair.array && i < count; ++i)
        SetScriptArrayElementRef(pair.array, i, ScriptObjectForId(ids[i], threaded));
}

void CopyScriptArrayToInstanceIds(const ScriptSequencePair& pair, DynamicArray<InstanceId>& ids)
{
    const uint32_t count = pair.array && pair.count > 0 ? uint32_t(pair.count) : 0;
    // A missing array empties ids, whatever it held before. Null elements become 0, so positions
    // are kept: three elements with the middle one null give three ids, the second being 0.
    ids.ResizeInitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        ids[i] = ScriptObjectInstanceId(GetScriptArrayElementRef(pair.array, i));
}

// ---- caches -------------------------------------------------------------------------------------------

bool ScriptTransferCache::Add(uint16_t passCode, ScriptTransferStepList* steps)
{
    // On true the cache owns the list and frees it later. On false it was not taken and still
    // belongs to the caller.
    if (count >= kCapacity)
        return false;
    entries[count++] = Entry{passCode, steps};
    return true;
}

// Takes an untyped pointer so that it can serve as the release hook, and accepts null. Step lists
// handed out by GetScriptTransferCommands are gone after this, so no transfer with them may still
// be running.
void FreeScriptTransferCache(void* cache)
{
    auto* programs = static_cast<ScriptTransferCache*>(cache);
    if (!programs)
        return;
    for (int32_t i = 0; i < programs->count; ++i)
        delete programs->entries[i].steps;
    // The cache was built by placement new in a tagged block, so its destructor is called by hand
    // and the block goes back under the category it was allocated with. A plain delete would not
    // match.
    programs->~ScriptTransferCache();
    FreeTagged(programs, kScriptTransferCacheCategory);
}

// Null and repeated registrations are ignored, so one call to unregister is enough. A builder
// counts only for caches made after it was registered; classes whose cache exists already do not
// get its programs.
void RegisterScriptTransferBuilder(ScriptTransferBuilder builder)
{
    std::lock_guard<std::mutex> lock(BuilderMutex());
    std::vector<ScriptTransferBuilder>& builders = Builders();
    if (builder && std::find(builders.begin(), builders.end(), builder) == builders.end())
        builders.push_back(builder);
}

// Does not wait for a builder at work: GetScriptTransferCommands calls builders from a copy of the
// list, so one may still run shortly after this returns.
void UnregisterScriptTransferBuilder(ScriptTransferBuilder builder)
{
    std::lock_guard<std::mutex> lock(BuilderMutex());
    std::vector<ScriptTransferBuilder>& builders = Builders();
    builders.erase(std::remove(builders.begin(), builders.end(), builder), builders.end());
}

// Turns the run-time code into the pass type the templates need. The caller owns the result; an
// unknown code gives null.
ScriptTransferStepList* BuildScriptTransferProgram(uint16_t passCode, ScriptClass* klass)
{
    switch (passCode)
    {
    case kScriptPassBinaryRead: return BuildProgram<BinaryReader>(klass);
    case kScriptPassSwappedRead: return BuildProgram<SwappedBinaryReader>(klass);
    case kScriptPassBinaryWrite: return BuildProgram<BinaryWriter>(klass);
    case kScriptPassLayoutTreeRead: return BuildProgram<LayoutTreeReader>(klass);
    case kScriptPassLayout: return BuildProgram<TypeLayoutBuilder>(klass);
    case kScriptPassReferences: return BuildProgram<ReferenceRemapper>(klass);
    default: return nullptr;
    }
}

const ScriptTransferStepList* GetScriptTransferCommands(ScriptClassRecord* record, uint16_t passCode)
{
    if (!record)
        return nullptr;
    // Acquire pairs with the release in the exchange below: a thread that sees the pointer also
    // sees the finished lists behind it, and no lock is needed on this path.
    auto* cache = static_cast<ScriptTransferCache*>(record->transferPrograms.load(std::memory_order_acquire));
    if (!cache)
    {
        void* block = AllocateTaggedWithFlags(uint32_t(sizeof(ScriptTransferCache)), alignof(ScriptTransferCache),
                                              kScriptTransferCacheCategory, 0, __FILE__, __LINE__);
        if (!block)
            return nullptr;
        auto* built = new (block) ScriptTransferCache();
        // The swapped read is not among the codes, since RunScriptFields builds that program for
        // each call. All five are built at the first request for any of them, so the first
        // transfer of a class costs more than later ones.
        for (uint16_t code : {kScriptPassBinaryRead, kScriptPassBinaryWrite, kScriptPassLayout, kScriptPassReferences,
                              kScriptPassLayoutTreeRead})
            built->Add(code, BuildScriptTransferProgram(code, record->klass));
        // The list is copied under the lock and the builders run without it. A builder that
        // registers or unregisters another would otherwise lock the same mutex twice and hang.
        std::vector<ScriptTransferBuilder> builders;
        {
            std::lock_guard<std::mutex> lock(BuilderMutex());
            builders = Builders();
        }
        for (ScriptTransferBuilder builder : builders)
            builder(record->klass, *built, nullptr);
        // Two threads may both find no cache and both build one, so a builder can be called more
        // than once for the same class. The exchange lets a single cache in.
        void* expected = nullptr;
        if (record->transferPrograms.compare_exchange_strong(expected, built, std::memory_order_acq_rel))
            cache = built;
        else
        {
            // Another thread installed its cache first.
            FreeScriptTransferCache(built);
            // The failed exchange has put the winner's pointer into expected, so both threads go
            // on with the same lists.
            cache = static_cast<ScriptTransferCache*>(expected);
        }
    }
    // The first entry with the code wins. The built-in programs were added first, so a builder
    // that adds one under the same code does not replace them.
    for (int32_t i = 0; i < cache->count; ++i)
        if (cache->entries[i].passCode == passCode)
            return cache->entries[i].steps;
    return nullptr;
}

// These overloads are the way in from outside, and the type of the pass selects the program. A
// null instance or class does nothing; a null record is allowed and costs a fresh build of the
// program on each call.
void TransferScriptFields(BinaryReader& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record)
{
    RunScriptFields(pass, instance, klass, record);
}
void TransferScriptFields(SwappedBinaryReader& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record)
{
    RunScriptFields(pass, instance, klass, record);
}
void TransferScriptFields(BinaryWriter& pass, ScriptObject* instance, ScriptClass* klass, ScriptClassRecord* record)
{
    RunScriptFields(pass, instance, klass, record);
}
void TransferScriptFields(LayoutTreeReader& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record)
{
    RunScriptFields(pass, instance, klass, record);
}
void TransferScriptFields(TypeLayoutBuilder& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record)
{
    RunScriptFields(pass, instance, klass, record);
}
void TransferScriptFields(ReferenceRemapper& pass, ScriptObject* instance, ScriptClass* klass,
                          ScriptClassRecord* record)
{
    RunScriptFields(pass, instance, klass, record);
}

void InstallScriptFieldTransfers(bool install)
{
    // Both hooks are set and removed together: running transfers leaves caches in the class
    // records, and the second hook is what frees them.
    SetScriptFieldTransferHooks(install ? &kComponentHooks : nullptr);
    SetScriptTransferProgramRelease(install ? &FreeScriptTransferCache : nullptr);
}
