/*
 * Turns a managed class into a list of steps, its program, and runs that list over an object to
 * write or read its JSON form. BuildClass walks the class hierarchy; for each field SelectForm
 * picks a form, the form picks a routine, and a nested class puts its own steps right behind the
 * step that holds their count. At run time each routine finds its field through the context's
 * target and the writer or reader through its serializer. Routines are compiled once per
 * direction, so a program must run with the pass it was built for.
 */
#include "web/json/scripts/JsonTransferPrograms.h"

#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "object/types/SceneObject.h"
#include "script/manager/ScriptManager.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "web/json/JsonReader.h"
#include "web/json/JsonValueTypes.h"
#include "web/json/JsonWriter.h"
#include "web/json/scripts/JsonGuiStyleForm.h"

#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace JsonTransferDetail
{

constexpr const char* kCallbackInterfaceName = "ISerializationCallbackReceiver";
constexpr const char* kBeforeWriteName = "OnBeforeSerialize";
constexpr const char* kAfterReadName = "OnAfterDeserialize";
constexpr const char* kWideEnumMessage = "JSON: a field of an enumeration over a 64-bit integer is not transferred: ";
constexpr uint32_t kErrorMode = 1;
// The temporary arrays the reader fills before it copies into managed arrays.
constexpr MemoryCategory kJsonTemporaryCategory = MemoryCategory(1);

// A name table ends with a null entry, so this one holds no bindings. Pointing at it instead of at
// null lets RegisterJsonScriptBindings loop without a check.
const char* const kNoBindingNames[] = {nullptr};
const void* const kNoBindingFunctions[] = {nullptr};
const char* const* s_BindingNames = kNoBindingNames;
const void* const* s_BindingFunctions = kNoBindingFunctions;

// What a field's value is moved as.
enum class JsonForm
{
    // None and Skip both have no routine but differ in effect: after None a field may still be
    // moved as a nested serializable class, after Skip it is left out altogether.
    None,
    Skip,
    U1, // bytes and booleans (meta 0x100)
    I1,
    U2, // unsigned 16-bit and characters
    I2,
    I4,
    U4,
    I8,
    U8,
    R4,
    R8,
    String,
    Vector3,
    Vector2,
    Vector4,
    Rect,
    Quaternion,
    Matrix,
    AABB,
    Color,
    PackedColor,
    LayerBits,
    Curve,
    Gradient,
    FourInts,
    Style,
    ObjectRef,
};

// Besides choosing the form this can change meta: a boolean is moved as a byte, and only the added
// flag makes it true or false in the text instead of a number. A character travels as its 16-bit
// code, so A is written as 65.
JsonForm ScalarForm(int32_t kind, uint32_t& meta)
{
    switch (kind)
    {
    case kScriptTypeBoolean: meta |= kJsonMetaByteAsBool; return JsonForm::U1;
    case kScriptTypeChar: return JsonForm::U2;
    case kScriptTypeInt8: return JsonForm::I1;
    case kScriptTypeUInt8: return JsonForm::U1;
    case kScriptTypeInt16: return JsonForm::I2;
    case kScriptTypeUInt16: return JsonForm::U2;
    case kScriptTypeInt32: return JsonForm::I4;
    case kScriptTypeUInt32: return JsonForm::U4;
    case kScriptTypeInt64: return JsonForm::I8;
    case kScriptTypeUInt64: return JsonForm::U8;
    case kScriptTypeFloat: return JsonForm::R4;
    case kScriptTypeDouble: return JsonForm::R8;
    case kScriptTypeString: return JsonForm::String;
    default: return JsonForm::None;
    }
}

// The same rules for single fields and array elements.
JsonForm SelectForm(ScriptClass* klass, int32_t kind, const char* fieldName, uint32_t& meta, bool logErrors)
{
    // Scalars and strings are settled by their kind alone, so klass may be null up to this point.
    if (JsonForm scalar = ScalarForm(kind, meta); scalar != JsonForm::None)
        return scalar;
    if (!klass || (kind != kScriptTypeValueType && kind != kScriptTypeClass))
        return JsonForm::None;
    const CoreScriptClassTable& core = CoreScriptClasses();
    // These classes have a JSON form of their own. They are tested before the enumeration, engine
    // object and nested class rules, so none of those can claim them.
    const std::pair<ScriptClass*, JsonForm> byClass[] = {
        {core.Vector3Class, JsonForm::Vector3},       {core.Vector2Class, JsonForm::Vector2},
        {core.Vector4Class, JsonForm::Vector4},       {core.RectClass, JsonForm::Rect},
        {core.QuaternionClass, JsonForm::Quaternion}, {core.Matrix4x4Class, JsonForm::Matrix},
        {core.BoundsClass, JsonForm::AABB},           {core.ColorClass, JsonForm::Color},
        {core.Color32Class, JsonForm::PackedColor},   {core.LayerMaskClass, JsonForm::LayerBits},
        {core.AnimationCurveClass, JsonForm::Curve},  {core.GradientClass, JsonForm::Gradient},
        {core.RectOffsetClass, JsonForm::FourInts},
    };
    for (const auto& [formClass, form] : byClass)
        if (formClass && klass == formClass)
            return form;
    // The style class is known only to the GUI module. When there is no module, such a class is
    // judged by the rules below like any other.
    if (ImmediateGuiModuleInterface* gui = GetImmediateGuiModule(); gui && klass == gui->GetGuiStyleScriptClass())
        return JsonForm::Style;
    if (!ScriptClassIsEnum(klass))
    {
        // A class derived from the engine's object root is moved as a reference to the object, not
        // by its contents. Other classes get None, which lets AddFieldCommands try them as nested
        // serializable types.
        if (kind == kScriptTypeClass && core.EngineObjectClass && ScriptClassIsSubclassOf(klass, core.EngineObjectClass))
            return JsonForm::ObjectRef;
        return JsonForm::None;
    }
    // An enumeration is moved as its underlying integer: one over a byte gets the form U1, and its
    // value 2 is written as 2. The separate flag word keeps the choice from marking the field's
    // own meta.
    const int32_t underlying = GetScriptTypeKind(GetScriptEnumUnderlyingType(klass));
    uint32_t ignored = 0;
    const JsonForm form = underlying == kScriptTypeInt64 || underlying == kScriptTypeUInt64
                              ? JsonForm::None
                              : ScalarForm(underlying, ignored);
    if (form == JsonForm::None || form == JsonForm::String)
    {
        if (logErrors)
        {
            String text(kWideEnumMessage);
            text.append(fieldName ? fieldName : "");
            LogMessage(text.c_str(), 0, __FILE__, __LINE__, kErrorMode);
        }
        // Not None: that would send the enumeration on to the nested class test in
        // AddFieldCommands.
        return JsonForm::Skip;
    }
    return form;
}

// Null when the target has no object behind it. The routines then write default values, and on a
// read they still consume the member but store nothing.
char* FieldAddress(const ScriptTransferStep& step, const ScriptTransferContext& context)
{
    return context.target.base ? context.target.FieldAddress(step.data.fieldOffset) : nullptr;
}

JsonWriter& WriterOf(const ScriptTransferContext& context)
{
    // The cast is not checked. It holds because RunProgram uses the same Write argument to choose
    // the program and is handed the matching pass by its callers.
    return *static_cast<JsonWriter*>(context.serializer);
}

JsonReader& ReaderOf(const ScriptTransferContext& context)
{
    return *static_cast<JsonReader*>(context.serializer);
}

// ---- one value of a plain or struct form ------------------------------------------------------------

template <class T> void WriteOne(JsonWriter& writer, const T& value, const char* name, uint32_t meta)
{
    // Numbers go to the writer's own overloads, and struct forms to the free JsonWriteValue
    // overloads. A new struct form therefore needs that pair of free functions, for writing and
    // for reading, before it can be used in ValueStep.
    if constexpr (std::is_arithmetic_v<T>)
        writer.WriteField(&value, name, meta);
    else
        JsonWriteValue(writer, value, name, meta);
}

template <class T> void ReadOne(JsonReader& reader, T& value, const char* name, uint32_t meta)
{
    if constexpr (std::is_arithmetic_v<T>)
        reader.ReadField(&value, name, meta);
    else
        JsonReadValue(reader, value, name, meta);
}

// Moves a field whose managed bytes are also the native value's bytes, so T must match the managed
// layout exactly. A read starts from the field's present bytes and stores the result without
// asking whether the member was found: what the reader leaves alone goes back as it was.
template <bool Write, class T> void ValueStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    char* address = FieldAddress(step, context);
    // Zeroed first, so a target without an object writes zeros rather than leftover stack bytes.
    T value{};
    if (address)
        std::memcpy(static_cast<void*>(&value), address, sizeof(T));
    if constexpr (Write)
        WriteOne(WriterOf(context), value, step.data.fieldName, step.data.metaFlags);
    else
    {
        ReadOne(ReaderOf(context), value, step.data.fieldName, step.data.metaFlags);
        if (address)
            std::memcpy(address, static_cast<const void*>(&value), sizeof(T));
    }
}

