// The checks a humanoid description passes before a rig is built from it: on
// its own, against the hierarchy, and (on request) against the hierarchy's
// parents. Each stops at its first failure with a text naming what is wrong.

#include "animation/rig/RigBuilder.h"
#include "animation/rig/RigTables.h"
#include "core/text/TextUtilities.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cstring>

namespace
{
// An exact comparison, so case matters. Sizes are compared first, which also keeps memcmp inside
// both strings.
bool SameName(const String& a, const String& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Takes null because the checks below report parents and ancestors that may be missing; the name
// is then empty.
const char* NameOf(const Transform* transform)
{
    const Entity* entity = transform ? transform->GetEntity() : nullptr;
    return entity ? entity->GetName() : "";
}

// Returns false so that a check can store its text and leave in one statement.
bool Fail(String& error, String text)
{
    error = std::move(text);
    return false;
}

// Compares the transforms themselves, not their names, so a namesake elsewhere in the scene does
// not count.
bool IsListTransform(const Transform* transform, const RigNodeList& nodes)
{
    for (const RigNode& node : nodes)
        if (node.transform == transform)
            return true;
    return false;
}
} // namespace

// Goes from slot to slot name, to the record with that name, to the transform its bone name finds.
// Null when any of these steps finds nothing.
Transform* GetSlotTransform(int32_t slot, const RigBuildDescription& description, const RigNodeList& nodes,
                            const std::vector<String>& slotNames)
{
    if (slot < 0 || size_t(slot) >= slotNames.size())
        return nullptr;
    const HumanSlotRecord* record = FindHumanBoneBySlotName(slotNames[size_t(slot)], description);
    return record ? FindTransformByName(record->boneName, nodes) : nullptr;
}

bool ValidateHumanSlotRecords(const RigBuildDescription& description, String& error, bool requireRecords)
{
    const std::vector<HumanSlotRecord>& records = description.humanBones;
    // The flag decides only whether an empty list gets its own text; without it, the list must
    // still pass the required slots below.
    if (requireRecords && records.empty())
        return Fail(error, kHumanNoRecordsText);
    const std::vector<String> slotNames = GetRigSlotNamesForMatching();
    for (int32_t slot = 0; slot < kRigBodySlotCount; ++slot)
        if (IsRequiredBodySlot(slot) && !FindHumanBoneBySlotName(slotNames[size_t(slot)], description))
            return Fail(error, FormatString(kHumanRequiredSlotText, slotNames[size_t(slot)].c_str()));
    // Starting j behind i compares each pair once: three records give the pairs 0-1, 0-2 and 1-2.
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (records[i].boneName.empty())
            continue;
        for (size_t j = i + 1; j < records.size(); ++j)
            if (SameName(records[j].slotName, records[i].slotName))
                return Fail(error, FormatString(kHumanSlotTwiceText, records[i].slotName.c_str(),
                                                records[j].boneName.c_str(), records[i].boneName.c_str()));
    }
    // The same search by bone name, so that one bone cannot serve two slots. Records without a
    // bone are skipped, or all of them would count as the same bone.
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (records[i].boneName.empty())
            continue;
        for (size_t j = i + 1; j < records.size(); ++j)
            if (SameName(records[j].boneName, records[i].boneName))
                return Fail(error, FormatString(kHumanBoneTwiceText, records[i].boneName.c_str(),
                                                records[j].slotName.c_str(), records[i].slotName.c_str()));
    }
    return true;
}

bool ValidateHumanoidHierarchy(const RigBuildDescription& description, const RigNodeList& nodes, Transform& root,
                               String& error)
{
    const std::vector<String> slotNames = GetRigSlotNamesForMatching();
    // Covers the body slots only. A hand slot whose bone is not in the list is passed over by the
    // nesting check below.
    for (int32_t slot = 0; slot < kRigBodySlotCount; ++slot)
    {
        const HumanSlotRecord* record = FindHumanBoneBySlotName(slotNames[size_t(slot)], description);
        if (record && !FindRigNodeByNameRef(record->boneName, nodes))
            return Fail(error,
                        FormatString(kHumanBoneMissingText, record->boneName.c_str(), slotNames[size_t(slot)].c_str()));
    }
    // Slot 0 is the hips. They need a parent, and that parent's name must be found in the node
    // list too.
    if (const Transform* hips = GetSlotTransform(0, description, nodes, slotNames))
    {
        const Transform* parent = hips->GetParent();
        if (!parent)
            return Fail(error, FormatString(kHumanHipsWithoutParentText, NameOf(hips)));
        if (!FindRigNodeByNameRef(String(NameOf(parent)), nodes))
            return Fail(error, FormatString(kHumanHipsParentMissingText, NameOf(parent)));
    }
    for (int32_t slot = 0; slot < kRigSlotCount; ++slot)
    {
        const Transform* transform = GetSlotTransform(slot, description, nodes, slotNames);
        if (!transform)
            continue;
        int32_t required = GetParentSlot(slot);
        // Optional slots are skipped on the way up, as they may have no bone. If slot C has the
        // optional parent B and B the required parent A, then C is checked against A.
        while (required != -1 && !IsRequiredBodySlot(required))
            required = GetParentSlot(required);
        // No required slot lies above this one, so there is nothing to be nested in.
        if (required == -1)
            continue;
        const Transform* ancestor = GetSlotTransform(required, description, nodes, slotNames);
        // A required slot without a transform fails here as well, with an empty name in the text.
        if (!ancestor || !transform->IsChildOf(ancestor))
            return Fail(error, FormatString(kHumanSlotNotNestedText, NameOf(transform), NameOf(ancestor)));
    }
    // Every node but the root must hang from the root or from another listed node, so the list has
    // no gaps. A node without a parent fails too.
    for (const RigNode& node : nodes)
    {
        if (node.transform == &root)
            continue;
        const Transform* parent = node.transform->GetParent();
        if (parent != &root && !IsListTransform(parent, nodes))
            return Fail(error, FormatString(kHumanNodeOutsideText, node.name.c_str(), NameOf(parent)));
    }
    if (description.checkParents)
        return ValidateRigNodeParents(description, nodes, root, error);
    // The text is returned as the verdict, so the caller must pass in an empty string: one left
    // from an earlier check turns success into failure.
    return error.empty();
}

bool ValidateRigNodeParents(const RigBuildDescription& description, const RigNodeList& nodes, Transform&,
                            String& error)
{
    for (const RigNode& node : nodes)
    {
        const Transform* parent = node.transform->GetParent();
        // A node at the top of the hierarchy has no parent to compare and needs no record.
        if (!parent)
            continue;
        const RigNodeRecord* record = FindSkeletonBoneByName(node.name, description);
        if (!record)
            return Fail(error, FormatString(kRigNodeWithoutRecordText, node.name.c_str()));
        // A record naming the first record (the root) as parent fits whatever the actual parent is.
        if (record->parentName.empty() || SameName(record->parentName, description.rigNodes.front().name))
            continue;
        // Parents are compared by name: a record naming "Spine" fails for a node that hangs from
        // "Hips".
        if (!SameName(String(NameOf(parent)), record->parentName))
            return Fail(error, FormatString(kRigNodeParentText, node.name.c_str(), NameOf(parent),
                                            record->parentName.c_str()));
    }
    return error.empty();
}
