#pragma once

#include "../transform/TransformTestSupport.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Manager.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareRegistry.h"
#include "scene/effects/FlareSource.h"
#include "scene/effects/GlowRegistry.h"
#include "scene/effects/GlowSource.h"
#include "scene/effects/ShaderSettings.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/ObjectBytes.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

// The least camera there is: a component of the camera's class id that a flare
// viewer finds on its entity.
class StandInCamera : public Behaviour
{
    GANNET_CLASS(StandInCamera, Behaviour)
public:
    using Behaviour::Behaviour;
};

// Little-endian bytes of 32-bit words, and of a stored reference as the
// writers without stored references give it (the id, then 8 zero bytes).
inline void AppendWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}
inline void AppendFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    AppendWord(out, word);
}
inline void AppendReference(std::vector<uint8_t>& out, InstanceId id)
{
    AppendWord(out, uint32_t(id));
    AppendWord(out, 0);
    AppendWord(out, 0);
}

// The scene effect classes on a fresh object system, the registries made
// anew for each case.
class EffectsFixture : public TransformFixture, protected ObjectBytes
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterBehaviourClass();
        RegisterAssetClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
        RegisterClass<ShaderSettings>({kShaderSettingsClassId, "ShaderSettings"});
        RegisterClass<FlareDefinition>({kFlareDefinitionClassId, "FlareDefinition"});
        RegisterClass<FlareSource>({kFlareSourceClassId, "FlareSource", "", false, false,
                                    &FlareSource::InitType, nullptr, &FlareSource::CleanupType});
        RegisterClass<FlareViewer>({kFlareViewerClassId, "FlareViewer"});
        RegisterClass<GlowSource>({kGlowSourceClassId, "GlowSource", "", false, false, &GlowSource::InitType,
                                   nullptr, &GlowSource::CleanupType});
        RegisterClass<GlowViewer>({kGlowViewerClassId, "GlowViewer"});
        RegisterClass<StandInCamera>({kCameraComponentClassId, "Camera"});
    }
    void SetUp() override
    {
        TransformFixture::SetUp();
        DestroyFlareRegistry();
        GlowRegistry::Destroy();
        GlowRegistry::Create();
    }
    void TearDown() override
    {
        for (SceneObject* object : m_Loose)
        {
            if (FindLiveObject(m_LooseIds[object]) == object)
                DestroySceneObject(object);
        }
        TransformFixture::TearDown();
        GlowRegistry::Destroy();
        DestroyFlareRegistry();
    }

    // An object on no entity, reset, destroyed with the case.
    template <class T> T* MakeLoose()
    {
        T* object = Make<T>();
        object->Reset();
        m_Loose.push_back(object);
        m_LooseIds[object] = object->GetInstanceId();
        return object;
    }
    // A reset component on a new active entity.
    template <class T> T* MakeOnActiveEntity(Entity** entityOut = nullptr)
    {
        Entity* entity = MakeNode();
        entity->Activate();
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        if (entityOut)
            *entityOut = entity;
        return component;
    }

    // The bytes with the given spans reversed, as data of the other byte order holds them.
    static std::vector<uint8_t> Reversed(std::vector<uint8_t> bytes,
                                         const std::vector<std::pair<size_t, size_t>>& spans)
    {
        for (const auto& [at, size] : spans)
            std::reverse(bytes.begin() + long(at), bytes.begin() + long(at + size));
        return bytes;
    }

    // The node of the class's layout that has the field name.
    static const LayoutTreeNode* FindLayoutNode(const LayoutTree& tree, const char* name)
    {
        for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
            if (std::strcmp(LayoutTreeIterator(&tree, i).Name(), name) == 0)
                return &tree.GetNode(i);
        return nullptr;
    }

    std::vector<SceneObject*> m_Loose;
    std::map<SceneObject*, InstanceId> m_LooseIds;
};
