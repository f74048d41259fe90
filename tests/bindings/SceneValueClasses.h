/*
 * Fills in core class table entries and declares a generic list class, then builds script lists
 * from native values and takes them apart again. The constructor does the declaring, so an
 * instance has to exist before lists are made. Builders and readers alike ask GetScriptListLayout
 * for field offsets, so none of them fixes where the items, count or version sit.
 */
#pragma once

// The value classes and lists that the scene-object families hand to scripts,
// declared in the test runtime beside the wrapped objects.

#include "WrappedObjectsSupport.h"

#include <cstring>
#include <string>
#include <vector>

class SceneValueClasses
{
public:
    explicit SceneValueClasses(WrappedObjects& objects) : m_Objects(objects)
    {
        ScriptClass* object = objects.runtime.EngineObjectClass();
        // Set before the Value calls below, which declare their classes in this image.
        m_Engine = objects.runtime.Api().GetClassImage(object);
        CoreScriptClassTable& core = EditCoreScriptClasses();
        core.EngineObjectClass = object;
        // These entries share the engine object's class, so wrappers made from them cannot be told
        // apart by class.
        core.RendererClass = object;
        core.RectOffsetClass = object;
        core.Vector2Class = Value("Vector2", 2);
        core.Vector4Class = Value("Vector4", 4);
        m_List = objects.runtime.Class(objects.runtime.CoreImage(), "System.Collections.Generic", "List`1");
        Control().AddField(m_List, "_items", objects.runtime.CoreType("Object"), 0);
        Control().AddField(m_List, "_size", objects.runtime.CoreType("Int32"), 0);
        Control().AddField(m_List, "_version", objects.runtime.CoreType("Int32"), 0);
    }

    // A value class of the engine assembly with this many float words.
    ScriptClass* Value(const char* name, int floats)
    {
        // Fields are named f0, f1 and so on: Value("Vector2", 2) declares f0 and f1, which gives 8
        // bytes of floats.
        ScriptClass* klass = m_Objects.runtime.Class(m_Engine, kEngineScriptNamespace, name, nullptr, kTestClassValueType);
        for (int i = 0; i < floats; ++i)
            Control().AddField(klass, ("f" + std::to_string(i)).c_str(), m_Objects.runtime.CoreType("Single"), 0);
        return klass;
    }
    const TestScriptRuntimeControl& Control() const { return m_Objects.runtime.Control(); }
    ScriptImage* Engine() const { return m_Engine; }

    // A list whose items array has the capacity.
    ScriptObject* NewList(ScriptClass* elementClass, int32_t elementSize, uint32_t capacity) const
    {
        // Only the items array is attached here. The count is not written, so a caller that fills
        // elements has to set it, as ListOf does.
        ScriptObject* list = NewScriptObject(m_List);
        ScriptListLayout layout;
        EXPECT_TRUE(GetScriptListLayout(list, layout));
        StoreScriptReference(reinterpret_cast<ScriptObject**>(reinterpret_cast<uint8_t*>(list) + layout.itemsOffset),
                             NewScriptArray(elementClass, elementSize, capacity));
        return list;
    }
    // A list holding the values.
    template <class T> ScriptObject* ListOf(ScriptClass* elementClass, const std::vector<T>& values) const
    {
        // The capacity equals the number of values, so the list starts full. Three 8-byte values
        // give a capacity of 3, a copy of 24 bytes and a count of 3. T is copied bytewise and its
        // size has to match the element class.
        ScriptObject* list = NewList(elementClass, int32_t(sizeof(T)), uint32_t(values.size()));
        ScriptListLayout layout;
        GetScriptListLayout(list, layout);
        // With no values there is no element 0 to address, and data() may be null.
        if (!values.empty())
            std::memcpy(ScriptArrayElementAddress(GetScriptListItems(list, layout), 0, sizeof(T)), values.data(),
                        values.size() * sizeof(T));
        *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(list) + layout.countOffset) = int32_t(values.size());
        return list;
    }
    // Returns the whole backing array. Its length is the capacity, which can exceed Count.
    static ScriptObject* Items(ScriptObject* list)
    {
        ScriptListLayout layout;
        GetScriptListLayout(list, layout);
        return GetScriptListItems(list, layout);
    }
    static int32_t Count(ScriptObject* list)
    {
        ScriptListLayout layout;
        GetScriptListLayout(list, layout);
        return GetScriptListCount(list, layout);
    }
    // ListOf never writes this word, so a test can compare it before and after a call.
    static int32_t Version(ScriptObject* list)
    {
        ScriptListLayout layout;
        GetScriptListLayout(list, layout);
        return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(list) + layout.versionOffset);
    }
    // Takes an array, not a list. Given Items(list), it also returns the slots beyond the list's
    // count.
    template <class T> static std::vector<T> Elements(ScriptObject* array)
    {
        const uint32_t n = GetScriptArrayLength(array);
        std::vector<T> out(n);
        if (n)
            std::memcpy(out.data(), ScriptArrayElementAddress(array, 0, sizeof(T)), n * sizeof(T));
        return out;
    }

private:
    // Held by reference, so the wrapped objects must outlive this helper.
    WrappedObjects& m_Objects;
    ScriptImage* m_Engine = nullptr;
    ScriptClass* m_List = nullptr;
};
