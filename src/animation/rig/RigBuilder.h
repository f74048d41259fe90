#pragma once

#include "animation/rig/CharacterRig.h"
#include "core/containers/String.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

class Entity;
class Transform;

// The builder turns an entity's transform hierarchy and a description of the
// rig into a character rig's data: a generic rig (the hierarchy, optionally a
// named root node) or a humanoid rig (in addition the 54 humanoid slots mapped
// onto the hierarchy's bones, the human skeleton and its joint limit frames).
// Every failure is an error text; the rig then keeps what it had.

constexpr int32_t kGenericRigMode = 2;
constexpr int32_t kHumanoidRigMode = 3;
// The local arena every build allocates its blob from.
constexpr uint32_t kRigBuildArenaBlockSize = 30720;

// A joint's limits as a description gives them, in degrees.
struct JointLimitRecord
{
    Vector3 minimum{};
    Vector3 maximum{};
    Vector3 centre{};
    float axisLength = 0.0f;
    uint8_t useCustom = 0;
};

// Which bone of the hierarchy plays which humanoid slot.
struct HumanSlotRecord
{
    String boneName;
    String slotName;
    JointLimitRecord limit;
};

// A bone of the hierarchy by name, with its parent's name and its reference transform.
struct RigNodeRecord
{
    String name;
    String parentName;
    Vector3 position{};
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 scale{1.0f, 1.0f, 1.0f};
};

// The builder's input. (The blob the builder makes is the rig's RigData.)
struct RigBuildDescription
{
    // Frees the root name and both record arrays.
    void Release();

