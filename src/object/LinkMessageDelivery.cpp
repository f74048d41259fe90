#include "object/LinkMessageDelivery.h"

#include "core/containers/LinkList.h"
#include "object/MessageRegistry.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeInfo.h"

void DeliverLinkMessageToOwner(void* partner, bool partnerIsMember, int32_t message, const void*)
{
    if (!partner)
        return;
    const int32_t owner = partnerIsMember ? static_cast<LinkMember*>(partner)->GetOwnerValue()
                                          : static_cast<LinkList*>(partner)->GetOwnerValue();
    SceneObject* object = owner != 0 ? FindLiveObject(owner) : nullptr;
    if (!object)
        return;
    const MessageRegistry& registry = GetMessageRegistry();
    const int32_t classIndex = object->GetTypeInfo()->classIndex;
    if (!registry.HasHandler(classIndex, message))
        return;
    MessageData data;
    registry.Dispatch(classIndex, object, message, &data);
}
