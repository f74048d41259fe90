#include "object/Manager.h"

GANNET_DEFINE_TRANSFER_ENTRIES(GlobalManager)
GANNET_DEFINE_TRANSFER_ENTRIES(PerSceneManager)
