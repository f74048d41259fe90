/*
 * Reports a link that cannot be encoded to both the log and stderr, then aborts the process.
 */
#include "object/serialize/RelativePointer.h"

#include "core/log/LogMessage.h"

#include <cstdio>
#include <cstdlib>

void ReportRelativeLinkOutOfReach(const void* field, const void* target)
{
    char message[256];
    std::snprintf(message, sizeof(message),
                  "Relocatable blob: the block at %p lies out of a 32-bit link's reach of the field at %p; "
                  "its allocator gave blocks outside one address window. Aborting.",
                  target, field);
    LogMessage(message, 0, __FILE__, __LINE__, 1);
    std::fprintf(stderr, "%s\n", message);
    // abort() need not flush stdio buffers, so the text is pushed out first.
    std::fflush(stderr);
    std::abort();
}
