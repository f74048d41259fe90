/*
 * Carries navigation calls from scripts to the native agents, obstacles, links, paths, settings
 * and the navigation manager. Component functions resolve their receiver through AgentOf,
 * ObstacleOf or LinkOf and forward to one native method, while world queries and settings fetch a
 * global object and fall back to a neutral result when it is absent. Functions starting with Mesh
 * concern the navigation mesh, not a render mesh. A cached class handle for the triangulation
 * result is dropped and looked up again around script reloads. At the end, parallel arrays of
 * script names and functions are published per family, matched purely by position.
 */
#include "bindings/NavigationBindings.h"

#include "bindings/ScriptBindingSupport.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "math/Vector3.h"
#include "navigation/DetourNavMeshQuery.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationLink.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationObstacle.h"
#include "navigation/NavigationQueries.h"
#include "navigation/NavigationScriptBindingRegistrars.h"
#include "navigation/NavigationSettings.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"
#include "script/manager/ScriptManager.h"

#include <cmath>
#include <cstring>

namespace navigationbindings_detail
{

// Used for both allocating and freeing the class holder; the two must name the same category.
constexpr MemoryCategory kClassHandleCategory = MemoryCategory(76);
// PathCreate allocates under this category and PathDestroy releases under it, so the two have to
// change together.
constexpr MemoryCategory kScriptPathCategory = kNavigationPathCategory;
// Three floats of four bytes. It is the element size given for managed arrays that are filled from
// native Vector3 buffers, so it must equal sizeof(Vector3).
constexpr int32_t kVector3Bytes = 12;
constexpr int32_t kInt32Bytes = 4;
// The managed hit and link data are laid out as these are written.
static_assert(sizeof(NavigationHit) == 36);
// StoreLinkData assigns a whole record into script memory, so a size that differed from the
// managed structure would overwrite its neighbours or leave fields unset.
static_assert(sizeof(OffMeshConnectionInfo) == 40);

// ---- shared conversions ----

dtQueryFilter MaskFilter(int32_t areaMask)
{
    // The area costs keep what the filter's constructor gives them; of the callers only
    // MeshCalculatePath replaces them.
    dtQueryFilter filter;
    // The script's signed mask is reinterpreted bit by bit: -1 becomes 0xFFFFFFFF and lets every
    // area through, 0 lets none through.
    filter.areaMask = uint32_t(areaMask);
    return filter;
}

// Turns a script path argument into its native path. Going through this helper gives a null path
// the same argument error in every function that takes one.
NavigationPath* PathArgument(ScriptObject* path)
{
    // Tested before the receiver lookup so that the script error names the argument "path".
    if (!path)
        RaiseArgumentNull("path");
    return GetNativeReceiver<NavigationPath>(path);
}

// Writes the found record or a value-initialised one, so the script's structure never keeps data
// from an earlier call or from a lookup that failed half way.
void StoreLinkData(OffMeshConnectionInfo* out, bool found, const OffMeshConnectionInfo& info)
{
    *out = found ? info : OffMeshConnectionInfo{};
}

// Finds the managed Int32 class needed to create index and area arrays. The script manager's
// ready-made class is preferred; the lookup by name is the fallback.
ScriptClass* Int32ScriptClass()
{
    ScriptManager* manager = GetScriptManagerObject();
    // Either a missing manager or a manager that has no Int32 class yet yields null here and leads
    // to the lookup below.
    if (ScriptClass* common = manager ? manager->GetCommonClasses().Int32() : nullptr)
        return common;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "Int32");
}

// ---- the triangulation result class ----

struct ClassHandleHolder
{
    // Non-null whenever the holder exists, because the holder is allocated only after the class
    // was found.
    ScriptClass* handle;
};
// Null means the class has not been found or was dropped for a reload; a non-null holder means the
// handle can be used.
ClassHandleHolder* s_TriangulationClass = nullptr;
// Goes from false to true once and is not reset by FreeTriangulationClass, so the callbacks stay
// registered once across reloads.
bool s_TriangulationReloadRegistered = false;

// Runs as a reload callback. It does nothing when no class is held, so it may be called
// repeatedly.
void FreeTriangulationClass()
{
    if (!s_TriangulationClass)
        return;
    FreeTagged(s_TriangulationClass, kClassHandleCategory);
    // Clearing the pointer is what lets MakeTriangulationClass look the class up anew; otherwise
    // it would return early and leave a freed holder in use.
    s_TriangulationClass = nullptr;
}

// Looks the class up and stores it in a new holder. It serves as a reload callback and is also
// called directly by TriangulationClass.
void MakeTriangulationClass()
{
    // Keeps an existing holder, since replacing it would leak the allocation and invalidate the
    // address given out by PeekNavigationTriangulationClassHandle.
    if (s_TriangulationClass)
        return;
    ScriptClass* found = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace,
                                               kNavigationTriangulationClassName);
    // A failed lookup is not remembered, so the next request tries again.
    if (!found)
        return;
    s_TriangulationClass = static_cast<ClassHandleHolder*>(AllocateTagged(
        sizeof(ClassHandleHolder), kClassHandleCategory, alignof(ClassHandleHolder), __FILE__, __LINE__));
    // If the allocation fails the holder stays null, and callers see the same result as for a
    // class that was not found.
    if (s_TriangulationClass)
        s_TriangulationClass->handle = found;
}

// Returns the class handle, or null when it cannot be found. The first call also registers the
// reload callbacks, so nothing is registered until a script asks for a triangulation.
ScriptClass* TriangulationClass()
{
    if (!s_TriangulationReloadRegistered)
    {
        // Set before registering, so that a nested call during registration would not register a
        // second time.
        s_TriangulationReloadRegistered = true;
        RegisterScriptReloadCallbacks(&MakeTriangulationClass, &FreeTriangulationClass);
    }
    // Cheap when the holder exists, as it returns at once; otherwise it covers both the first use
    // and a retry after an earlier failure.
    MakeTriangulationClass();
    return s_TriangulationClass ? s_TriangulationClass->handle : nullptr;
}

// ---- world queries and the path object ----

uint8_t MeshRaycast(const Vector3* start, const Vector3* end, NavigationHit* hit, int32_t areaMask)
{
    const NavigationManager* world = GetNavigationManager();
    // The hit is invalidated before the manager is tested, so a script that ignores the return
    // value still reads an invalid hit when there is no navigation manager.
    hit->SetInvalid();
    // The test of world short-circuits the query, so a missing manager gives false without a call.
    return ScriptBoolResult(world && world->Raycast(*hit, *start, *end, MaskFilter(areaMask)));
}

