/*
 * Turns a text component's settings into a mesh and hands that mesh to the renderer on the same
 * entity. A setter that sees a real change calls Rebuild, which fetches a layout from the shared
 * text cache and copies it, transformed, into the component's own mesh. Waking and the arrival of
 * a new component lead to AttachMeshToRenderer, which also supplies a material where one is
 * missing. A list of live components, kept by constructor and destructor, lets all of them be
 * rebuilt together.
 */
#include "text/layout/WorldText.h"

#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshInCode.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "math/AABB.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "text/fonts/Font.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextModule.h"
#include "text/layout/WorldTextRebuild.h"

#include <algorithm>
#include <cstring>
#include <vector>

GANNET_DEFINE_TRANSFER_ENTRIES(WorldText)

namespace
{
// Every live world text, for the rebuild after the fonts' glyphs moved.
std::vector<WorldText*>& LiveWorldTexts()
{
    static std::vector<WorldText*> live;
    return live;
}

// Covers a renderer added after the text: it receives the mesh at that moment rather than at the
// next rebuild. The cast relies on InitType registering this handler for the WorldText type.
void HandleComponentAdded(SceneObject* receiver, int32_t, MessageData*)
{
    static_cast<WorldText*>(receiver)->AttachMeshToRenderer();
}

// Lets a setter rebuild only when the value differs. Setting a tab size of 4 over 4 returns false
// and costs no layout; 4 to 8 stores the value and returns true.
template <class T> bool StoreIfChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void RebuildAllWorldTexts()
{
    // A rebuild may make meshes, never world texts: a copy of the list is not needed.
    std::vector<WorldText*>& live = LiveWorldTexts();
    for (size_t i = 0; i < live.size(); ++i)
        live[i]->Rebuild();
}

uint32_t GetWorldTextCount()
{
    return uint32_t(LiveWorldTexts().size());
}

WorldText::WorldText(MemoryCategory category, int32_t creationMode) : Component(category, creationMode)
{
    LiveWorldTexts().push_back(this);
}

WorldText::~WorldText()
{
    std::vector<WorldText*>& live = LiveWorldTexts();
    // Taken off the list before the mesh is destroyed, so RebuildAllWorldTexts no longer finds a
    // component that is going away.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // At shutdown the object system may have destroyed the mesh first.
    if (Mesh* mesh = GetMesh())
        DestroySceneObject(mesh);
    m_Mesh = nullptr;
}

void WorldText::InitType()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kComponentAddedMessage, &HandleComponentAdded,
                                         nullptr);
}

void WorldText::CleanupType()
{
    ForgetScreenTextDefaultFont();
}

void WorldText::Reset()
{
    // The text, font reference, font size, style, colour and rich text flag are not touched by the
    // lines below.
    Super::Reset();
    m_OffsetZ = 0.0f;
    m_CharacterSize = kTextUnit;
    m_LineSpacing = kTextUnit;
    m_TabSize = kDefaultTextTabSize;
    m_Alignment = 0;
    m_Anchor = 0;
}

void WorldText::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    // An inactive entity gets no mesh from waking. The setters make no such check, so a changed
    // value still builds one.
    if (entity == nullptr || !entity->IsEffectivelyActive())
        return;
    AttachMeshToRenderer();
    Rebuild();
}

Font* WorldText::GetFont() const
{
    // A reference that is set but resolves to nothing, or to an object that is not a Font, falls
    // through to the default font just as an unset one does.
    if (Font* font = m_Font != 0 ? dynamic_cast<Font*>(ObjectRef::Get(m_Font)) : nullptr)
        return font;
    return GetDefaultTextFontOnce();
}

Mesh* WorldText::GetMesh() const
{
    // The mesh can be destroyed elsewhere while m_Mesh still holds its address. Looking the id up
    // and comparing pointers detects this without touching the mesh's memory.
    return m_Mesh != nullptr && FindLiveObject(m_MeshId) == m_Mesh ? m_Mesh : nullptr;
}

Mesh* WorldText::GetOrCreateMesh()
{
    // Also true when an earlier mesh has been destroyed, so a new one with a new id takes its
    // place. The result is null only if creation fails.
    if (GetMesh() == nullptr)
    {
        m_Mesh = CreateMeshInCode(kMeshMadeInCodeWakeMode, kTextMeshCategory);
        m_MeshId = m_Mesh != nullptr ? m_Mesh->GetInstanceId() : 0;
        if (m_Mesh != nullptr)
            m_Mesh->SetVisibilityFlags(kTextMeshVisibilityFlags);
    }
    return m_Mesh;
}

