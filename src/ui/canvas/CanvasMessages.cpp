/*
 * Defines the canvas messages and registers them from the constructor of a file-level object
 * during static initialisation. The object stands below the descriptors, so they are initialised
 * before it passes their addresses on.
 */
#include "ui/canvas/CanvasMessages.h"

MessageDescriptor kGroupChangedMessage = {"GroupChanged", 0, kNoMessageId, nullptr, 0};
MessageDescriptor kCanvasHierarchyChangedMessage = {"CanvasHierarchyChanged", 0, kNoMessageId, nullptr, 0};
MessageDescriptor kPixelAlignmentChangedMessage = {"PixelAlignmentChanged", 0, kNoMessageId, nullptr, 0};

namespace
{
struct CanvasMessagesAtStartup
{
    CanvasMessagesAtStartup()
    {
        AddMessageDescriptor(&kGroupChangedMessage);
        AddMessageDescriptor(&kCanvasHierarchyChangedMessage);
        AddMessageDescriptor(&kPixelAlignmentChangedMessage);
    }
} s_CanvasMessagesAtStartup;
} // namespace
