/*
 * Supplies the renderer double and the fixture that the renderer tests build on. The double counts
 * its local bounds updates, logs its registry refreshes in a static list and can link itself again
 * from inside a refresh. The fixture registers the classes, empties the shared lists before a test
 * and afterwards destroys the renderers it still finds alive.
 */
#pragma once

#include "../../../scene/transform/TransformTestSupport.h"
#include "gfx/view/RendererRegistry.h"
#include "gfx/renderers/base/Renderer.h"

#include <vector>

// A renderer of kind 3 with a unit box around the origin as its local bounds,
// which records its entry refreshes.
class TestRenderer : public Renderer
{
    GANNET_CLASS(TestRenderer, Renderer)
public:
    TestRenderer(MemoryCategory category, int32_t creationMode) : Renderer(3, category, creationMode) {}

    void UpdateLocalBounds() override
    {
        ++localUpdates;
        m_LocalAABB = box;
    }
    void RefreshRegistryEntry() override
    {
        Refreshed().push_back(this);
        Renderer::RefreshRegistryEntry();
        if (relinkOnRefresh)
        {
            // Cleared before linking, so the renderer comes back once; left set, a later refresh
            // would link it yet again.
            relinkOnRefresh = false;
            SetInActiveList(true);
        }
    }
    static std::vector<TestRenderer*>& Refreshed()
    {
        static std::vector<TestRenderer*> refreshed;
        return refreshed;
    }
    // Raw access for the tests.
    ParameterSheet*& Sheet() { return m_PropertySheet; }
    uint32_t& Flags() { return m_RenderableFlags; }

    AABB box{Vector3(0, 0, 0), Vector3(1, 1, 1)};
    int localUpdates = 0;
    bool relinkOnRefresh = false;
};

constexpr int32_t kTestRendererClassId = 341;

class RendererFixture : public TransformFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterRendererClass();
        RegisterClass<TestRenderer>({kTestRendererClassId, "TestRenderer"});
    }
    void SetUp() override
    {
        TransformFixture::SetUp();
        TestRenderer::Refreshed().clear();
        // Passing true also drains the per-frame list, so renderers left pending earlier do not
        // turn up in this test.
        FlushActiveRenderers(true);
        GetRendererRegistry().ClearDirtyList();
    }
    void TearDown() override
    {
        for (TestRenderer* renderer : m_Renderers)
        {
            // A test may have destroyed the renderer itself, so the pointer is only compared with
            // the result of the id lookup and not followed until the object is known to be alive.
            if (FindLiveObject(m_RendererIds[renderer]) == renderer)
                DestroySceneObject(renderer);
        }
        TransformFixture::TearDown();
    }
    // A renderer on a new active entity (or unattached).
    TestRenderer* MakeRenderer(bool attached = true)
    {
        TestRenderer* renderer = Make<TestRenderer>();
        m_Renderers.push_back(renderer);
        m_RendererIds[renderer] = renderer->GetInstanceId();
        if (attached)
            MakeNode()->AddComponent(renderer);
        return renderer;
    }
    static RendererRegistry& Registry() { return GetRendererRegistry(); }
    static std::vector<Renderer*> ListContent(ListNode* head)
    {
        std::vector<Renderer*> out;
        // The list is circular and its head belongs to no renderer, so the walk starts behind the
        // head and ends on reaching it again.
        for (ListNode* node = head->next; node != head; node = node->next)
            out.push_back(RendererOfListNode(node));
        return out;
    }

    std::vector<TestRenderer*> m_Renderers;
    std::map<TestRenderer*, InstanceId> m_RendererIds;
};
