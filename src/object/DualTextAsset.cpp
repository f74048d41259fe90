#include "object/DualTextAsset.h"

GANNET_DEFINE_TRANSFER_ENTRIES(DualTextAsset)
