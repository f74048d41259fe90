/*
 * Appends float bindings to a fixed array, keyed by the CRC-32 of the property path; a null path
 * or a seventeenth entry is logged and refused.
 */
#include "app/AnimationFloatBindingTable.h"

#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"

bool AnimationFloatBindingTable::Add(const char* propertyPath, int32_t valueType, Getter getter, Setter setter)
{
    if (!propertyPath || m_Count >= kMaxBindings)
    {
        LogMessage(propertyPath ? "An animation binding table holds at most 16 float bindings; the binding is dropped"
                                : "An animation binding needs a property path",
                   0, __FILE__, kAnimationBindingTableFullLine, 1);
        return false;
    }
    // Paths are not compared, so adding one twice stores two entries.
    m_Bindings[m_Count++] = {CRC32OfString(propertyPath), getter, setter, valueType};
    return true;
}
