#pragma once

#include "core/containers/String.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <vector>

constexpr int32_t kNavigationSettingsClassId = 126;
constexpr int32_t kNavigationAreaCount = 32;
constexpr int16_t kNavigationSettingsVersion = 2;

constexpr const char* kNavigationAreaName0 = "Walkable";
constexpr const char* kNavigationAreaName1 = "Not Walkable";
constexpr const char* kNavigationAreaName2 = "Jump";
// What area 0 was called before; still understood when read or asked for.
constexpr const char* kNavigationFormerAreaName0 = "Default";
constexpr float kNavigationAreaCost2 = 2.0f;

// Source lines of the settings' log records.
constexpr int kNavigationAreaIndexLine = 40;
constexpr int kNavigationFormerAreaNameLine = 60;

struct NavigationArea
{
    String name;
    float cost = 1.0f;
};

// The names and traversal costs of the 32 navigation areas (manager slot 15).
class NavigationSettings : public GlobalManager
{
    GANNET_CLASS(NavigationSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    NavigationSettings(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void AboutToDestroy() override;

    void SetAreaCost(int32_t index, float cost);
    float GetAreaCost(int32_t index) const;
    int32_t GetAreaFromName(const char* name) const;
    const char* GetAreaName(int32_t index) const;
    void SetAreaName(int32_t index, const char* name);

    template <class Pass> void Transfer(Pass& pass);

private:
    void RenameFormerAreaZero();
    // Area index's built-in name and cost, as Reset gives them (areas past 2 unnamed).
    void SetBuiltInArea(int32_t index);

    NavigationArea m_Areas[kNavigationAreaCount];
};

template <class Pass> void NavigationSettings::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        pass.SetVersion(kNavigationSettingsVersion);
        std::vector<NavigationArea> list(m_Areas, m_Areas + kNavigationAreaCount);
        TransferArray(pass, list, "areas", 8, 0,
                      [](Pass& p, NavigationArea& area)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, "NavigationArea", &area, 0))
                              return;
                          TransferString(p, area.name, "name");
                          TransferField(p, area.cost, "cost");
                          p.EndComposite();
                      });
        if constexpr (PassTraits<Pass>::kReads)
        {
            // Areas past a shorter stored list take their built-in values, so
            // that every reader, whatever the object held before, gives one table.
            if (FieldWasRead(pass))
            {
                const size_t count = std::min<size_t>(list.size(), kNavigationAreaCount);
                for (size_t i = 0; i < count; ++i)
                    m_Areas[i] = list[i];
                for (size_t i = count; i < size_t(kNavigationAreaCount); ++i)
                    SetBuiltInArea(int32_t(i));
            }
        }
        RenameFormerAreaZero();
    }
}
