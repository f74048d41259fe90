#pragma once

#include "object/types/SceneObject.h"

// The common base of scene content (entities and their components) and of
// assets; it adds nothing of its own.
class ContentObject : public SceneObject
{
    GANNET_CLASS(ContentObject, SceneObject)
public:
    using SceneObject::SceneObject;
};

constexpr int32_t kContentObjectClassId = 18;

void RegisterContentObjectClass();
