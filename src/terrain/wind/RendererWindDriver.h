#pragma once

#include "object/Component.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kRendererWindDriverClassId = 193;

// Bends its entity's renderer in the wind. Until the wind sources and the
// wind manager exist it is a component with no fields of its own that does
// nothing when its renderer is drawn.
class RendererWindDriver : public Component
{
    GANNET_CLASS(RendererWindDriver, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;

    static void InitClass() {}
};

void RegisterRendererWindDriverClass();
