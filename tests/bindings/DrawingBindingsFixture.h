/*
 * Makes command lists and property blocks on script wrappers, remembers each one, and releases
 * them in teardown before the base fixture goes. Calls that are expected to raise run through one
 * catching helper, which turns the exception into a value that the two narrower checks read by
 * kind or by class name. Tests get from a wrapper to its native object through the two casts.
 */
#pragma once

// Command lists, property blocks, drawing and sprites as scripts reach them:
// the rendering fixture plus meshes, materials, blocks and lists made the way
// their bindings make them, and the raise of a call seen whole.

#include "RenderingBindingsFixture.h"

#include "gfx/mesh/Mesh.h"
#include "bindings/CommandListBindings.h"
#include "bindings/PropertyBlockBindings.h"
#include "bindings/TextureBindings.h"

#include <optional>

class DrawingBindingsTest : public RenderingBindingsTest
{
protected:
    void TearDown() override
    {
        for (ScriptObject* list : m_Lists)
            CommandListRelease(list);
        for (ScriptObject* block : m_Blocks)
            PropertyBlockRelease(block);
        RenderingBindingsTest::TearDown();
    }

    // The raise a call made, kind and message; none when it returned.
    template <class Call> static std::optional<ScriptRaise> Thrown(Call call)
    {
        try
        {
            // Only a ScriptRaise is turned into a result; another exception passes through and
            // fails the test.
            call();
        }
        catch (const ScriptRaise& raise)
        {
            return raise;
        }
        return std::nullopt;
    }
    template <class Call> static bool RaisedArgumentNull(Call call)
    {
        const std::optional<ScriptRaise> raise = Thrown(call);
        return raise && raise->kind == ScriptRaiseKind::ArgumentNull;
    }
    template <class Call> static std::string RaisedClass(Call call)
    {
        const std::optional<ScriptRaise> raise = Thrown(call);
        // An empty string means either no raise or a raise without a class name, so callers
        // compare with a definite name.
        return raise && raise->className ? raise->className : "";
    }

    ScriptObject* NewCommandList()
    {
        ScriptObject* list = NewWrapper();
        CommandListCreate(list);
        // Remembered only once the create call has returned, so teardown never releases a wrapper
        // whose creation raised.
        m_Lists.push_back(list);
        return list;
    }
    ScriptObject* NewBlock()
    {
        ScriptObject* block = NewWrapper();
        PropertyBlockCreate(block);
        m_Blocks.push_back(block);
        return block;
    }
    static RenderCommandList* ListOf(ScriptObject* list) { return Native<RenderCommandList>(list); }
    static ParameterSheet* SheetOf(ScriptObject* block) { return Native<ParameterSheet>(block); }

    template <class T> static T* Make()
    {
        // The cast is unchecked: T must be the very type its type info describes.
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    static Matrix4x4 Identity4()
    {
        Matrix4x4 m;
        m.SetIdentity();
        return m;
    }
    ScriptObject* NewTexture(int32_t width, int32_t height)
    {
        ScriptObject* self = NewWrapper();
        Texture2DCreate(self, width, height, kTexFormatR8G8B8A8, false, false, 0);
        return self;
    }
    ScriptObject* NewMaterialWrapper()
    {
        Shader* shader = BuildShader("Plain", {{"P"}});
        return Wrap(CreateMaterialForShader(shader, 0));
    }

private:
    std::vector<ScriptObject*> m_Lists;
    std::vector<ScriptObject*> m_Blocks;
};

constexpr int32_t kNoName = -1;
