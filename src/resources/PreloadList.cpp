/*
 * Expands the macro that defines the transfer entries PreloadList declares.
 */
#include "resources/PreloadList.h"

GANNET_DEFINE_TRANSFER_ENTRIES(PreloadList)
