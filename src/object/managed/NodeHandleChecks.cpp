/*
 * Defines the texts that the header's handle checks raise; the extern declarations there give
 * these const arrays external linkage.
 */
#include "object/managed/NodeHandleChecks.h"

const char kNullNodeHandleText[] = "The node handle is null.";
const char kMissingNodeRecordText[] = "The node handle names no node.";
const char kOutdatedNodeHandleText[] = "The node handle is invalid: its node was destroyed.";
const char kEmptyNodeHandleArgumentText[] = "The node handle argument is empty.";
const char kNodeHandleParameterName[] = "handle";
