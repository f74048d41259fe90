/*
 * Connects the splash screen to sprites: it looks up built-in sprites by name, turns a sprite id
 * into the aspect, texture and UV rectangle a splash quad needs, and installs both functions with
 * the frame drawing as hooks.
 */
#include "gfx/sprites/SplashSprites.h"

#include "app/SplashScreen.h"
#include "gfx/sprites/SplashDrawing.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/textures/Texture.h"
#include "resources/BuiltinResources.h"
#include "object/types/SceneObject.h"

namespace
{

InstanceId FindBuiltinSprite(const char* name)
{
    const BuiltinResourceTable* table = GetBuiltinResourceTable();
    if (!table)
        return 0;
    const SceneObject* object = table->GetResource(Sprite::GetClassTypeInfo(), name);
    return object ? InstanceIdOf(object) : 0;
}

bool ResolveSprite(InstanceId id, SplashSprite* out)
{
    SceneObject* object = ResolveObjectRef(id, false);
    if (!object || !object->IsDerivedFrom(Sprite::GetClassTypeInfo()))
        return false;
    const Sprite* sprite = static_cast<const Sprite*>(object);
    const Rect& rect = sprite->GetRect();
    // A 200 by 100 sprite gives 2; a height of zero gives 1 and avoids the division.
    out->aspect = rect.height > 0 ? rect.width / rect.height : 1.0f;
    out->texture = InstanceIdOf(sprite->GetRenderData().GetTexture());
    const Vector4 uv = sprite->GetTextureRectUV();
    // The sprite returns minimum and maximum corners, while the splash wants origin and size:
    // corners 0.25 and 0.75 become origin 0.25, size 0.5.
    out->uvRect = Rect(uv.x, uv.y, uv.z - uv.x, uv.w - uv.y);
    return true;
}

} // namespace

void InstallSplashSpriteHooks()
{
    SplashScreenHooks& hooks = GetSplashScreenHooks();
    hooks.findBuiltinSprite = &FindBuiltinSprite;
    hooks.resolveSprite = &ResolveSprite;
    hooks.drawFrame = &DrawSplashFrameOnDevice;
}