template <bool Write> void StringStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    char* address = FieldAddress(step, context);
    String text;
    if constexpr (Write)
    {
        if (address)
            text = ScriptStringToStdString(ReadScriptReferenceAt(address));
        WriterOf(context).WriteField(&text, step.data.fieldName, step.data.metaFlags);
    }
    else
    {
        JsonReader& reader = ReaderOf(context);
        reader.ReadField(&text, step.data.fieldName, step.data.metaFlags);
        // The text starts out empty and not from the field, so without the found test a missing
        // member would replace the managed string with an empty one.
        if (address && reader.IsFound())
            StoreScriptReferenceAt(address, NewScriptStringWithLength(text));
    }
}

// The wrapper of the object with the id, only when the object is of the class
// (natively and as managed class): a wrapper of another type in the field would
// let managed code call the class's native methods on the wrong object.
ScriptObject* WrapperOfClass(InstanceId id, ScriptClass* klass)
{
    // Id 0 stands for no object. Null is also the answer in the failing cases below, so a
    // reference that does not fit is cleared in the field and not kept.
    if (id == 0 || !klass)
        return nullptr;
    ScriptObject* wrapper = GetOrCreateScriptObjectById(id);
    if (!wrapper || !ScriptClassIsSubclassOf(GetScriptObjectClass(wrapper), klass))
        return nullptr;
    // The managed class matched above, but the native object is checked on its own: it has to be
    // alive and derived from the native type that belongs to klass.
    const TypeInfo* native = FindNativeTypeForScriptClass(klass);
    SceneObject* object = FindLiveObject(id);
    if (!native || !object || !object->IsDerivedFrom(native))
        return nullptr;
    return wrapper;
}

template <bool Write> void ObjectRefStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    char* address = FieldAddress(step, context);
    JsonObjectRef reference;
    if constexpr (Write)
    {
        if (address)
            reference.id = ScriptObjectInstanceId(ReadScriptReferenceAt(address));
        JsonWriteValue(WriterOf(context), reference, step.data.fieldName, step.data.metaFlags);
    }
    else
    {
        JsonReader& reader = ReaderOf(context);
        JsonReadValue(reader, reference, step.data.fieldName, step.data.metaFlags);
        // A member that is found always decides the field, also when it holds id 0 and so stores
        // null. A missing member leaves the old reference in place.
        if (address && reader.IsFound())
            StoreScriptReferenceAt(address, WrapperOfClass(reference.id, step.data.fieldClass));
    }
}