// Follows the same pattern as the raycast: invalidate the hit, then query if there is a manager,
// with area costs left at the filter's defaults.
uint8_t MeshFindClosestEdge(const Vector3* position, NavigationHit* hit, int32_t areaMask)
{
    const NavigationManager* world = GetNavigationManager();
    hit->SetInvalid();
    return ScriptBoolResult(world && world->FindClosestEdge(*hit, *position, MaskFilter(areaMask)));
}

// The script passes the distance before the area mask, but the manager takes the filter before the
// distance, so the two swap places in the call below.
uint8_t MeshSamplePosition(const Vector3* position, NavigationHit* hit, float maxDistance, int32_t areaMask)
{
    const NavigationManager* world = GetNavigationManager();
    hit->SetInvalid();
    return ScriptBoolResult(world &&
                            world->SamplePosition(*hit, *position, MaskFilter(areaMask), maxDistance));
}

uint8_t MeshCalculatePath(const Vector3* start, const Vector3* end, int32_t areaMask,
                          ScriptObject* pathObject)
{
    // Checked ahead of the manager, so a null path raises its error even when there is no
    // navigation world.
    NavigationPath* path = PathArgument(pathObject);
    const NavigationManager* world = GetNavigationManager();
    // Leaves here without touching the path, which therefore keeps its former polygons and status.
    if (!world)
        return 0;
    // Path search weighs areas against each other, so the costs from the settings are copied over
    // the filter's defaults. Without settings the defaults remain in force.
    dtQueryFilter filter = MaskFilter(areaMask);
    if (const NavigationSettings* settings = GetNavigationSettings())
        for (int32_t area = 0; area < kNavigationAreaCount; ++area)
            filter.areaCost[area] = settings->GetAreaCost(area);
    // The call's own result is not used; success is judged from the path itself on the next line.
    world->CalculatePath(*path, *start, *end, filter);
    // Any path that holds polygons counts as success whatever its Status says, so a script must
    // read the status to learn more.
    return ScriptBoolResult(!path->Polygons.empty());
}

void Triangulate(NavigationTriangulation& out)
{
    // Without a manager out is left as it came. Both callers pass a freshly made triangulation for
    // that reason.
    if (const NavigationManager* world = GetNavigationManager())
        world->CalculateTriangulation(out);
}

// Delivers vertices and indices through two reference arguments. The areas are computed as well
// but not handed over; MeshTriangulate returns all three.
void MeshTriangulateInto(ScriptObject** vertices, ScriptObject** indices)
{
    NavigationTriangulation triangulation;
    Triangulate(triangulation);
    // The targets hold managed references, so they are written through StoreScriptReference and
    // not by plain assignment.
    StoreScriptReference(vertices,
                         NewScriptValueArray(CoreScriptClasses().Vector3Class, kVector3Bytes,
                                             triangulation.Vertices.data(), triangulation.Vertices.size()));
    StoreScriptReference(indices,
                         NewScriptValueArray(Int32ScriptClass(), kInt32Bytes, triangulation.Indices.data(),
                                             triangulation.Indices.size()));
}

// Builds a managed triangulation object with three arrays. Class and field offsets are settled
// first, so a failure there returns null before any triangulation work or array allocation is
// done.
ScriptObject* MeshTriangulate()
{
    ScriptClass* klass = TriangulationClass();
    if (!klass)
        return nullptr;
    const char* const fieldNames[3] = {kNavigationTriangulationVerticesField,
                                       kNavigationTriangulationIndicesField,
                                       kNavigationTriangulationAreasField};
    // Indexed like fieldNames: 0 for vertices, 1 for indices, 2 for areas. The three stores at the
    // end rely on that order.
    uint32_t offsets[3];
    for (int i = 0; i < 3; ++i)
    {
        ScriptField* field = FindScriptField(klass, fieldNames[i]);
        // One missing field is enough to give up, since an object with only some of its arrays set
        // would mislead the script.
        if (!field)
            return nullptr;
        offsets[i] = GetScriptFieldOffset(field);
    }
    NavigationTriangulation triangulation;
    Triangulate(triangulation);
    // Fetched once and shared by the index and area arrays, which have the same element type.
    ScriptClass* int32Class = Int32ScriptClass();
    ScriptObject* vertices =
        NewScriptValueArray(CoreScriptClasses().Vector3Class, kVector3Bytes, triangulation.Vertices.data(),
                            triangulation.Vertices.size());
    ScriptObject* indices = NewScriptValueArray(int32Class, kInt32Bytes, triangulation.Indices.data(),
                                                triangulation.Indices.size());
    ScriptObject* areas =
        NewScriptValueArray(int32Class, kInt32Bytes, triangulation.Areas.data(), triangulation.Areas.size());
    // Made without its constructor: the three arrays are all it holds.
    ScriptObject* result = NewScriptObject(klass);
    if (!result)
        return nullptr;
    SetScriptObjectFieldRef(result, offsets[0], vertices);
    SetScriptObjectFieldRef(result, offsets[1], indices);
    SetScriptObjectFieldRef(result, offsets[2], areas);
    return result;
}

// Gives a new script path its native counterpart. The wrapper holds the pointer from here on, and
// PathDestroy releases it.
void PathCreate(ScriptObject* self)
{
    NavigationPath* path = NewTagged<NavigationPath>(kScriptPathCategory);
    SetScriptWrapperTarget(self, path);
    // The word after the pointer belongs to the native side too.
    std::memset(reinterpret_cast<char*>(self) + kScriptWrapperNativeOffset + sizeof(void*), 0,
                sizeof(int32_t));
}

// Releases the native path of a wrapper. A null wrapper or one whose target is already cleared is
// ignored, so a second call has no effect.
void PathDestroy(ScriptObject* self)
{
    auto* path = self ? static_cast<NavigationPath*>(GetScriptWrapperTarget(self)) : nullptr;
    if (!path)
        return;
    // The wrapper is cleared before the path is deleted, so at no moment does it point to freed
    // memory.
    ClearScriptWrapperTarget(self);
    DeleteTagged(path, kScriptPathCategory);
}

// Writes corners straight into an array the script already owns and returns how many the manager
// reports, which avoids allocating a new array as PathCorners does.
int32_t PathCornersIntoArray(ScriptObject* self, ScriptObject* corners)
{
    const NavigationPath* path = GetNativeReceiver<NavigationPath>(self);
    if (!corners)
        RaiseArgumentNull("results");
    const NavigationManager* world = GetNavigationManager();
    const uint32_t length = GetScriptArrayLength(corners);
    // An empty array has no element 0 whose address could be taken, so it has to leave before the
    // next step.
    if (!world || length == 0)
        return 0;
    auto* out = static_cast<Vector3*>(ScriptArrayElementAddress(corners, 0, kVector3Bytes));
    // The array length is the capacity, so a path with more corners than that is limited to what
    // fits.
    return world->CalculatePathCorners(out, int32_t(length), *path);
}

