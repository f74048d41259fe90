#pragma once

#include <cstdint>

// Delivers a link message to the object that owns the partner: the owner
// value of a LinkList or LinkMember is its object's instance id. The object
// gets the message through the message registry when its class handles it;
// a partner without a live owner object gets nothing. The message registry
// installs it as the link message sender when it starts.
void DeliverLinkMessageToOwner(void* partner, bool partnerIsMember, int32_t message, const void* data);