// ---- wrapped native values --------------------------------------------------------------------------

// A fresh value of each wrapped form: what a read starts from.
template <class N> N FreshValue()
{
    return N{};
}

// The native record behind a managed wrapper, copied out and in.
template <class N> void CopyOutOf(ScriptObject* object, N& value)
{
    // Without a wrapper, or with a wrapper that has no native record, value is left untouched.
    // Callers pass in a fresh one, so the defaults are what gets written.
    const void* native = object ? GetScriptWrapperTarget(object) : nullptr;
    if (!native)
        return;
    if constexpr (std::is_same_v<N, KeyframeCurve>)
        value.Assign(*static_cast<const KeyframeCurve*>(native));
    else if constexpr (std::is_same_v<N, Gradient>)
        value.Assign(*static_cast<const Gradient*>(native));
    else if constexpr (std::is_same_v<N, ControlStyle>)
        value = *static_cast<const ControlStyle*>(native);
    else
    {
        // The wrapper's record is an EdgeOffsets but is copied as raw bytes into a type of another
        // name, so the sizes must agree. CopyInto relies on the same match for the way back.
        static_assert(sizeof(N) == sizeof(EdgeOffsets));
        std::memcpy(static_cast<void*>(&value), native, sizeof value);
    }
}

template <class N> void CopyInto(ScriptObject* object, const N& value)
{
    // With nothing to copy into, the value that was read is dropped without a message.
    void* native = object ? GetScriptWrapperTarget(object) : nullptr;
    if (!native)
        return;
    if constexpr (std::is_same_v<N, KeyframeCurve>)
        static_cast<KeyframeCurve*>(native)->Assign(value);
    else if constexpr (std::is_same_v<N, Gradient>)
        static_cast<Gradient*>(native)->Assign(value);
    else if constexpr (std::is_same_v<N, ControlStyle>)
        *static_cast<ControlStyle*>(native) = value;
    else
        std::memcpy(native, static_cast<const void*>(&value), sizeof value);
}

// A style read into its managed object lets the class refresh what it keeps beside the record.
template <class N> void AfterRead(ScriptObject* object)
{
    if constexpr (std::is_same_v<N, ControlStyle>)
    {
        if (!object)
            return;
        // The method is looked up by name with no parameters, from the object's real class
        // upwards. A class without it is accepted, and the record then stays as copied.
        const ScriptMethodRef method =
            FindScriptMethodInHierarchy(GetScriptObjectClass(object), kStyleRefreshMethodName, 0);
        if (method.IsNull())
            return;
        ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(object, method);
        call.Invoke();
    }
    else
        (void)object;
}

// Moves a field whose managed object wraps a native record. The JSON side works on a native copy,
// and the managed object is touched only by CopyOutOf, CopyInto and AfterRead.
template <bool Write, class N> void WrappedStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    char* address = FieldAddress(step, context);
    ScriptClass* klass = step.data.fieldClass;
    N value = FreshValue<N>();
    if constexpr (Write)
    {
        // A null field writes a new instance's defaults and stays null.
        if (address)
            CopyOutOf(GetOrCreateReferenceAt(address, klass, false), value);
        JsonWriteValue(WriterOf(context), value, step.data.fieldName, step.data.metaFlags);
    }
    else
    {
        // The read starts from a fresh value and not from the object's present record, and the
        // whole value is copied in afterwards. So the old contents do not carry over into members
        // the text leaves out, unlike in ValueStep.
        JsonReader& reader = ReaderOf(context);
        JsonReadValue(reader, value, step.data.fieldName, step.data.metaFlags);
        if (!address || !reader.IsFound())
            return;
        // Passing true makes the instance for a null field and keeps it there, so the value has a
        // record to go into.
        ScriptObject* object = GetOrCreateReferenceAt(address, klass, true);
        CopyInto(object, value);
        // Runs after CopyInto, so that the refresh method sees the new record.
        AfterRead<N>(object);
    }
}

// ---- nested objects and callbacks -------------------------------------------------------------------

template <bool Write> void NestedStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    const ScriptStepData& data = step.data;
    const ScriptTransferTarget target = ResolveNestedFieldTarget(data, context.target);
    // The nested steps lie in the same list right behind this one and are taken before anything
    // can be left out. If they were taken only for an open or found field, the outer run would go
    // on with them and apply the nested class's steps to the outer object.
    const ScriptStepCursor nested = context.cursor->TakeFollowing(data.nestedCount);
    if constexpr (Write)
    {
        JsonWriter& writer = WriterOf(context);
        JsonWriter::FieldScope field(writer, data.fieldName, data.metaFlags);
        // When the field is left out the steps have still been taken from the cursor, and the run
        // goes on with the next field of the outer class.
        if (field.IsOpen())
            RunTransferSteps(nested, &writer, target);
    }
    else
    {
        JsonReader& reader = ReaderOf(context);
        const char* typeName = data.typeName ? data.typeName : kJsonDefaultTypeName;
        JsonReader::FieldScope field(reader, data.fieldName, data.metaFlags, typeName);
        if (field.IsFound())
            RunTransferSteps(nested, &reader, target);
    }
}

// flagA marks the before-write call, flagB the after-read call.
template <bool Write> void CallbackStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    // BuildClass puts both callbacks into either program, and the direction is sorted out here: a
    // write passes over the step with flagB, a read the one with flagA.
    if (Write ? step.data.flagB : step.data.flagA)
        return;
    const ScriptTransferTarget& target = context.target;
    // A nested object that does not exist has no one to call.
    if (!target.base)
        return;
    // For an object the base is the object itself. For a struct held inside something else the
    // value lies offset bytes behind the base, and the method is called on it in place.
    ScriptObject* receiver =
        reinterpret_cast<ScriptObject*>(target.isObject ? target.base : target.base + target.offset);
    ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(receiver, step.data.method);
    call.Invoke();
}