// Returns the corners in a new managed array of exactly the reported count. The corners are first
// gathered in a native buffer because their number is not known beforehand.
ScriptObject* PathCorners(ScriptObject* self)
{
    const NavigationPath* path = GetNativeReceiver<NavigationPath>(self);
    const NavigationManager* world = GetNavigationManager();
    // Allows one corner per polygon and two more. Three polygons give a capacity of 5 and 60
    // bytes; an empty path still gives 2 and 24 bytes, so the buffer is never of zero size.
    const uint32_t capacity = path->Polygons.size() + 2;
    const uint32_t bytes = capacity * uint32_t(sizeof(Vector3));
    // Plain bytes that are viewed as Vector3, hence the explicit alignment. Short paths fit here
    // and need no heap allocation.
    alignas(Vector3) unsigned char stack[kNavigationCornerStackBytes];
    void* heap = nullptr;
    Vector3* buffer = reinterpret_cast<Vector3*>(stack);
    // A request of exactly the stack size already goes to the heap, so the stack buffer is used
    // only for strictly smaller ones.
    if (bytes >= kNavigationCornerStackBytes)
    {
        heap = AllocateTagged(bytes, MemoryCategory::Temporary, alignof(Vector3), __FILE__, __LINE__);
        buffer = static_cast<Vector3*>(heap);
    }
    // A null buffer after a failed allocation and a missing manager both lead to a count of 0, and
    // so to an empty array.
    const int32_t count = world && buffer ? world->CalculatePathCorners(buffer, int32_t(capacity), *path) : 0;
    // A negative count is taken as 0 before the conversion to unsigned, which would otherwise turn
    // -1 into 4294967295 elements. The array is filled from the buffer, so this must come before
    // the buffer is freed.
    ScriptObject* array = NewScriptValueArray(CoreScriptClasses().Vector3Class, kVector3Bytes, buffer,
                                              uint32_t(count > 0 ? count : 0));
    // Null when the stack buffer was used, which must not be passed to FreeTagged.
    if (heap)
        FreeTagged(heap, MemoryCategory::Temporary);
    return array;
}

int32_t PathGetStatus(ScriptObject* self)
{
    // Reads the stored status only; nothing is recomputed, so it reflects the last operation that
    // wrote to the path.
    return GetNativeReceiver<NavigationPath>(self)->Status;
}

// Empties the polygon list from which corners are computed. Status is left as it was, so it can
// still describe the path that has been removed.
void PathClearCorners(ScriptObject* self)
{
    GetNativeReceiver<NavigationPath>(self)->Polygons.ResizeUninitialized(0);
}

// ---- settings ----

void LogAreaOutOfRange(int32_t area, int line)
{
    // The line comes from the caller, so the messages for setting and getting a cost carry
    // different line numbers. The formatted string is a temporary that lives until the whole call
    // is finished, which keeps the c_str() pointer valid.
    LogMessage(
        FormatString("The navigation area %d is out of range (0 to %d).", area, kNavigationAreaCount - 1)
            .c_str(),
        0, __FILE__, line, kNavigationErrorMode);
}

// Changes the cost in the shared settings, where MeshCalculatePath picks it up on its next call.
// An area out of range is logged and ignored; missing settings are ignored without a message.
void SettingsSetAreaCost(int32_t area, float cost)
{
    // Negative areas too: they would index before the table.
    if (uint32_t(area) >= uint32_t(kNavigationAreaCount))
    {
        LogAreaOutOfRange(area, kNavigationSetAreaCostLine);
        return;
    }
    if (NavigationSettings* settings = GetNavigationSettings())
        settings->SetAreaCost(area, cost);
}

// Returns 0 both for an area out of range and for missing settings, but only the first is logged.
float SettingsGetAreaCost(int32_t area)
{
    // The unsigned comparison covers both ends at once: -1 becomes 4294967295 and fails like any
    // area that is too large.
    if (uint32_t(area) >= uint32_t(kNavigationAreaCount))
    {
        LogAreaOutOfRange(area, kNavigationGetAreaCostLine);
        return 0.0f;
    }
    const NavigationSettings* settings = GetNavigationSettings();
    return settings ? settings->GetAreaCost(area) : 0.0f;
}

// Looks up an area number by name. A null name raises an argument error, while missing settings
// give -1.
int32_t SettingsGetAreaFromName(ScriptObject* name)
{
    const ScriptStringArg text(name);
    if (text.IsNull())
        RaiseArgumentNull("areaName");
    const NavigationSettings* settings = GetNavigationSettings();
    if (!settings)
        return -1;
    // Storage for the converted text. It has to outlive the lookup because the character pointer
    // passed there may point into it.
    String converted;
    return settings->GetAreaFromName(text.ToString(converted).c_str());
}

// Bound to the script's avoidancePredictionTime. With no manager the value is dropped, not kept
// for later.
void SettingsSetTimeHorizon(float value)
{
    if (NavigationManager* world = GetNavigationManager())
        world->SetTimeHorizon(value);
}

// A result of 0 can also mean that there is no navigation manager.
float SettingsGetTimeHorizon()
{
    const NavigationManager* world = GetNavigationManager();
    return world ? world->GetTimeHorizon() : 0.0f;
}

// Bound to pathfindingIterationsPerFrame; like the time horizon it lives in the manager and is
// lost when there is none.
void SettingsSetPathSearchBudget(int32_t value)
{
    if (NavigationManager* world = GetNavigationManager())
        world->SetPathIterationsPerUpdate(value);
}

int32_t SettingsGetPathSearchBudget()
{
    const NavigationManager* world = GetNavigationManager();
    return world ? world->GetPathIterationsPerUpdate() : 0;
}

// ---- agent ----

NavigationAgent* AgentOf(ScriptObject* self)
{
    // The one place where a script object becomes a native agent; the agent functions below
    // dereference the result without a test of their own.
    return GetNativeReceiver<NavigationAgent>(self);
}

