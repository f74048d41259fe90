/*
 * Defines the animation motion message's descriptor and adds it to the message registry from a
 * static object's constructor.
 */
#include "scene/motion/AnimationMotion.h"

MessageDescriptor kAnimationMotionMessage = {"AnimationMotion", 0, kNoMessageId, nullptr, 0};

namespace
{
struct MotionMessagesAtStartup
{
    MotionMessagesAtStartup() { AddMessageDescriptor(&kAnimationMotionMessage); }
} s_MotionMessagesAtStartup;
} // namespace
