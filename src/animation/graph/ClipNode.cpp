#include "animation/graph/ClipNode.h"

#include "animation/clips/ClipAsset.h"

void ClipNode::SetClip(ClipNode& node, ClipAsset* clip)
{
    node.m_Clip = clip;
    node.SetDuration(clip ? double(clip->GetDuration()) : 0.0);
}

SceneObject* ClipNode::GetClipObject() const
{
    return m_Clip;
}

float ClipNode::GetClipLength() const
{
    return m_Clip ? m_Clip->GetDuration() : 0.0f;
}