uint8_t AgentSetDestination(ScriptObject* self, const Vector3* target)
{
    return ScriptBoolResult(AgentOf(self)->SetDestination(*target));
}
void AgentGetDestination(ScriptObject* self, Vector3* out)
{
    *out = AgentOf(self)->GetDestination();
}
void AgentSetStoppingDistance(ScriptObject* self, float value)
{
    AgentOf(self)->SetStoppingDistance(value);
}
void AgentGetVelocity(ScriptObject* self, Vector3* out)
{
    *out = AgentOf(self)->GetVelocity();
}
void AgentSetVelocity(ScriptObject* self, const Vector3* value)
{
    AgentOf(self)->SetVelocity(*value);
}
void AgentGetNextPosition(ScriptObject* self, Vector3* out)
{
    *out = AgentOf(self)->GetNextPosition();
}
void AgentSetNextPosition(ScriptObject* self, const Vector3* value)
{
    AgentOf(self)->SetNextPosition(*value);
}
void AgentGetSteeringTarget(ScriptObject* self, Vector3* out)
{
    *out = AgentOf(self)->GetSteeringTarget();
}
void AgentGetDesiredVelocity(ScriptObject* self, Vector3* out)
{
    *out = AgentOf(self)->GetDesiredVelocity();
}
float AgentGetRemainingDistance(ScriptObject* self)
{
    return AgentOf(self)->GetRemainingDistance();
}
// The script's baseOffset is the pivot offset of the native agent.
void AgentSetBaseOffset(ScriptObject* self, float value)
{
    AgentOf(self)->SetPivotOffset(value);
}
uint8_t AgentIsOnLink(ScriptObject* self)
{
    return ScriptBoolResult(AgentOf(self)->IsOnOffMeshConnection());
}
// Acts on the link the agent is currently on; the usability of a link as such is set through
// LinkSetUsable.
void AgentActivateCurrentLink(ScriptObject* self, uint8_t on)
{
    AgentOf(self)->SetCurrentConnectionActive(ScriptBoolArgument(on));
}
void AgentGetCurrentLinkData(ScriptObject* self, OffMeshConnectionInfo* out)
{
    // Starts zeroed and is filled locally, so the script's structure is written once, by
    // StoreLinkData, after the outcome is known.
    OffMeshConnectionInfo info{};
    const bool found = AgentOf(self)->GetCurrentConnectionInfo(info);
    StoreLinkData(out, found, info);
}
// Same handling as for the current link: a missing next link gives the script a zeroed record, not
// an error.
void AgentGetNextLinkData(ScriptObject* self, OffMeshConnectionInfo* out)
{
    OffMeshConnectionInfo info{};
    const bool found = AgentOf(self)->GetNextConnectionInfo(info);
    StoreLinkData(out, found, info);
}
void AgentCompleteLink(ScriptObject* self)
{
    AgentOf(self)->CompleteOffMeshConnection();
}
// Bound to autoTraverseOffMeshLink: whether the agent follows connections by itself.
void AgentSetSwitch1(ScriptObject* self, uint8_t on)
{
    AgentOf(self)->SetFollowConnections(ScriptBoolArgument(on));
}
// Bound to autoBraking: whether the agent slows down at the end.
void AgentSetSwitch2(ScriptObject* self, uint8_t on)
{
    AgentOf(self)->SetSlowDownAtEnd(ScriptBoolArgument(on));
}
// Bound to autoRepath: whether the agent plans again when its path becomes invalid.
void AgentSetSwitch3(ScriptObject* self, uint8_t on)
{
    AgentOf(self)->SetReplanWhenInvalid(ScriptBoolArgument(on));
}
uint8_t AgentHasPath(ScriptObject* self)
{
    return ScriptBoolResult(AgentOf(self)->HasPath());
}
uint8_t AgentIsPathPending(ScriptObject* self)
{
    return ScriptBoolResult(AgentOf(self)->IsPathPending());
}
uint8_t AgentIsPathStale(ScriptObject* self)
{
    return ScriptBoolResult(AgentOf(self)->IsPathStale());
}
int32_t AgentGetPathStatus(ScriptObject* self)
{
    return AgentOf(self)->GetPathStatus();
}
// Bound to pathEndPosition. This is the end of the path and is asked for separately from the
// destination returned by AgentGetDestination.
void AgentGetTargetPosition(ScriptObject* self, Vector3* out)
{
    *out = AgentOf(self)->GetPathEndPosition();
}
// Bound to Native_Warp, in contrast to AgentMove, which takes an offset and returns nothing.
uint8_t AgentJumpTo(ScriptObject* self, const Vector3* position)
{
    return ScriptBoolResult(AgentOf(self)->Warp(*position));
}
void AgentMove(ScriptObject* self, const Vector3* offset)
{
    AgentOf(self)->Move(*offset);
}
void AgentStop(ScriptObject* self)
{
    AgentOf(self)->Stop();
}
void AgentResume(ScriptObject* self)
{
    AgentOf(self)->Resume();
}
void AgentResetPath(ScriptObject* self)
{
    AgentOf(self)->ResetPath();
}
uint8_t AgentSetPath(ScriptObject* self, ScriptObject* path)
{
    // The receiver is resolved before the path argument, so the order of the two conversions is
    // fixed instead of being left to argument evaluation.
    NavigationAgent* agent = AgentOf(self);
    return ScriptBoolResult(agent->SetPath(*PathArgument(path)));
}
// The script's path is the target here: the agent writes its path into it, so a null argument
// raises the same error as in AgentSetPath.
void AgentCopyPathTo(ScriptObject* self, ScriptObject* path)
{
    NavigationAgent* agent = AgentOf(self);
    agent->GetPath(*PathArgument(path));
}
// The hit goes to the agent as it came, without the SetInvalid step of the world queries, so
// scripts should go by the return value.
uint8_t AgentFindNearestBoundary(ScriptObject* self, NavigationHit* hit)
{
    return ScriptBoolResult(AgentOf(self)->FindClosestEdge(*hit));
}
uint8_t AgentTraceLine(ScriptObject* self, const Vector3* end, NavigationHit* hit)
{
    return ScriptBoolResult(AgentOf(self)->Raycast(*end, *hit));
}
// Calculates a path for this agent without assigning it. The path argument is checked first, so a
// null path raises an error even when the target is not finite.
uint8_t AgentFindPath(ScriptObject* self, const Vector3* end, ScriptObject* path)
{
    NavigationAgent* agent = AgentOf(self);
    NavigationPath* native = PathArgument(path);
    // A target that is not a point leaves the path as it was.
    if (!std::isfinite(end->x) || !std::isfinite(end->y) || !std::isfinite(end->z))
        return 0;
    // The agent's numeric result is reduced to a flag, with anything above 0 as success;
    // MeshCalculatePath instead looks at the polygons of the path.
    return ScriptBoolResult(agent->CalculatePath(*end, *native) > 0);
}
// Takes the mask as a signed number and passes its bits on unsigned, so -1 again stands for all
// areas.
uint8_t AgentFindNearestPathPosition(ScriptObject* self, int32_t areaMask, float maxDistance,
                                     NavigationHit* hit)
{
    return ScriptBoolResult(AgentOf(self)->SamplePathPosition(uint32_t(areaMask), maxDistance, *hit));
}
void AgentSetAreaCost(ScriptObject* self, int32_t area, float cost)
{
    // A negative area counts as out of range, as 32 and above do.
    AgentOf(self)->SetAreaCost(uint32_t(area), cost);
}
float AgentGetAreaCost(ScriptObject* self, int32_t area)
{
    // The cast sends -1 on as 4294967295; unlike the settings functions, this one leaves the range
    // check to the agent.
    return AgentOf(self)->GetAreaCost(uint32_t(area));
}
// Replaces the whole mask in one go; a script that wants to change one area has to combine the
// bits itself.
void AgentSetAreaMask(ScriptObject* self, int32_t mask)
{
    AgentOf(self)->SetAreaMask(uint32_t(mask));
}
void AgentSetSpeed(ScriptObject* self, float value)
{
    AgentOf(self)->SetMaxSpeed(value);
}
void AgentSetTurningSpeed(ScriptObject* self, float value)
{
    AgentOf(self)->SetTurnSpeed(value);
}
void AgentSetAcceleration(ScriptObject* self, float value)
{
    AgentOf(self)->SetMaxAcceleration(value);
}
// Bound to updatePosition, which the native agent calls position sync; the rotation pair below is
// bound to updateRotation in the same manner.
uint8_t AgentGetDrivesPosition(ScriptObject* self)
{
    return ScriptBoolResult(AgentOf(self)->GetSyncPosition());
}
void AgentSetDrivesPosition(ScriptObject* self, uint8_t on)
{
    AgentOf(self)->SetSyncPosition(ScriptBoolArgument(on));
}
uint8_t AgentGetDrivesRotation(ScriptObject* self)
{
    return ScriptBoolResult(AgentOf(self)->GetSyncRotation());
}
void AgentSetDrivesRotation(ScriptObject* self, uint8_t on)
{
    AgentOf(self)->SetSyncRotation(ScriptBoolArgument(on));
}
void AgentSetRadius(ScriptObject* self, float value)
{
    AgentOf(self)->SetRadius(value);
}
void AgentSetHeight(ScriptObject* self, float value)
{
    AgentOf(self)->SetHeight(value);
}
// Bound to avoidanceLevel and separate from the priority handled by the two functions that follow.
void AgentSetAvoidanceLevel(ScriptObject* self, int32_t value)
{
    AgentOf(self)->SetAvoidanceLevelIndex(value);
}
int32_t AgentGetAvoidanceRank(ScriptObject* self)
{
    return AgentOf(self)->GetPriority();
}
void AgentSetAvoidanceRank(ScriptObject* self, int32_t value)
{
    AgentOf(self)->SetPriority(value);
}
// Derived from the agent's member handle: -1 means it has none, and any other value counts as
// being on the mesh.
uint8_t AgentIsOnMesh(ScriptObject* self)
{
    return ScriptBoolResult(AgentOf(self)->GetMemberHandle() != -1);
}