// ---- arrays ---------------------------------------------------------------------------------------------

template <class T> T* ElementsOf(const ScriptSequencePair& pair)
{
    // Gives the address of element 0; the others follow without gaps, which is what lets the
    // callers treat the managed array as one block of T.
    return static_cast<T*>(ScriptArrayElementAddress(pair.array, 0, int32_t(sizeof(T))));
}

// Scalar and struct elements: viewed in place for writing; read into a
// temporary array that replaces the managed one when the count differs, also
// when the member is missing (the array then becomes empty).
template <bool Write, class T> void ValueElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    ScriptSequencePair& pair = context.sequence;
    const ScriptStepData& data = step.data;
    if constexpr (Write)
    {
        DynamicArray<T> view(kJsonTemporaryCategory);
        // A missing array counts as no elements, so an empty JSON array is written.
        const uint32_t count = pair.array && pair.count > 0 ? uint32_t(pair.count) : 0;
        if (count)
        {
            // The view borrows the managed elements and is then given their count, so the writer
            // reads them where they lie. It must not outlive the array or grow.
            view.AssignExternal(ElementsOf<T>(pair), count);
            view.ResizeUninitialized(count);
        }
        JsonWriter& writer = WriterOf(context);
        if constexpr (std::is_arithmetic_v<T>)
            writer.WriteField(&view, data.fieldName, data.metaFlags);
        else
            JsonWriteArray(writer, view, data.fieldName, data.metaFlags);
    }
    else
    {
        DynamicArray<T> values(kJsonTemporaryCategory);
        JsonReader& reader = ReaderOf(context);
        if constexpr (std::is_arithmetic_v<T>)
            reader.ReadField(&values, data.fieldName, data.metaFlags);
        else
            JsonReadArray(reader, values, data.fieldName, data.metaFlags);
        // The count of the text wins: three elements read over an array of five leave three. The
        // pair may hold another array afterwards, so the address of the elements is taken only
        // below.
        ResizeScriptSequence(pair, values.size(), data.elementClass);
        // The test also covers an array that could not be made, in which case the values read are
        // dropped.
        if (pair.array && values.size())
            std::memcpy(static_cast<void*>(ElementsOf<T>(pair)), values.data(), values.size() * sizeof(T));
    }
}

template <bool Write> void StringElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    ScriptSequencePair& pair = context.sequence;
    StringArray texts;
    if constexpr (Write)
    {
        // A null string element takes the same path as the others, so the positions in the text
        // match those in the array.
        for (int32_t i = 0; pair.array && i < pair.count; ++i)
            texts.push_back(ScriptStringToStdString(GetScriptArrayElementRef(pair.array, uint32_t(i))));
        WriterOf(context).WriteField(&texts, step.data.fieldName, step.data.metaFlags);
    }
    else
    {
        JsonReader& reader = ReaderOf(context);
        reader.ReadField(&texts, step.data.fieldName, step.data.metaFlags);
        // Unlike for scalar elements, a missing member leaves the managed array and its strings as
        // they are.
        if (!reader.IsFound())
            return;
        // A new array, whatever the old one held.
        pair = ScriptSequencePair{};
        ResizeScriptSequence(pair, uint32_t(texts.size()), step.data.elementClass);
        for (uint32_t i = 0; pair.array && i < texts.size(); ++i)
            SetScriptArrayElementRef(pair.array, i, NewScriptStringWithLength(texts[i]));
    }
}

// The element object at i, made (default constructor) and stored when null.
ScriptObject* ElementObject(ScriptSequencePair& pair, uint32_t index, ScriptClass* elementClass)
{
    ScriptObject* element = GetScriptArrayElementRef(pair.array, index);
    if (element)
        return element;
    element = NewScriptObjectWithConstructor(elementClass);
    // Stored at once, so a second call for the same index returns this object and does not make
    // another.
    if (element)
        SetScriptArrayElementRef(pair.array, index, element);
    return element;
}

template <bool Write, class N> void WrappedElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    ScriptSequencePair& pair = context.sequence;
    const ScriptStepData& data = step.data;
    ScriptClass* elementClass = data.elementClass;
    if constexpr (Write)
    {
        JsonWriter& writer = WriterOf(context);
        JsonWriter::FieldScope field(writer, data.fieldName, data.metaFlags);
        if (!field.IsOpen())
            return;
        // Has to come before the loop: the scope opened an object, and the elements below must be
        // added to an array.
        writer.SetValueArray();
        for (int32_t i = 0; pair.array && i < pair.count; ++i)
        {
            // One value per element, so an element without a native record writes defaults and not
            // the contents of the element before it.
            N value = FreshValue<N>();
            CopyOutOf(ElementObject(pair, uint32_t(i), elementClass), value);
            JsonWriteValue(writer, value, JsonWriter::kElementName, 0);
        }
    }
    else
    {
        JsonReader& reader = ReaderOf(context);
        // All elements are read into native values first. The managed array is replaced only after
        // the member is known to exist, so a missing one leaves the old array alone.
        std::vector<N> values;
        reader.ReadScriptArray(
            data.fieldName, data.metaFlags, kJsonFormTypeNameOf<N>,
            [&](uint32_t count)
            {
                // The elements are filled by index below, so room for all of them has to exist
                // before the first one is read.
                values.resize(count);
                return true;
            },
            [&](uint32_t i)
            {
                values[i] = FreshValue<N>();
                // Reads the members directly, without a scope of its own, because the array reader
                // provides the element as the current value.
                JsonReadMembers(reader, values[i]);
            });
        if (!reader.IsFound())
            return;
        pair = ScriptSequencePair{};
        ResizeScriptSequence(pair, uint32_t(values.size()), elementClass);
        for (uint32_t i = 0; pair.array && i < values.size(); ++i)
        {
            // The elements of the new array start as null, so an object is made for each before
            // its record is filled.
            ScriptObject* element = ElementObject(pair, i, elementClass);
            CopyInto(element, values[i]);
            AfterRead<N>(element);
        }
    }
}

