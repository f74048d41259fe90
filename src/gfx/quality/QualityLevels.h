#pragma once

#include "object/ManagerTable.h"

// The project's quality levels (manager slot 11). Only the class exists so far; its fields and behaviour come
// with the rest of its subsystem.
class QualityLevels : public GlobalManager
{
    GANNET_CLASS(QualityLevels, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    QualityLevels(MemoryCategory category, int32_t creationMode) : GlobalManager(category, creationMode) {}
};

constexpr int32_t kQualityLevelsClassId = 47;

// The manager of slot 11; null while the slot is empty.
QualityLevels* GetQualityLevels();