// ---- obstacle ----

NavigationObstacle* ObstacleOf(ScriptObject* self)
{
    // Obstacle functions obtain their native object here and use it directly, as AgentOf does for
    // agents.
    return GetNativeReceiver<NavigationObstacle>(self);
}

void ObstacleSetHeight(ScriptObject* self, float value)
{
    ObstacleOf(self)->SetHeight(value);
}
void ObstacleSetRadius(ScriptObject* self, float value)
{
    ObstacleOf(self)->SetRadius(value);
}
void ObstacleGetVelocity(ScriptObject* self, Vector3* out)
{
    *out = ObstacleOf(self)->GetVelocity();
}
void ObstacleSetVelocity(ScriptObject* self, const Vector3* value)
{
    ObstacleOf(self)->SetVelocity(*value);
}
uint8_t ObstacleGetCarving(ScriptObject* self)
{
    return ScriptBoolResult(ObstacleOf(self)->GetCarve());
}
void ObstacleSetCarving(ScriptObject* self, uint8_t on)
{
    ObstacleOf(self)->SetCarve(ScriptBoolArgument(on));
}
// Bound to carveOnlyStationary. It is a setting of its own beside carving, so reading one says
// nothing about the other.
uint8_t ObstacleGetCarveOnlyAtRest(ScriptObject* self)
{
    return ScriptBoolResult(ObstacleOf(self)->GetCarveWhenStill());
}
void ObstacleSetCarveOnlyAtRest(ScriptObject* self, uint8_t on)
{
    ObstacleOf(self)->SetCarveWhenStill(ScriptBoolArgument(on));
}
// Bound to carvingMoveThreshold, the native move tolerance.
void ObstacleSetMoveThreshold(ScriptObject* self, float value)
{
    ObstacleOf(self)->SetMoveTolerance(value);
}
void ObstacleSetStationaryTime(ScriptObject* self, float value)
{
    ObstacleOf(self)->SetStillTime(value);
}
// The shape travels as a plain integer in both directions, so the script's enumeration values must
// match the native ones.
int32_t ObstacleGetShape(ScriptObject* self)
{
    return ObstacleOf(self)->GetShape();
}
void ObstacleSetShape(ScriptObject* self, int32_t shape)
{
    ObstacleOf(self)->SetShape(shape);
}
void ObstacleGetCentre(ScriptObject* self, Vector3* out)
{
    *out = ObstacleOf(self)->GetCenter();
}
void ObstacleSetCentre(ScriptObject* self, const Vector3* value)
{
    ObstacleOf(self)->SetCenter(*value);
}
// Scripts see full sizes while the obstacle stores half extents, so reading doubles them: half
// extents of (1, 2, 0.5) are returned as (2, 4, 1).
void ObstacleGetSize(ScriptObject* self, Vector3* out)
{
    *out = ObstacleOf(self)->GetHalfExtents() * 2.0f;
}
// The inverse of the getter: a size of (2, 4, 1) is stored as (1, 2, 0.5). Both factors must
// change together or a value read and written back would grow or shrink.
void ObstacleSetSize(ScriptObject* self, const Vector3* value)
{
    ObstacleOf(self)->SetHalfExtents(*value * 0.5f);
}
void ObstacleFitToBounds(ScriptObject* self)
{
    ObstacleOf(self)->FitToRendererBounds();
}