template <bool Write> void ObjectRefElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    ScriptSequencePair& pair = context.sequence;
    const ScriptStepData& data = step.data;
    DynamicArray<JsonObjectRef> references(kJsonTemporaryCategory);
    if constexpr (Write)
    {
        const uint32_t count = pair.array && pair.count > 0 ? uint32_t(pair.count) : 0;
        // Elements are set by index, so the array gets its full size first; the ids then follow
        // the order of the managed elements.
        references.ResizeInitialized(count);
        for (uint32_t i = 0; i < count; ++i)
            references[i].id = ScriptObjectInstanceId(GetScriptArrayElementRef(pair.array, i));
        JsonWriteArray(WriterOf(context), references, data.fieldName, data.metaFlags);
    }
    else
    {
        JsonReader& reader = ReaderOf(context);
        JsonReadArray(reader, references, data.fieldName, data.metaFlags);
        // Without the member the old references stay. A member that is present replaces the array
        // as a whole.
        if (!reader.IsFound())
            return;
        pair = ScriptSequencePair{};
        ResizeScriptSequence(pair, references.size(), data.elementClass);
        // An id that gives no fitting object becomes null but keeps its place: the ids 5, 0 and 9
        // give an array of three with null in the middle.
        for (uint32_t i = 0; pair.array && i < references.size(); ++i)
            SetScriptArrayElementRef(pair.array, i, WrapperOfClass(references[i].id, data.elementClass));
    }
}

// Elements of a nested serializable class or struct: the element commands that
// follow run once per element.
template <bool Write> void ObjectElements(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    const ScriptStepData& data = step.data;
    // Taken before the field can be left out, for the same reason as in NestedStep: the outer run
    // must not meet these steps.
    const ScriptStepCursor nested = context.cursor->TakeFollowing(data.nestedCount);
    ScriptSequencePair& pair = context.sequence;
    ScriptElementCursor elements;
    if constexpr (Write)
    {
        JsonWriter& writer = WriterOf(context);
        JsonWriter::FieldScope field(writer, data.fieldName, data.metaFlags);
        if (!field.IsOpen())
            return;
        writer.SetValueArray();
        InitElementCursor(elements, pair, data.elementClass, nested);
        for (int32_t i = 0; pair.array && i < pair.count; ++i)
        {
            // The same nested steps serve every element; only the target moves. It has to be
            // prepared again after each change of the index, or the steps would work on the
            // element before.
            elements.index = uint32_t(i);
            PrepareElementTarget(elements);
            // Each element gets an object of its own in the array, and the nested fields become
            // its members. The scope closes with the turn of the loop.
            JsonWriter::FieldScope element(writer, JsonWriter::kElementName, 0);
            RunTransferSteps(elements.steps, &writer, elements.target);
        }
    }
    else
    {
        JsonReader& reader = ReaderOf(context);
        const char* typeName = data.elementClass ? GetScriptClassName(data.elementClass) : nullptr;
        reader.ReadScriptArray(
            data.fieldName, data.metaFlags, typeName ? typeName : kJsonDefaultTypeName,
            [&](uint32_t count)
            {
                // The array must have its final size before the element cursor is set up, since
                // the cursor is made from the pair. False is returned when there is no array to
                // fill.
                ResizeScriptSequence(pair, count, data.elementClass);
                InitElementCursor(elements, pair, data.elementClass, nested);
                return pair.array != nullptr;
            },
            [&](uint32_t i)
            {
                elements.index = i;
                PrepareElementTarget(elements);
                // The elements are read straight into the managed array, with no native copy
                // between, unlike in WrappedElements.
                RunTransferSteps(elements.steps, &reader, elements.target);
            });
    }
}

// Wraps the element routines. It fetches the managed array of the field, hands it over as the
// context's sequence and, on a read, stores whatever array the routine left there. The routines
// themselves never touch the field.
template <bool Write> void ArrayStep(const ScriptTransferStep& step, ScriptTransferContext& context)
{
    const ScriptStepData& data = step.data;
    ScriptArrayFieldRecord holder;
    ScriptSequencePair pair = GetScriptArrayField(holder, data, context.target, !Write);
    // A field without an array is written as an empty one and left as it is.
    if (Write && pair.count == -1)
        pair = ScriptSequencePair{nullptr, 0};
    // A copy of the context, so that the outer context's own sequence is not overwritten by this
    // field's array.
    ScriptTransferContext elements = context;
    elements.sequence = pair;
    data.elementRoutine(step, elements);
    // An element routine with nested steps takes them from the list, and the outer run has to
    // continue behind them.
    context.cursor = elements.cursor;
    // Only a read stores the array, which may be a new one by now. The holder is the one filled by
    // GetScriptArrayField above.
    if constexpr (!Write)
        SetScriptArrayField(holder, elements.sequence, data.itemsField != nullptr);
}