    std::vector<HumanSlotRecord> humanBones;
    std::vector<RigNodeRecord> rigNodes;
    float tuning[kRigTuningCount] = {};
    String rootName;
    Quaternion rootRotation{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t storeFlag = 0;
    uint8_t reservedFlag = 0;
    uint8_t checkParents = 0;
};

// The options word: the second byte keeps the node lists to the bones named by
// skeleton bone records.
struct RigBuildOptions
{
    uint8_t reserved = 0;
    uint8_t restrictToDescribedBones = 0;
};

// One node of the hierarchy: its name, its path below the hierarchy's root
// ("" for the root itself) and its transform.
struct RigNode
{
    String name;
    String path;
    Transform* transform = nullptr;
};
using RigNodeList = std::vector<RigNode>;

// The empty text on success; else the reason, with the entity's name.
String BuildCharacterRig(CharacterRig& rig, Entity* entity, const RigBuildDescription& description, int32_t mode,
                         RigBuildOptions options);

// The category of rigs made at a script's request, and their wake mode (made in code).
constexpr MemoryCategory kScriptMadeRigCategory = MemoryCategory(50);
constexpr int32_t kRigMadeInCodeWakeMode = 4;
constexpr int kRigBuildFailedLine = 3;
// A new rig built from the entity's hierarchy, as the script factories make
// it: a failed build is logged as an error naming the reason, and the rig is
// returned all the same, with what the builder left in it. Null only when no
// rig could be made.
CharacterRig* CreateRigFromDescription(Entity* entity, const RigBuildDescription& description, int32_t mode,
                                       RigBuildOptions options);

// ---- the steps, each usable alone -------------------------------------------------------------------

bool GatherRigNodes(Entity& entity, RigNodeList& nodesA, RigNodeList& nodesB, const RigBuildDescription& description,
                    int32_t mode, bool restrictNodes, String& error);
// Every node under the transform (itself included), depth first with the
// children in order, whose name is in the filter (all of them for an empty
// filter), with paths from the transform's hierarchy root.
void CollectRigNodes(Transform& transform, RigNodeList& nodes, const std::vector<String>& nameFilter);
// Keeps the bones human bone records name and their ancestors inside the list.
void PruneRigNodes(RigNodeList& nodes, const RigBuildDescription& description);
// Builds the blob from the list and hands it to the rig; false when memory ran out.
bool BuildRigData(CharacterRig& rig, const RigNodeList& nodes, const RigBuildDescription& description, int32_t mode);

// For each destination node, the transform of the first source node with its id.
void RetargetPoseById(const Skeleton& source, const SkeletonPose& sourcePose, const Skeleton& destination,
                      SkeletonPose& destinationPose);

// ---- look-ups: whole names, first match in order -----------------------------------------------------

const RigNode* FindRigNodeByNameRef(const String& name, const RigNodeList& nodes);
int32_t FindRigNodeIndexByName(const String& name, const RigNodeList& nodes);
Transform* FindTransformByName(const String& name, const RigNodeList& nodes);
const HumanSlotRecord* FindHumanBoneBySlotName(const String& slotName, const RigBuildDescription& description);
const HumanSlotRecord* FindHumanSlotByNodeName(const String& boneName, const RigBuildDescription& description);
const RigNodeRecord* FindSkeletonBoneByName(const String& name, const RigBuildDescription& description);
bool ContainsString(const std::vector<String>& strings, const String& text);

// The 54 slot names the records are matched against: the rig's name list, or
// the same names made afresh while the module's lists are not built.
std::vector<String> GetRigSlotNamesForMatching();

// ---- the humanoid description checks ------------------------------------------------------------------

// The description on its own.
bool ValidateHumanSlotRecords(const RigBuildDescription& description, String& error, bool requireRecords);
// The description against the pruned node list of the hierarchy under root.
bool ValidateHumanoidHierarchy(const RigBuildDescription& description, const RigNodeList& nodes, Transform& root,
                               String& error);
// The hierarchy's parents against the skeleton bone records.
bool ValidateRigNodeParents(const RigBuildDescription& description, const RigNodeList& nodes, Transform& root,
                            String& error);
// The transform of the first node named by the slot's record; null when none.
Transform* GetSlotTransform(int32_t slot, const RigBuildDescription& description, const RigNodeList& nodes,
                            const std::vector<String>& slotNames);

// ---- the texts, written once ---------------------------------------------------------------------------

inline constexpr const char* kRigBuildFailedText = "Could not build the character rig of '%s': %s";
inline constexpr const char* kRigNoEntityText = "no entity was given";
inline constexpr const char* kRigNoTransformText = "the entity has no transform";
inline constexpr const char* kRigNotARootText = "the transform '%s' is not the root of its hierarchy, '%s' is";
inline constexpr const char* kRigRootNodeMissingText = "no node is named '%s', the root node asked for";
inline constexpr const char* kRigOutOfMemoryText = "the rig data could not be allocated";

inline constexpr const char* kHumanNoRecordsText = "the description has no human bone records";
inline constexpr const char* kHumanRequiredSlotText = "the required slot '%s' has no bone";
inline constexpr const char* kHumanSlotTwiceText = "the slot '%s' is given to the bone '%s' and to the bone '%s'";
inline constexpr const char* kHumanBoneTwiceText = "the bone '%s' is given to the slot '%s' and to the slot '%s'";
inline constexpr const char* kHumanBoneMissingText = "the bone '%s' of the slot '%s' is not in the hierarchy";
inline constexpr const char* kHumanHipsWithoutParentText = "the bone '%s' of the first slot has no parent";
inline constexpr const char* kHumanHipsParentMissingText =
    "the parent '%s' of the first slot's bone is not in the hierarchy";
inline constexpr const char* kHumanSlotNotNestedText = "the bone '%s' is not below '%s', the bone of its parent slot";
inline constexpr const char* kHumanNodeOutsideText =
    "the node '%s' hangs under '%s', which is neither the root nor a node of the hierarchy";
inline constexpr const char* kRigNodeWithoutRecordText = "the node '%s' has no skeleton bone record";
inline constexpr const char* kRigNodeParentText = "the node '%s' hangs under '%s', but its record names '%s'";
