/*
 * Defines the transfer entries that TestSphereCollider declares in its class body.
 */
#include "BodyTestSupport.h"

GANNET_DEFINE_TRANSFER_ENTRIES(TestSphereCollider)