// Null for None and Skip, which AddFieldCommands then tells apart. A form added to the enumeration
// needs a case here and in ElementRoutine, or fields of that form are dropped without a word.
template <bool Write> ScriptStepRoutine SingleRoutine(JsonForm form)
{
    switch (form)
    {
    // Serves booleans too; the flag set by ScalarForm travels in the step's meta and makes the
    // difference in the text.
    case JsonForm::U1: return &ValueStep<Write, uint8_t>;
    case JsonForm::I1: return &ValueStep<Write, int8_t>;
    case JsonForm::U2: return &ValueStep<Write, uint16_t>;
    case JsonForm::I2: return &ValueStep<Write, int16_t>;
    case JsonForm::I4: return &ValueStep<Write, int32_t>;
    case JsonForm::U4: return &ValueStep<Write, uint32_t>;
    case JsonForm::I8: return &ValueStep<Write, int64_t>;
    case JsonForm::U8: return &ValueStep<Write, uint64_t>;
    case JsonForm::R4: return &ValueStep<Write, float>;
    case JsonForm::R8: return &ValueStep<Write, double>;
    case JsonForm::String: return &StringStep<Write>;
    case JsonForm::Vector3: return &ValueStep<Write, Vector3>;
    case JsonForm::Vector2: return &ValueStep<Write, Vector2>;
    case JsonForm::Vector4: return &ValueStep<Write, Vector4>;
    case JsonForm::Rect: return &ValueStep<Write, Rect>;
    case JsonForm::Quaternion: return &ValueStep<Write, Quaternion>;
    case JsonForm::Matrix: return &ValueStep<Write, Matrix4x4>;
    case JsonForm::AABB: return &ValueStep<Write, AABB>;
    case JsonForm::Color: return &ValueStep<Write, Color>;
    case JsonForm::PackedColor: return &ValueStep<Write, PackedColor>;
    case JsonForm::LayerBits: return &ValueStep<Write, LayerBits>;
    case JsonForm::Curve: return &WrappedStep<Write, KeyframeCurve>;
    case JsonForm::Gradient: return &WrappedStep<Write, Gradient>;
    // The managed class here is a wrapper around a native record, so the four numbers are not
    // stored in the field itself and cannot be moved by ValueStep.
    case JsonForm::FourInts: return &WrappedStep<Write, FourIntRecord>;
    case JsonForm::Style: return &WrappedStep<Write, ControlStyle>;
    case JsonForm::ObjectRef: return &ObjectRefStep<Write>;
    default: return nullptr;
    }
}

// The counterpart of SingleRoutine for arrays. These routines expect the context's sequence to be
// set, so they run from ArrayStep and never as a step's main routine.
template <bool Write> ScriptStepRoutine ElementRoutine(JsonForm form)
{
    switch (form)
    {
    case JsonForm::U1: return &ValueElements<Write, uint8_t>;
    case JsonForm::I1: return &ValueElements<Write, int8_t>;
    case JsonForm::U2: return &ValueElements<Write, uint16_t>;
    case JsonForm::I2: return &ValueElements<Write, int16_t>;
    case JsonForm::I4: return &ValueElements<Write, int32_t>;
    case JsonForm::U4: return &ValueElements<Write, uint32_t>;
    case JsonForm::I8: return &ValueElements<Write, int64_t>;
    case JsonForm::U8: return &ValueElements<Write, uint64_t>;
    case JsonForm::R4: return &ValueElements<Write, float>;
    case JsonForm::R8: return &ValueElements<Write, double>;
    case JsonForm::String: return &StringElements<Write>;
    case JsonForm::Vector3: return &ValueElements<Write, Vector3>;
    case JsonForm::Vector2: return &ValueElements<Write, Vector2>;
    case JsonForm::Vector4: return &ValueElements<Write, Vector4>;
    case JsonForm::Rect: return &ValueElements<Write, Rect>;
    case JsonForm::Quaternion: return &ValueElements<Write, Quaternion>;
    case JsonForm::Matrix: return &ValueElements<Write, Matrix4x4>;
    case JsonForm::AABB: return &ValueElements<Write, AABB>;
    case JsonForm::Color: return &ValueElements<Write, Color>;
    case JsonForm::PackedColor: return &ValueElements<Write, PackedColor>;
    case JsonForm::LayerBits: return &ValueElements<Write, LayerBits>;
    case JsonForm::Curve: return &WrappedElements<Write, KeyframeCurve>;
    case JsonForm::Gradient: return &WrappedElements<Write, Gradient>;
    case JsonForm::FourInts: return &WrappedElements<Write, FourIntRecord>;
    case JsonForm::Style: return &WrappedElements<Write, ControlStyle>;
    case JsonForm::ObjectRef: return &ObjectRefElements<Write>;
    default: return nullptr;
    }
}

// ---- building ---------------------------------------------------------------------------------------

// Looked up again only after the class maps were rebuilt (a script reload):
// the entry points build programs on every call. The bridge may build a
// class's programs on a loading thread.
ScriptClass* CallbackInterface()
{
    static std::mutex s_Lock;
    static uint32_t s_Generation = 0;
    static ScriptClass* s_Interface = nullptr;
    // Read before the lookup: if the maps are rebuilt in between, the older number is stored and
    // the next call looks again.
    const uint32_t generation = GetScriptClassMapGeneration();
    std::lock_guard<std::mutex> lock(s_Lock);
    // A lookup that found nothing is repeated on each call. With generation 4 stored and 4 current
    // the known class is returned; after a rebuild to 5 it is searched for anew.
    if (!s_Interface || generation != s_Generation)
    {
        s_Interface = FindScriptClassByName(kEngineAssemblyFileName, kCoreNamespaceB, kCallbackInterfaceName);
        s_Generation = generation;
    }
    return s_Interface;
}

// The walk up the hierarchy stops at the engine's component and object roots
// and the runtime's own classes.
bool IsCoreStopClass(ScriptClass* klass)
{
    const CoreScriptClassTable& core = CoreScriptClasses();
    // Null is the end of the hierarchy and stops the walk as well, so BuildClass can pass the
    // parent on unchecked.
    if (!klass || klass == core.ComponentScriptClass || klass == core.NonComponentScriptClass ||
        klass == core.EngineObjectClass)
        return true;
    return GetScriptClassImage(klass) == GetCoreScriptImage();
}

