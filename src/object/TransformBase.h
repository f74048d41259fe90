#pragma once

#include "object/Component.h"

constexpr int32_t kTransformClassId = 4;
constexpr int32_t kAnchoredTransformClassId = 224;

// What the object model asks of an entity's transform component: the parent and
// child links of the hierarchy and the hand-over of one transform into another.
// The transform class lives with the scene components above the object model
// and implements it; it registers as a direct child of Component.
class TransformBase : public Component
{
public:
    using Component::Component;

    // Null at a root.
    virtual TransformBase* GetParentTransform() const = 0;
    virtual int32_t GetChildCount() const = 0;
    virtual TransformBase* GetChildTransform(int32_t index) const = 0;
    // Moves this transform's place in the hierarchy (scene root list, parent,
    // children) into target, and with copyValues its local position, rotation
    // and scale; this transform is left without parent and children.
    virtual void HandOverInto(TransformBase& target, bool copyValues) = 0;
    // Leaves the parent's children; with updateHierarchy the hierarchy data of
    // both trees is built again. Nothing at a root.
    virtual void DetachFromParent(bool updateHierarchy) = 0;
};

// The registered transform class; null until the transform class registered itself.
const TypeInfo* GetTransformClass();
void SetTransformClass(const TypeInfo* type);
