#pragma once

#include "core/containers/String.h"
#include "gfx/runtimeshaders/Shader.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <map>
#include <utility>
#include <vector>

constexpr int32_t kGraphicsOptionsClassId = 94;

class GraphicsOptions;

// The shaders a project keeps reachable by name: what is stored is the map
// from reference to name; the name index mirrors it after every read.
struct ShaderTable
{
    using Entries = std::map<InstanceId, String, std::less<InstanceId>,
                             StandardAllocator<std::pair<const InstanceId, String>, MemoryCategory::Default>>;
    using NameIndex = std::multimap<String, InstanceId, PassNameLess,
                                    StandardAllocator<std::pair<const String, InstanceId>, MemoryCategory::Default>>;

    // The last resolved shader of that name that is not a hidden internal
    // object, else the first resolved one; null.
    Shader* FindByName(const char* name) const;
    void RebuildNameIndex();

    Entries entries;
    NameIndex nameIndex;
    GraphicsOptions* owner = nullptr;
};

// The global manager of slot 4: shaders by name for materials, scripts and
// the shaders that name other shaders.
class GraphicsOptions : public GlobalManager
{
    GANNET_CLASS(GraphicsOptions, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    GraphicsOptions(MemoryCategory category, int32_t creationMode);
    ~GraphicsOptions() override;

    // The table's shader of that name, else of the name's current form; null.
    Shader* FindShader(const char* name) const;

    ShaderTable& GetShaderTable() { return m_Table; }
    bool GetIncludeTable() const { return m_IncludeTable; }
    void SetIncludeTable(bool include) { m_IncludeTable = include; }

    template <class Pass> void Transfer(Pass& pass);

    static void Register();

private:
    bool m_IncludeTable = false;
    ShaderTable m_Table;
};

// The current name of a renamed shader, exact and case-sensitive; null.
const char* FindReplacementShaderName(const char* name);

// The shader a shader names (a fall-back, a borrowed pass, a dependency).
// listOnly: only the given ids, by declared name; otherwise the graphics
// options' table (nothing while slot 4 is empty), and the id found joins the
// list once. A shader found while it is waiting is built; one that is being
// built right now counts as not found (logged once), so shaders that name
// each other cannot build each other without end.
Shader* FindShaderForDependency(const char* name, ShaderDependencyList& ids, bool listOnly);


inline constexpr const char* kShaderTableType = "ShaderTable";

template <class Pass> void GraphicsOptions::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // Builds that leave the table out still carry the flag that says so.
    const bool skipTable = pass.HasTransferFlag(kTransferSkipOptional) && !m_IncludeTable;
    if (!skipTable && pass.BeginComposite("m_ShaderTable", kShaderTableType, &m_Table, 0))
    {
        using Pairs = std::vector<std::pair<InstanceId, String>,
                                  StandardAllocator<std::pair<InstanceId, String>, MemoryCategory::Temporary>>;
        Pairs pairs;
        if constexpr (!PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
            for (const auto& [id, name] : m_Table.entries)
                pairs.emplace_back(id, name);
        bool read = false;
        TransferPairArray(
            pass, pairs, "m_Entries", 16,
            [&read](Pass& p, InstanceId& id)
            {
                read = true;
                TransferObjectRef(p, id, kPairFirstFieldName, kShaderReferenceType);
            },
            [](Pass& p, String& name) { TransferString(p, name, kPairSecondFieldName); });
        if constexpr (PassTraits<Pass>::kReads)
        {
            if (read || !PassTraits<Pass>::kReadsByName)
            {
                m_Table.entries.clear();
                // Of two equal references the first is kept.
                for (auto& [id, name] : pairs)
                    m_Table.entries.emplace(id, std::move(name));
            }
            m_Table.RebuildNameIndex();
        }
        else if constexpr (PassTraits<Pass>::kRemapsReferences)
        {
            m_Table.entries.clear();
            for (auto& [id, name] : pairs)
                m_Table.entries.emplace(id, std::move(name));
            m_Table.RebuildNameIndex();
        }
        pass.EndComposite();
    }
    pass.TransferScalar(m_IncludeTable, "m_IncludeTable", kBoolTypeName, 0);
    pass.Align();
}
