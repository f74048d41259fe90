/*
 * Brings up a whole engine environment for each test and takes it apart afterwards. SetUp starts
 * the object system, the registries, the device and the script runtime in the order they depend on
 * each other, then fills the class handles and the device pointer that the helpers use. The
 * helpers carry data both ways: Values, Text and NewList turn native data into script objects,
 * while Elements, ListItems and ListCount read script objects back. Wrap ties a native object to
 * one script wrapper, and Raised turns a script exception into text a test can compare. A derived
 * fixture supplies another device through MakeDevice.
 */
#pragma once

// Shaders, materials and textures reached as scripts reach them: the full
// class registry, a recording device, the shader tables and the global
// shader state, and the test runtime with the value classes the bindings
// hand out. Shaders are built in memory from parsed forms of grab passes.

#include "../gfx/textures/TextureTestSupport.h"
#include "../support/LogCapture.h"
#include "app/FatalError.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "object/ManagerTable.h"
#include "registration/RegisterAllTypes.h"
#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/ScriptWrappers.h"
#include "support/ScriptTestRuntime.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

class RenderingBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an empty object system, whatever an earlier test in the same process left
        // behind.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        // Registration has to come first: the id tables and the init hooks work over the types it
        // put into the registry.
        GetTypeRegistry()->BuildIdTables();
        GetTypeRegistry()->CallInitHooks();
        InitManagerSlotTypes();
        // TearDown does not remove these registries itself, so a later test may find them in
        // place; each check keeps them from being created twice.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        if (!KeywordRegistryExists())
            InitKeywordRegistry();
        if (!GetShaderGlobalState())
            ShaderGlobalState::Create();
        FillNullDeviceCaps(GetGraphicsCaps());
        // These values must follow FillNullDeviceCaps, which fills the same structure.
        GetGraphicsCaps().nonPowerOfTwoTextures = 2;
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        GetGraphicsCaps().maxTextureSize = 16384;
        // MakeDevice is virtual and is called here, not in a constructor, because a call from the
        // base constructor would not reach a derived override.
        device = MakeDevice();
        SetMainGraphicsDevice(device);
        CreateLoggedOnceSet();

        // A failed start ends this SetUp; googletest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(runtime.Start());
        s_ObjectClass = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(s_ObjectClass);
        CoreScriptClassTable& core = EditCoreScriptClasses();
        // The word counts give each script class the byte size of its native value: Matrix4x4 has
        // 16 fields of 4 bytes, so 64 bytes, and Color32 fits its four channels into a single
        // word.
        core.Vector2Class = ValueClass("Vector2", 2);
        core.Vector4Class = ValueClass("Vector4", 4);
        core.ColorClass = ValueClass("Color", 4);
        core.Color32Class = ValueClass("Color32", 1);
        core.RectClass = ValueClass("Rect", 4);
        core.Matrix4x4Class = ValueClass("Matrix4x4", 16);
        // A backtick and a 1 end the runtime's name for a generic class with one type parameter.
        // The list helpers reach these fields through the offsets in ScriptListLayout.
        listClass = runtime.Class(runtime.CoreImage(), "System.Collections.Generic", "List`1");
        runtime.Control().AddField(listClass, "_items", runtime.CoreType("Object"), 0);
        runtime.Control().AddField(listClass, "_size", runtime.CoreType("Int32"), 0);
        runtime.Control().AddField(listClass, "_version", runtime.CoreType("Int32"), 0);
        SetScriptClassServices(&kServices);
    }
    void TearDown() override
    {
        SetScriptClassServices(nullptr);
        FreeCoreScriptClasses();
        // The shader default, LOD limit, global sheet and keywords outlive the fixture object, so
        // each is put back here or its value would leak into the next test.
        SetDefaultShaderForTesting(nullptr, nullptr);
        SetGlobalMaximumShaderLOD(INT_MAX);
        ClearBuiltinMaterials();
        GetShaderGlobalState()->sheet.Clear(false);
        GetShaderGlobalState()->keywords.Clear();
        DestroyLoggedOnceSet();
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
        // The main device pointer is cleared before the device is deleted, so that it never
        // dangles. The category has to be the one MakeDevice allocated with.
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
        SetGlobalMipLimit(0, false);
        SetGlobalAnisoLimits(1, 16);
        SetGlobalAnisoMode(1);
    }
    virtual TextureRecordingDevice* MakeDevice() { return NewTagged<TextureRecordingDevice>(kGraphicsDeviceCategory); }

    // Declares a value type of Single fields named f0, f1 and so on; 4 words give f0 to f3. The
    // names are placeholders, so these classes serve for copying whole values, not for finding
    // members by name.
    ScriptClass* ValueClass(const char* name, int words)
    {
        ScriptClass* klass = runtime.Class(engine, kEngineScriptNamespace, name, nullptr, kTestClassValueType);
        for (int i = 0; i < words; ++i)
            runtime.Control().AddField(klass, ("f" + std::to_string(i)).c_str(), runtime.CoreType("Single"), 0);
        return klass;
    }
    // Reuses the wrapper an object already has, so wrapping twice gives the same script object and
    // tests may compare wrappers by pointer.
    static ScriptObject* Wrap(SceneObject* object)
    {
        if (ScriptObject* cached = object->GetScriptObject())
            return cached;
        return BindScriptObject(NewScriptObject(s_ObjectClass), object);
    }
    // A wrapper with no native object bound to it, used to check how bindings treat an unbound
    // argument.
    static ScriptObject* NewWrapper() { return NewScriptObject(s_ObjectClass); }
    // The cast is unchecked: the caller must name the type that is really bound. A null wrapper
    // gives null.
    template <class T> static T* Native(ScriptObject* wrapper)
    {
        return static_cast<T*>(wrapper ? GetScriptWrapperTarget(wrapper) : nullptr);
    }
    ScriptObject* Text(const char* text) const { return runtime.Api().NewStringFromUtf8(text); }
    // Copies raw bytes, so T must be trivially copyable and as large as an element of klass. An
    // empty vector skips the copy, since there is no element 0 to address.
    template <class T> ScriptObject* Values(ScriptClass* klass, const std::vector<T>& values) const
    {
        ScriptObject* array = NewScriptArray(klass, sizeof(T), uint32_t(values.size()));
        if (!values.empty())
            std::memcpy(ScriptArrayElementAddress(array, 0, sizeof(T)), values.data(), values.size() * sizeof(T));
        return array;
    }
    ScriptObject* Bytes(const std::vector<uint8_t>& values) const { return Values(runtime.CoreClass("Byte"), values); }
    // The reverse of Values, under the same size rule: two Vector3 elements copy 24 bytes.
    template <class T> static std::vector<T> Elements(ScriptObject* array)
    {
        const uint32_t n = GetScriptArrayLength(array);
        std::vector<T> out(n);
        if (n)
            std::memcpy(out.data(), ScriptArrayElementAddress(array, 0, sizeof(T)), n * sizeof(T));
        return out;
    }
    // The capacity is only the length of the items array; the count field stays as the new object
    // has it.
    ScriptObject* NewList(ScriptClass* elementClass, int32_t elementSize, uint32_t capacity)
    {
        ScriptObject* list = NewScriptObject(listClass);
        ScriptListLayout layout;
        EXPECT_TRUE(GetScriptListLayout(list, layout));
        StoreScriptReference(reinterpret_cast<ScriptObject**>(reinterpret_cast<uint8_t*>(list) + layout.itemsOffset),
                             NewScriptArray(elementClass, elementSize, capacity));
        return list;
    }
    static ScriptObject* ListItems(ScriptObject* list)
    {
        ScriptListLayout layout;
        GetScriptListLayout(list, layout);
        return GetScriptListItems(list, layout);
    }
    static int32_t ListCount(ScriptObject* list)
    {
        ScriptListLayout layout;
        GetScriptListLayout(list, layout);
        return GetScriptListCount(list, layout);
    }
    // The exception class and message a call raised; empty when it returned.
    template <class Call> static std::string Raised(Call call)
    {
        // The result reads "Class: message". A raise without a message therefore equals
        // kNullReference exactly, and a test that accepts some message checks only the start, with
        // rfind(prefix, 0). Other C++ exceptions pass through.
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            return std::string(raise.className) + ": " + raise.message;
        }
        return std::string();
    }
    static bool Logged(const char* fragment)
    {
        for (const LogCapture::Record& record : LogCapture::Records())
            if (record.message.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    // A shader of sub-shaders of grab passes with the given names, made and built.
    static Shader* BuildShader(const char* name, std::initializer_list<std::initializer_list<const char*>> subShaders,
                               std::initializer_list<StoredProperty> properties = {}, ShaderTagMap tags = {})
    {
        Shader* shader =
            static_cast<Shader*>(CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        StoredShader& stored = *shader->GetParsedForm();
        stored.name = name;
        // Sub-shaders get falling LODs, 300, 200, 100 for three of them, so that a LOD limit can
        // tell them apart.
        int32_t lod = 300;
        for (const auto& passes : subShaders)
        {
            StoredSubShader sub;
            for (const char* passName : passes)
            {
                StoredPass pass;
                pass.kind = kShaderPassGrab;
                pass.passName = passName;
                sub.passes.push_back(pass);
            }
            sub.lod = lod;
            sub.tags = tags;
            lod -= 100;
            stored.subShaders.push_back(sub);
        }
        for (const StoredProperty& property : properties)
            stored.properties.push_back(property);
        // The parsed form must be complete by now, because the shader is built from it.
        shader->EnsureBuilt();
        return shader;
    }
    // Fills every field whatever the kind is, so a number property also carries the "white"
    // texture default.
    static StoredProperty Declared(const char* name, int32_t kind, float x, float y = 0, float z = 0, float w = 0)
    {
        StoredProperty property;
        property.name = name;
        property.kind = kind;
        property.defaultValue[0] = x;
        property.defaultValue[1] = y;
        property.defaultValue[2] = z;
        property.defaultValue[3] = w;
        property.textureDefault.name = "white";
        property.textureDefault.dimension = 2;
        return property;
    }
    static int32_t Id(const char* name) { return ShaderPropertyName(name).index; }

    // Static because Wrap is handed over as a plain function pointer and has no fixture object to
    // ask.
    static inline ScriptClass* s_ObjectClass = nullptr;
    static constexpr ScriptClassServices kServices{nullptr, nullptr, nullptr, &Wrap};
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptImage* engine = nullptr;
    ScriptClass* listClass = nullptr;
    TextureRecordingDevice* device = nullptr;
};

// Both constants end in the colon and space that Raised puts between class and message.
constexpr const char* kNullReference = "NullReferenceException: ";
constexpr const char* kEngineException = "GannetException: ";
