/*
 * Checks and converts loaded navigation mesh data and ties the asset's lifetime to the manager.
 * While an asset loads, each tile blob in foreign byte order goes through SwapTileBlobEndian, and
 * once all the arrays are in, DropInconsistentHeightMeshes erases the height meshes that
 * IsHeightMeshConsistent refuses. Destruction withdraws the asset from the manager before its
 * containers are emptied.
 */
#include "navigation/NavigationMeshAsset.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "navigation/DetourTileFormat.h"
#include "navigation/NavigationManager.h"
#include "object/serialize/LayoutTreeReader.h"

GANNET_DEFINE_TRANSFER_ENTRIES(NavigationMeshAsset)

bool IsHeightMeshConsistent(const NavMeshHeightMesh& mesh)
{
    const uint32_t vertexCount = mesh.vertices.size();
    for (int32_t index : mesh.indices)
        if (index < 0 || uint32_t(index) >= vertexCount)
            return false;
    // A remainder of one or two indices makes no triangle, so 7 indices give 2.
    const uint64_t triangleCount = mesh.indices.size() / 3;
    for (const NavMeshHeightMeshNode& node : mesh.nodes)
    {
        // Inner nodes carry a negative start and no triangles of their own.
        if (node.triangleStart < 0)
            continue;
        // The sum is taken in 64 bits, so a large start plus a large count cannot wrap round and
        // pass the test.
        if (node.triangleCount < 0 || uint64_t(node.triangleStart) + uint64_t(node.triangleCount) > triangleCount)
            return false;
    }
    return true;
}

void SwapTileBlobEndian(DynamicArray<uint8_t>& blob, const SceneObject* context)
{
    const InstanceId id = context ? context->GetInstanceId() : 0;
    if (!dtNavMeshHeaderSwapEndian(blob.data(), int(blob.size())))
    {
        LogMessage("A navigation tile's header could not be converted to this machine's byte order.", 0, __FILE__,
                   kNavMeshHeaderSwapLine, 1, context, id);
        return;
    }
    // Runs only after the header was converted, because Detour reads the section sizes from it.
    if (!dtNavMeshDataSwapEndian(blob.data(), int(blob.size())))
        LogMessage("A navigation tile's data could not be converted to this machine's byte order.", 0, __FILE__,
                   kNavMeshDataSwapLine, 1, context, id);
}

NavigationMeshAsset::NavigationMeshAsset(MemoryCategory category, int32_t creationMode)
    : Asset(category, creationMode)
{
}

NavigationMeshAsset::~NavigationMeshAsset()
{
    WithdrawFromManager();
    links.clear();
    heightMeshes.clear();
    heightmaps.Free();
    tiles.clear();
}

void NavigationMeshAsset::WithdrawFromManager()
{
    // With no manager there is nothing to withdraw from, so assets may outlive it.
    if (NavigationManager* manager = GetNavigationManager())
        manager->RemoveNavMeshData(this);
}

void NavigationMeshAsset::DropInconsistentHeightMeshes()
{
    // The height sampler follows these indices later; a mesh that would lead
    // it outside its arrays is dropped here, the others kept.
    unsigned stored = 0;
    // stored advances on every pass, i only past a kept mesh. If meshes 1 and 2 of three are bad,
    // both are erased at i = 1 but logged as 1 and 2.
    for (size_t i = 0; i < heightMeshes.size(); ++stored)
    {
        if (IsHeightMeshConsistent(heightMeshes[i]))
        {
            ++i;
            continue;
        }
        LogMessage(FormatString("Height mesh %u of navigation mesh \"%s\" has indices outside its arrays and is "
                                "left out.",
                                stored, GetName())
                       .c_str(),
                   0, __FILE__, kNavMeshHeightMeshLine, 1, this, GetInstanceId());
        heightMeshes.erase(heightMeshes.begin() + ptrdiff_t(i));
    }
}
