#include "particles/system/ParticleBatchRenderer.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ParticleBatchRenderer)
