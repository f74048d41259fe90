/*
 * Fetches the manager held in the quality slot and casts it unchecked, so that slot must hold this
 * class.
 */
#include "gfx/quality/QualityLevels.h"

GANNET_DEFINE_TRANSFER_ENTRIES(QualityLevels)

QualityLevels* GetQualityLevels()
{
    return static_cast<QualityLevels*>(GetManager(kQualityLevelsSlot));
}
