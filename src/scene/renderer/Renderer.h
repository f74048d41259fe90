#pragma once

#include "gfx/view/RenderableBase.h"
#include "object/Component.h"
#include "serialize/TransferEntries.h"

constexpr int32_t kRendererClassId = 25;

// The abstract base of every component that draws its entity's geometry: a
// component, and a renderable the scene renderer culls and draws. So far only
// the class and the bounds of its renderable part exist.
class Renderer : public Component, public RenderableBase
{
    GANNET_CLASS(Renderer, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
};

void RegisterRendererClass();