void WorldText::Rebuild()
{
    // Counts calls, including those that end early because no mesh could be made.
    ++m_RebuildCount;
    Mesh* mesh = GetOrCreateMesh();
    if (mesh == nullptr)
        return;
    Font* font = GetFont();
    const TextElementSettings settings{m_Anchor, m_Alignment, m_TabSize,  m_LineSpacing, m_RichText != 0,
                                       false,    m_Color,     m_FontSize, m_FontStyle};
    // No font at all: the cache lays out with the default font, or nothing.
    CachedTextMesh* cached = GetTextElementLayout(m_Text, font ? &font->GetFontData() : nullptr, settings);
    Mesh* source = cached ? cached->GetMesh() : nullptr;
    if (source != nullptr)
    {
        const Vector2 block = GetTextBlockOrigin(*cached, m_Alignment, false);
        const float grid = font ? font->GetFontData().gridScale : kFontDefaultGridScale;
        // The block origin is in layout units, so it is scaled here before it becomes a
        // translation. With a character size of 2 and a grid of 0.1, s is 0.2 and an origin of
        // (-5, 3) gives (-1, 0.6); the z offset is used unscaled.
        const float s = m_CharacterSize * grid;
        Matrix4x4 matrix;
        matrix.SetTranslate(Vector3(s * block.x, s * block.y, m_OffsetZ));
        // Layout y grows downward; local y grows upward.
        matrix.Scale(Vector3(s, -s, s));
        // The cached mesh is only read, since other texts with the same settings may share it; the
        // transformed copy goes into this component's mesh.
        mesh->CopyTransformedFrom(*source, matrix);
        AABB bounds;
        // The bounds go through the same matrix as the vertices, so they follow the scaling and
        // the vertical flip.
        TransformAABB(source->GetBounds(), matrix, bounds);
        mesh->SetBounds(bounds);
    }
    else
        mesh->Clear(true);
    // Handed over after a cleared mesh too, so the renderer then shows nothing instead of the
    // previous text.
    if (Entity* entity = GetEntity())
        if (RigidMeshRenderer* renderer = entity->GetComponent<RigidMeshRenderer>())
            renderer->SetMeshRef(mesh->GetInstanceId());
}

void WorldText::AttachMeshToRenderer()
{
    Entity* entity = GetEntity();
    if (entity == nullptr || !entity->IsEffectivelyActive())
        return;
    RigidMeshRenderer* renderer = entity->GetComponent<RigidMeshRenderer>();
    if (renderer == nullptr)
        return;
    if (Mesh* mesh = GetOrCreateMesh())
        renderer->SetMeshRef(mesh->GetInstanceId());
    // Fills the first slot only if it exists and its reference resolves to nothing. A material
    // already chosen is kept, and a renderer with no slots gets none.
    if (renderer->GetMaterialCount() > 0 && ObjectRef::Get(renderer->GetMaterialRef(0)) == nullptr)
    {
        Font* font = GetFont();
        if (font != nullptr)
            renderer->SetMaterialNoNotify(font->GetMaterial(), 0);
    }
}

void WorldText::SetText(const String& text)
{
    // Sizes are compared first, so memcmp never reads past the shorter string.
    if (text.size() == m_Text.size() && std::memcmp(text.data(), m_Text.data(), text.size()) == 0)
        return;
    m_Text = text;
    Rebuild();
}

void WorldText::SetFont(InstanceId font)
{
    if (StoreIfChanged(m_Font, font))
        Rebuild();
}
void WorldText::SetFontSize(int32_t size)
{
    if (StoreIfChanged(m_FontSize, size))
        Rebuild();
}
void WorldText::SetFontStyle(int32_t style)
{
    if (StoreIfChanged(m_FontStyle, style))
        Rebuild();
}
void WorldText::SetAlignment(int16_t alignment)
{
    if (StoreIfChanged(m_Alignment, alignment))
        Rebuild();
}
void WorldText::SetOffsetZ(float offset)
{
    if (StoreIfChanged(m_OffsetZ, offset))
        Rebuild();
}
void WorldText::SetAnchor(int16_t anchor)
{
    if (StoreIfChanged(m_Anchor, anchor))
        Rebuild();
}
void WorldText::SetCharacterSize(float size)
{
    if (StoreIfChanged(m_CharacterSize, size))
        Rebuild();
}
void WorldText::SetLineSpacing(float spacing)
{
    if (StoreIfChanged(m_LineSpacing, spacing))
        Rebuild();
}
void WorldText::SetTabSize(float size)
{
    if (StoreIfChanged(m_TabSize, size))
        Rebuild();
}
void WorldText::SetRichText(bool on)
{
    const uint8_t value = on ? 1 : 0;
    if (StoreIfChanged(m_RichText, value))
        Rebuild();
}
void WorldText::SetColor(PackedColor color)
{
    // Compares the stored bytes, so a difference in any one component, alpha included, counts as a
    // change.
    if (std::memcmp(&m_Color, &color, sizeof(color)) == 0)
        return;
    m_Color = color;
    Rebuild();
}

void RegisterWorldTextClass()
{
    RegisterClass<WorldText>({kWorldTextClassId, "WorldText", "", false, false, &WorldText::InitType, nullptr,
                              &WorldText::CleanupType});
}
