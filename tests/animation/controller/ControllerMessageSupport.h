#pragma once

#include "animation/controller/AnimationControllerBase.h"
#include "core/containers/LinkList.h"
#include "object/MessageRegistry.h"
#include "object/types/SceneObject.h"

#include <cstdint>
#include <map>

// Messages that reach link members: an object owner gets them through the
// message registry, any other owner value is recorded.
inline std::map<int32_t, int>& Received()
{
    static std::map<int32_t, int> received;
    return received;
}
inline void SendLinkMessage(void* partner, bool partnerIsMember, int32_t message, const void*)
{
    if (!partnerIsMember)
        return;
    const int32_t owner = static_cast<LinkMember*>(partner)->GetOwnerValue();
    if (SceneObject* object = FindLiveObject(owner))
    {
        const int32_t classIndex = object->GetTypeInfo()->classIndex;
        if (GetMessageRegistry().HasHandler(classIndex, message))
        {
            MessageData data;
            GetMessageRegistry().Dispatch(classIndex, object, message, &data);
        }
        return;
    }
    if (message == kControllerModifiedMessage.id)
        ++Received()[owner];
}