template <bool Write>
void AddCallbackCommand(ScriptClass* interfaceClass, ScriptClass* klass, const char* methodName,
                        ScriptTransferStepList& list, uint8_t flagA, uint8_t flagB)
{
    if (!interfaceClass || !ScriptClassIsSubclassOf(klass, interfaceClass))
        return;
    // The step carries the flags that CallbackStep tests: 1 and 0 for the call before a write, 0
    // and 1 for the call after a read.
    AddOverrideCallStep(klass, FindScriptMethod(interfaceClass, methodName, 0), &CallbackStep<Write>, list, flagA,
                        flagB);
}

// Declared ahead because the building is recursive: BuildClass adds fields, a field of a nested
// class goes through AppendWithNested, and that calls BuildClass again.
template <bool Write>
void BuildClass(ScriptClass* klass, ScriptTransferStepList& list, bool nested, const ScriptFieldDescriptor* parent,
                int32_t depth);

// The class's commands into a list of their own, appended after a command that
// carries their count.
template <bool Write>
void AppendWithNested(ScriptTransferStep step, ScriptClass* nestedClass, const ScriptFieldDescriptor& descriptor,
                      ScriptTransferStepList& list)
{
    ScriptTransferStepList nested;
    // The warning mark goes into the nested list and comes back from it, so all the lists of one
    // program share it.
    nested.depthWarned = list.depthWarned;
    // The nested class is built one level deeper than its field, with the field as its parent. It
    // passes false for nested, so an object held in a field gets its own callbacks.
    BuildClass<Write>(nestedClass, nested, false, &descriptor, descriptor.depth + 1);
    if (nested.depthWarned)
        list.depthWarned = 1;
    // Done after the nested list is complete, because the step has to carry the final count. That
    // count is what TakeFollowing uses at run time.
    AppendStepWithNested(list, step, nested);
}

// Adds at most one step, plus its nested ones, for a field. An array of 32-bit integers gives an
// ArrayStep with ValueElements as its element routine; a serializable class whose own program has
// three steps gives a NestedStep followed by those three. A field that fits no rule adds nothing
// and so never appears in the text.
template <bool Write> void AddFieldCommands(ScriptFieldDescriptor& descriptor, ScriptTransferStepList& list)
{
    if (IsScriptSequenceField(descriptor))
    {
        ScriptSequenceElements elements;
        if (!FindSequenceElements(elements, descriptor))
            return;
        ScriptClass* elementClass = elements.elementClass;
        const int32_t elementKind = elements.elementKind;
        const JsonForm form =
            SelectForm(elementClass, elementKind, descriptor.fieldName, descriptor.metaFlags, true);
        // The selection can mark the field's meta flags: the step takes them after it.
        ScriptTransferStep step;
        step.routine = &ArrayStep<Write>;
        DescribeSequenceFieldForSteps(step.data, descriptor, elements);
        // A form with a routine of its own ends the search here. What is left is None or Skip.
        if (ScriptStepRoutine routine = ElementRoutine<Write>(form))
        {
            step.data.elementRoutine = routine;
            AppendTransferStep(list, step);
            return;
        }
        // Skip ends here without a step. None goes on only for a class or struct that may be
        // nested.
        if (form != JsonForm::None || (elementKind != kScriptTypeValueType && elementKind != kScriptTypeClass) ||
            !IsSerializableNestedType(elementClass))
            return;
        step.data.elementRoutine = &ObjectElements<Write>;
        AppendWithNested<Write>(step, elementClass, descriptor, list);
        return;
    }
    // The same rules as for elements, applied to the field's own type. The descriptor's meta may
    // be changed here too, so the step is described only afterwards.
    const JsonForm form =
        SelectForm(descriptor.typeClass, descriptor.typeKind, descriptor.fieldName, descriptor.metaFlags, true);
    if (ScriptStepRoutine routine = SingleRoutine<Write>(form))
    {
        ScriptTransferStep step;
        step.routine = routine;
        DescribeFieldForSteps(step.data, descriptor);
        AppendTransferStep(list, step);
        return;
    }
    if (form != JsonForm::None ||
        (descriptor.typeKind != kScriptTypeValueType && descriptor.typeKind != kScriptTypeClass) ||
        !IsSerializableNestedType(descriptor.typeClass))
        return;
    ScriptTransferStep step;
    step.routine = &NestedStep<Write>;
    DescribeFieldForSteps(step.data, descriptor);
    AppendWithNested<Write>(step, descriptor.typeClass, descriptor, list);
}

