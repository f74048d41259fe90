#include "physics/ForceApplier.h"

GANNET_DEFINE_TRANSFER_ENTRIES(ForceApplier)