// ---- link ----

NavigationLink* LinkOf(ScriptObject* self)
{
    // Gives the link functions their native object; LinkFromReference is the exception, since it
    // starts from an id and has no receiver.
    return GetNativeReceiver<NavigationLink>(self);
}

uint8_t LinkGetUsable(ScriptObject* self)
{
    return ScriptBoolResult(LinkOf(self)->GetActive());
}
void LinkSetUsable(ScriptObject* self, uint8_t on)
{
    LinkOf(self)->SetActive(ScriptBoolArgument(on));
}
uint8_t LinkIsInUse(ScriptObject* self)
{
    return ScriptBoolResult(LinkOf(self)->IsOccupied());
}
// The script calls this costOverride, the native link a cost modifier.
void LinkSetTraversalCost(ScriptObject* self, float cost)
{
    LinkOf(self)->SetCostModifier(cost);
}
uint8_t LinkGetBidirectional(ScriptObject* self)
{
    return ScriptBoolResult(LinkOf(self)->GetBidirectional());
}
void LinkSetBidirectional(ScriptObject* self, uint8_t on)
{
    LinkOf(self)->SetBidirectional(ScriptBoolArgument(on));
}
// Bound to UpdatePositions, through which a script asks the link to refresh itself.
void LinkRefreshEndpoints(ScriptObject* self)
{
    LinkOf(self)->Refresh();
}
void LinkSetArea(ScriptObject* self, int32_t area)
{
    LinkOf(self)->SetArea(area);
}
// The link gives its end transforms by reference, so the result is looked up by id instead of
// wrapping a pointer.
ScriptObject* LinkGetStart(ScriptObject* self)
{
    return ScriptObjectResultById(LinkOf(self)->GetStartTransform());
}
ScriptObject* LinkGetEnd(ScriptObject* self)
{
    return ScriptObjectResultById(LinkOf(self)->GetEndTransform());
}
// Passes only the instance id of the transform, matching the way the getters look it up again.
void LinkSetStart(ScriptObject* self, ScriptObject* transform)
{
    LinkOf(self)->ChangeStartTransform(GetArgumentInstanceId(transform));
}
void LinkSetEnd(ScriptObject* self, ScriptObject* transform)
{
    LinkOf(self)->ChangeEndTransform(GetArgumentInstanceId(transform));
}
// Finds the link component behind an id stored in link data. It returns null when the id no longer
// leads to an object or leads to something other than a link.
ScriptObject* LinkFromReference(int32_t id)
{
    SceneObject* object = ObjectRef::Get(InstanceId(id));
    // The id is a bare number from the script and may name any scene object, so the type is
    // checked before the object is returned as a link.
    if (!object || !object->IsDerivedFrom(NavigationLink::GetClassTypeInfo()))
        return nullptr;
    return ScriptObjectResult(object);
}

// ---- the tables ----

#define NAV_AGENT "GannetCore.NavigationAgent::"
// Entry i here belongs to entry i of kAgentFunctions. Adjacent string literals are joined, so the
// macro puts the class prefix in front of each member name.
const char* const kAgentNames[] = {
    NAV_AGENT "Native_SetDestination",
    NAV_AGENT "get_destination_ByRef",
    NAV_AGENT "set_stoppingDistance",
    NAV_AGENT "get_velocity_ByRef",
    NAV_AGENT "set_velocity_ByRef",
    NAV_AGENT "get_nextPosition_ByRef",
    NAV_AGENT "set_nextPosition_ByRef",
    NAV_AGENT "get_steeringTarget_ByRef",
    NAV_AGENT "get_desiredVelocity_ByRef",
    NAV_AGENT "get_remainingDistance",
    NAV_AGENT "set_baseOffset",
    NAV_AGENT "get_isOnOffMeshLink",
    NAV_AGENT "ActivateCurrentOffMeshLink",
    NAV_AGENT "get_currentOffMeshLinkData_ByRef",
    NAV_AGENT "get_nextOffMeshLinkData_ByRef",
    NAV_AGENT "CompleteOffMeshLink",
    NAV_AGENT "set_autoTraverseOffMeshLink",
    NAV_AGENT "set_autoBraking",
    NAV_AGENT "set_autoRepath",
    NAV_AGENT "get_hasPath",
    NAV_AGENT "get_pathPending",
    NAV_AGENT "get_isPathStale",
    NAV_AGENT "GetPathStatusInternal",
    NAV_AGENT "get_pathEndPosition_ByRef",
    NAV_AGENT "Native_Warp",
    NAV_AGENT "Native_Move",
    NAV_AGENT "Stop",
    NAV_AGENT "Resume",
    NAV_AGENT "ResetPath",
    NAV_AGENT "SetPath",
    NAV_AGENT "CopyPathTo",
    NAV_AGENT "Native_FindClosestEdge",
    NAV_AGENT "Native_Raycast",
    NAV_AGENT "Native_CalculatePath",
    NAV_AGENT "Native_SamplePathPosition",
    NAV_AGENT "SetAreaCost",
    NAV_AGENT "GetAreaCost",
    NAV_AGENT "set_areaMask",
    NAV_AGENT "set_speed",
    NAV_AGENT "set_angularSpeed",
    NAV_AGENT "set_acceleration",
    NAV_AGENT "get_updatePosition",
    NAV_AGENT "set_updatePosition",
    NAV_AGENT "get_updateRotation",
    NAV_AGENT "set_updateRotation",
    NAV_AGENT "set_radius",
    NAV_AGENT "set_height",
    NAV_AGENT "set_avoidanceLevel",
    NAV_AGENT "get_avoidancePriority",
    NAV_AGENT "set_avoidancePriority",
    NAV_AGENT "get_isOnNavMesh",
    nullptr,
};
// Must keep the order and length of kAgentNames: positions 16 to 18, for example, tie
// autoTraverseOffMeshLink, autoBraking and autoRepath to AgentSetSwitch1, 2 and 3. A shift by one
// would bind every later name to a function with the wrong signature.
const void* const kAgentFunctions[] = {
    ScriptNativeMethod<&AgentSetDestination>(),
    ScriptNativeMethod<&AgentGetDestination>(),
    ScriptNativeMethod<&AgentSetStoppingDistance>(),
    ScriptNativeMethod<&AgentGetVelocity>(),
    ScriptNativeMethod<&AgentSetVelocity>(),
    ScriptNativeMethod<&AgentGetNextPosition>(),
    ScriptNativeMethod<&AgentSetNextPosition>(),
    ScriptNativeMethod<&AgentGetSteeringTarget>(),
    ScriptNativeMethod<&AgentGetDesiredVelocity>(),
    ScriptNativeMethod<&AgentGetRemainingDistance>(),
    ScriptNativeMethod<&AgentSetBaseOffset>(),
    ScriptNativeMethod<&AgentIsOnLink>(),
    ScriptNativeMethod<&AgentActivateCurrentLink>(),
    ScriptNativeMethod<&AgentGetCurrentLinkData>(),
    ScriptNativeMethod<&AgentGetNextLinkData>(),
    ScriptNativeMethod<&AgentCompleteLink>(),
    ScriptNativeMethod<&AgentSetSwitch1>(),
    ScriptNativeMethod<&AgentSetSwitch2>(),
    ScriptNativeMethod<&AgentSetSwitch3>(),
    ScriptNativeMethod<&AgentHasPath>(),
    ScriptNativeMethod<&AgentIsPathPending>(),
    ScriptNativeMethod<&AgentIsPathStale>(),
    ScriptNativeMethod<&AgentGetPathStatus>(),
    ScriptNativeMethod<&AgentGetTargetPosition>(),
    ScriptNativeMethod<&AgentJumpTo>(),
    ScriptNativeMethod<&AgentMove>(),
    ScriptNativeMethod<&AgentStop>(),
    ScriptNativeMethod<&AgentResume>(),
    ScriptNativeMethod<&AgentResetPath>(),
    ScriptNativeMethod<&AgentSetPath>(),
    ScriptNativeMethod<&AgentCopyPathTo>(),
    ScriptNativeMethod<&AgentFindNearestBoundary>(),
    ScriptNativeMethod<&AgentTraceLine>(),
    ScriptNativeMethod<&AgentFindPath>(),
    ScriptNativeMethod<&AgentFindNearestPathPosition>(),
    ScriptNativeMethod<&AgentSetAreaCost>(),
    ScriptNativeMethod<&AgentGetAreaCost>(),
    ScriptNativeMethod<&AgentSetAreaMask>(),
    ScriptNativeMethod<&AgentSetSpeed>(),
    ScriptNativeMethod<&AgentSetTurningSpeed>(),
    ScriptNativeMethod<&AgentSetAcceleration>(),
    ScriptNativeMethod<&AgentGetDrivesPosition>(),
    ScriptNativeMethod<&AgentSetDrivesPosition>(),
    ScriptNativeMethod<&AgentGetDrivesRotation>(),
    ScriptNativeMethod<&AgentSetDrivesRotation>(),
    ScriptNativeMethod<&AgentSetRadius>(),
    ScriptNativeMethod<&AgentSetHeight>(),
    ScriptNativeMethod<&AgentSetAvoidanceLevel>(),
    ScriptNativeMethod<&AgentGetAvoidanceRank>(),
    ScriptNativeMethod<&AgentSetAvoidanceRank>(),
    ScriptNativeMethod<&AgentIsOnMesh>(),
    nullptr,
};
#undef NAV_AGENT

