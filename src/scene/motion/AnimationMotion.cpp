#include "scene/motion/AnimationMotion.h"

MessageDescriptor kAnimationMotionMessage = {"AnimationMotion", 0, kNoMessageId, nullptr, 0};
