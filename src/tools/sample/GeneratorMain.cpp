// Writes the sample project for a player executable:
//   gannet_sample <player executable> <script runtime library> [engine assembly [sample scripts assembly]]
#include "object/ManagerTable.h"
#include "registration/RegisterAllTypes.h"
#include "tools/sample/SampleProject.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // argc counts the program's own name, so two to four arguments pass.
    if (argc < 3 || argc > 5)
    {
        std::fprintf(stderr,
                     "usage: %s <player executable> <script runtime library> [engine assembly [sample scripts assembly]]\n",
                     argv[0]);
        return 2;
    }
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    const std::string folder = SampleDataFolderFor(argv[1]);
    std::string error;
    // Optional arguments that were not given become empty strings; the scripts assembly can only
    // be given after the engine assembly.
    const bool written = WriteSampleProject(folder, argv[2], SampleVariant::Complete, error, argc >= 4 ? argv[3] : "",
                                            argc == 5 ? argv[4] : "");
    // Runs before the result is looked at, so success and failure both pass through it; folder and
    // error are main's own strings and stay readable.
    ShutdownObjectSystem();
    if (!written)
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::printf("The sample project is in %s.\n", folder.c_str());
    return 0;
}