template <bool Write>
void BuildClass(ScriptClass* klass, ScriptTransferStepList& list, bool nested, const ScriptFieldDescriptor* parent,
                int32_t depth)
{
    if (!klass)
        return;
    // True for nested comes from the call for a base class below. The callbacks are thus added
    // once per object, by its most derived class, and not again for every level of the hierarchy.
    ScriptClass* callbacks = nested ? nullptr : CallbackInterface();
    // First in the list, so the object can prepare its fields, inherited ones included, before any
    // of them is written.
    if (callbacks)
        AddCallbackCommand<Write>(callbacks, klass, kBeforeWriteName, list, 1, 0);
    ScriptClass* base = GetScriptParentClass(klass);
    // Base fields come before the class's own, which sets the order of the members in the text.
    // The depth stays the same, since a base class is part of the same object.
    if (!IsCoreStopClass(base))
        BuildClass<Write>(base, list, true, parent, depth);
    const uint16_t pass = Write ? kScriptPassJsonWrite : kScriptPassJsonRead;
    const ScriptBuildContext context{klass, &CoreScriptClasses(), depth, pass, parent};
    // The fields of most classes fit on the stack; more grow into a block.
    ScriptField* fieldStorage[64];
    DynamicArray<ScriptField*> fields(MemoryCategory::Temporary);
    fields.AssignExternal(fieldStorage, 64);
    CollectScriptFields(klass, fields);
    // Room for one command per field and the after-read command, grown once.
    list.steps.Reserve(list.steps.size() + fields.size() + 1);
    for (ScriptField* field : fields)
    {
        ScriptFieldDescriptor descriptor;
        // A field that the descriptor setup turns down gets no step.
        if (InitScriptFieldDescriptor(descriptor, parent, field, context, list))
            AddFieldCommands<Write>(descriptor, list);
    }
    // Last in the list, so the object's fields, inherited and nested, have all been read when the
    // method runs.
    if (callbacks)
        AddCallbackCommand<Write>(callbacks, klass, kAfterReadName, list, 0, 1);
}

template <bool Write> void BuildForCache(ScriptClass* klass, ScriptTransferCache& cache)
{
    auto* list = new ScriptTransferStepList;
    BuildClass<Write>(klass, *list, false, nullptr, 0);
    // The cache owns the list once Add accepts it. When it refuses, the list still belongs here
    // and has to be deleted.
    if (!cache.Add(Write ? kScriptPassJsonWrite : kScriptPassJsonRead, list))
        delete list;
}

template <bool Write, class Pass>
void RunProgram(Pass& pass, ScriptObject* object, ScriptClass* klass, ScriptClassRecord* record)
{
    if (!object || !klass)
        return;
    // A program found in the record belongs to the record and is only borrowed; one built below
    // belongs to this call.
    const ScriptTransferStepList* program =
        GetScriptTransferCommands(record, Write ? kScriptPassJsonWrite : kScriptPassJsonRead);
    ScriptTransferStepList* temporary = nullptr;
    if (!program)
    {
        temporary = new ScriptTransferStepList;
        BuildClass<Write>(klass, *temporary, false, nullptr, 0);
        program = temporary;
    }
    // The root target is marked as an object and its base is the object's own address. The offset
    // of -1 plays no part in CallbackStep, which uses it only for targets that are not objects.
    RunTransferSteps(*program, &pass, ScriptTransferTarget{true, reinterpret_cast<char*>(object), klass, -1});
    // Null when the program came from the record, and deleting null does nothing.
    delete temporary;
}

} // namespace JsonTransferDetail

using namespace JsonTransferDetail;

bool IsSerializableNestedType(ScriptClass* klass)
{
    return IsSerializableRecordClass(klass);
}

// Pass true for nested only to add a base class's fields to a program that already belongs to a
// derived class: it leaves the callbacks out. The steps are appended to list, so earlier ones
// stay.
void BuildJsonWriteProgram(ScriptClass* klass, ScriptTransferStepList& list, bool nested,
                           const ScriptFieldDescriptor* parent, int32_t depth)
{
    BuildClass<true>(klass, list, nested, parent, depth);
}

void BuildJsonReadProgram(ScriptClass* klass, ScriptTransferStepList& list, bool nested,
                          const ScriptFieldDescriptor* parent, int32_t depth)
{
    BuildClass<false>(klass, list, nested, parent, depth);
}

void BuildJsonWriteProgramForClass(ScriptClass* klass, ScriptTransferCache& cache, void*)
{
    BuildForCache<true>(klass, cache);
}

void BuildJsonReadProgramForClass(ScriptClass* klass, ScriptTransferCache& cache, void*)
{
    BuildForCache<false>(klass, cache);
}

void RunJsonWriteProgram(JsonWriter& writer, ScriptObject* object, ScriptClass* klass, ScriptClassRecord* record)
{
    RunProgram<true>(writer, object, klass, record);
}

void RunJsonReadProgram(JsonReader& reader, ScriptObject* object, ScriptClass* klass, ScriptClassRecord* record)
{
    RunProgram<false>(reader, object, klass, record);
}

// ---- the module -------------------------------------------------------------------------------------

void SetJsonScriptBindingTables(const char* const* names, const void* const* functions)
{
    // The tables are used only as a pair; if either is null, both fall back to the empty ones. The
    // pointers are kept and the arrays are not copied, so they must still exist when
    // RegisterJsonScriptBindings runs.
    const bool complete = names && functions;
    s_BindingNames = complete ? names : kNoBindingNames;
    s_BindingFunctions = complete ? functions : kNoBindingFunctions;
}

void RegisterJsonScriptBindings()
{
    // The null name ends the loop, and functions[i] belongs to names[i], so the function table
    // needs an entry for each name.
    for (uint32_t i = 0; s_BindingNames[i]; ++i)
        RegisterNativeMethod(s_BindingNames[i], s_BindingFunctions[i]);
}

void CreateJsonTransferModule()
{
    // Registers a builder for each direction, both of which file their result through
    // BuildForCache. DestroyJsonTransferModule must take out the same two functions.
    RegisterScriptTransferBuilder(&BuildJsonReadProgramForClass);
    RegisterScriptTransferBuilder(&BuildJsonWriteProgramForClass);
}

void DestroyJsonTransferModule()
{
    UnregisterScriptTransferBuilder(&BuildJsonReadProgramForClass);
    UnregisterScriptTransferBuilder(&BuildJsonWriteProgramForClass);
}

// Only hooks the functions up. Bindings and builders are registered when the module callbacks are
// run, so tables set through SetJsonScriptBindingTables take effect if they are set before that.
void RegisterModule_JsonTransfer()
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterJsonScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateJsonTransferModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyJsonTransferModule, nullptr);
}