// Each prefix macro lives only around its own pair of arrays and is undefined right after them.
#define NAV_OBSTACLE "GannetCore.NavigationObstacle::"
const char* const kObstacleNames[] = {
    NAV_OBSTACLE "set_height",
    NAV_OBSTACLE "set_radius",
    NAV_OBSTACLE "get_velocity_ByRef",
    NAV_OBSTACLE "set_velocity_ByRef",
    NAV_OBSTACLE "get_carving",
    NAV_OBSTACLE "set_carving",
    NAV_OBSTACLE "get_carveOnlyStationary",
    NAV_OBSTACLE "set_carveOnlyStationary",
    NAV_OBSTACLE "set_carvingMoveThreshold",
    NAV_OBSTACLE "set_carvingTimeToStationary",
    NAV_OBSTACLE "GetShapeInternal",
    NAV_OBSTACLE "SetShapeInternal",
    NAV_OBSTACLE "get_center_ByRef",
    NAV_OBSTACLE "set_center_ByRef",
    NAV_OBSTACLE "get_size_ByRef",
    NAV_OBSTACLE "set_size_ByRef",
    NAV_OBSTACLE "FitToBounds",
    nullptr,
};
// Order follows kObstacleNames; getters and setters alternate only in part, so insert at the same
// index in both arrays.
const void* const kObstacleFunctions[] = {
    ScriptNativeMethod<&ObstacleSetHeight>(),
    ScriptNativeMethod<&ObstacleSetRadius>(),
    ScriptNativeMethod<&ObstacleGetVelocity>(),
    ScriptNativeMethod<&ObstacleSetVelocity>(),
    ScriptNativeMethod<&ObstacleGetCarving>(),
    ScriptNativeMethod<&ObstacleSetCarving>(),
    ScriptNativeMethod<&ObstacleGetCarveOnlyAtRest>(),
    ScriptNativeMethod<&ObstacleSetCarveOnlyAtRest>(),
    ScriptNativeMethod<&ObstacleSetMoveThreshold>(),
    ScriptNativeMethod<&ObstacleSetStationaryTime>(),
    ScriptNativeMethod<&ObstacleGetShape>(),
    ScriptNativeMethod<&ObstacleSetShape>(),
    ScriptNativeMethod<&ObstacleGetCentre>(),
    ScriptNativeMethod<&ObstacleSetCentre>(),
    ScriptNativeMethod<&ObstacleGetSize>(),
    ScriptNativeMethod<&ObstacleSetSize>(),
    ScriptNativeMethod<&ObstacleFitToBounds>(),
    nullptr,
};
#undef NAV_OBSTACLE

#define NAV_LINK "GannetCore.NavigationLink::"
// The last name belongs to NavigationLinkData and not to NavigationLink, so it is written out in
// full without the prefix macro.
const char* const kLinkNames[] = {
    NAV_LINK "get_activated",
    NAV_LINK "set_activated",
    NAV_LINK "get_occupied",
    NAV_LINK "set_costOverride",
    NAV_LINK "get_biDirectional",
    NAV_LINK "set_biDirectional",
    NAV_LINK "UpdatePositions",
    NAV_LINK "set_area",
    NAV_LINK "get_startTransform",
    NAV_LINK "set_startTransform",
    NAV_LINK "get_endTransform",
    NAV_LINK "set_endTransform",
    "GannetCore.NavigationLinkData::GetLinkComponent",
    nullptr,
};
// Read row by row from left to right to match kLinkNames: the first row serves get_activated and
// set_activated.
const void* const kLinkFunctions[] = {
    ScriptNativeMethod<&LinkGetUsable>(),        ScriptNativeMethod<&LinkSetUsable>(),
    ScriptNativeMethod<&LinkIsInUse>(),          ScriptNativeMethod<&LinkSetTraversalCost>(),
    ScriptNativeMethod<&LinkGetBidirectional>(), ScriptNativeMethod<&LinkSetBidirectional>(),
    ScriptNativeMethod<&LinkRefreshEndpoints>(), ScriptNativeMethod<&LinkSetArea>(),
    ScriptNativeMethod<&LinkGetStart>(),         ScriptNativeMethod<&LinkSetStart>(),
    ScriptNativeMethod<&LinkGetEnd>(),           ScriptNativeMethod<&LinkSetEnd>(),
    ScriptNativeMethod<&LinkFromReference>(),    nullptr,
};
#undef NAV_LINK

