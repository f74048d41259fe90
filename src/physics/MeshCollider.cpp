#include "physics/MeshCollider.h"

GANNET_DEFINE_TRANSFER_ENTRIES(MeshCollider)
