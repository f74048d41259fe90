#include "files/ArchiveHandler.h"

bool ArchiveHandler::OpenArchive(const char*)
{
    return false;
}