// Covers two script classes, the world queries of Navigation and the members of NavigationPath, so
// full names are used throughout.
const char* const kMeshNames[] = {
    "GannetCore.Navigation::Native_Raycast",
    "GannetCore.Navigation::Native_FindClosestEdge",
    "GannetCore.Navigation::Native_SamplePosition",
    "GannetCore.Navigation::Native_CalculatePath",
    "GannetCore.Navigation::TriangulateInternal",
    "GannetCore.Navigation::CalculateTriangulation",
    "GannetCore.NavigationPath::InitializeNavigationPath",
    "GannetCore.NavigationPath::DestroyNavigationPath",
    "GannetCore.NavigationPath::GetCornersNonAlloc",
    "GannetCore.NavigationPath::CalculateCornersInternal",
    "GannetCore.NavigationPath::GetStatusInternal",
    "GannetCore.NavigationPath::ClearCornersInternal",
    nullptr,
};
// The two triangulation entries are easy to swap: TriangulateInternal fills two reference
// arguments, while CalculateTriangulation returns an object.
const void* const kMeshFunctions[] = {
    ScriptNativeMethod<&MeshRaycast>(),
    ScriptNativeMethod<&MeshFindClosestEdge>(),
    ScriptNativeMethod<&MeshSamplePosition>(),
    ScriptNativeMethod<&MeshCalculatePath>(),
    ScriptNativeMethod<&MeshTriangulateInto>(),
    ScriptNativeMethod<&MeshTriangulate>(),
    ScriptNativeMethod<&PathCreate>(),
    ScriptNativeMethod<&PathDestroy>(),
    ScriptNativeMethod<&PathCornersIntoArray>(),
    ScriptNativeMethod<&PathCorners>(),
    ScriptNativeMethod<&PathGetStatus>(),
    ScriptNativeMethod<&PathClearCorners>(),
    nullptr,
};

// These belong to the script class Navigation, as do the queries in kMeshNames, but are published
// as a separate family.
const char* const kSettingsNames[] = {
    "GannetCore.Navigation::SetAreaCost",
    "GannetCore.Navigation::GetAreaCost",
    "GannetCore.Navigation::set_avoidancePredictionTime",
    "GannetCore.Navigation::get_avoidancePredictionTime",
    "GannetCore.Navigation::set_pathfindingIterationsPerFrame",
    "GannetCore.Navigation::get_pathfindingIterationsPerFrame",
    "GannetCore.Navigation::GetAreaFromName",
    nullptr,
};
// Read across each row, setter first and getter second, in the order of kSettingsNames.
const void* const kSettingsFunctions[] = {
    ScriptNativeMethod<&SettingsSetAreaCost>(),         ScriptNativeMethod<&SettingsGetAreaCost>(),
    ScriptNativeMethod<&SettingsSetTimeHorizon>(),      ScriptNativeMethod<&SettingsGetTimeHorizon>(),
    ScriptNativeMethod<&SettingsSetPathSearchBudget>(), ScriptNativeMethod<&SettingsGetPathSearchBudget>(),
    ScriptNativeMethod<&SettingsGetAreaFromName>(),     nullptr,
};

} // namespace navigationbindings_detail

// This and the four tables below wrap the same arrays that InstallNavigationScriptBindings passes
// on, so an edit to an array reaches both routes.
const ScriptBindingTable kNavigationAgentScriptBindings = {navigationbindings_detail::kAgentNames,
                                                           navigationbindings_detail::kAgentFunctions};
const ScriptBindingTable kNavigationObstacleScriptBindings = {navigationbindings_detail::kObstacleNames,
                                                              navigationbindings_detail::kObstacleFunctions};
const ScriptBindingTable kNavigationLinkScriptBindings = {navigationbindings_detail::kLinkNames,
                                                          navigationbindings_detail::kLinkFunctions};
const ScriptBindingTable kNavigationMeshScriptBindings = {navigationbindings_detail::kMeshNames,
                                                          navigationbindings_detail::kMeshFunctions};
const ScriptBindingTable kNavigationSettingsScriptBindings = {navigationbindings_detail::kSettingsNames,
                                                              navigationbindings_detail::kSettingsFunctions};

// Shows the cached class handle without triggering a lookup, so it returns null until one has
// succeeded. The address points into the holder and becomes invalid when FreeTriangulationClass
// runs, so it must not be kept across a script reload.
ScriptClass* const* PeekNavigationTriangulationClassHandle()
{
    return navigationbindings_detail::s_TriangulationClass
               ? &navigationbindings_detail::s_TriangulationClass->handle
               : nullptr;
}

// Hands the name and function arrays to the navigation side, one call per family. The family
// constant and both arrays of a call have to belong together, as nothing in the types tells one
// family's arrays from another's.
void InstallNavigationScriptBindings()
{
    SetNavigationScriptBindingTables(kNavigationAgentBindingFamily, navigationbindings_detail::kAgentNames,
                                     navigationbindings_detail::kAgentFunctions);
    SetNavigationScriptBindingTables(kNavigationObstacleBindingFamily,
                                     navigationbindings_detail::kObstacleNames,
                                     navigationbindings_detail::kObstacleFunctions);
    SetNavigationScriptBindingTables(kNavigationLinkBindingFamily, navigationbindings_detail::kLinkNames,
                                     navigationbindings_detail::kLinkFunctions);
    SetNavigationScriptBindingTables(kNavigationMeshBindingFamily, navigationbindings_detail::kMeshNames,
                                     navigationbindings_detail::kMeshFunctions);
    SetNavigationScriptBindingTables(kNavigationSettingsBindingFamily,
                                     navigationbindings_detail::kSettingsNames,
                                     navigationbindings_detail::kSettingsFunctions);
}
