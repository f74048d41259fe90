// Assembles one program text into a DXBC container and writes it as a C++
// array, so that a library below the tools can carry built-in programs
// without the assembler: dxbc_embed <array name> <program text> <output>.
#include "tools/dxbc/DxbcAssembler.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: dxbc_embed <array name> <program text> <output>\n");
        return 2;
    }
    std::ifstream input(argv[2], std::ios::binary);
    if (!input)
    {
        std::fprintf(stderr, "dxbc_embed: cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    DynamicArray<uint8_t> code{MemoryCategory::Temporary};
    std::string error;
    if (!AssembleDxbc(text.str(), code, error))
    {
        std::fprintf(stderr, "dxbc_embed: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    std::ostringstream out;
    out << "// Written by dxbc_embed from " << argv[2] << "; do not edit.\n";
    out << "alignas(4) static const unsigned char " << argv[1] << "[] = {";
    for (size_t i = 0; i < code.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << unsigned(code[i]) << ",";
    out << "\n};\n";
    std::ofstream output(argv[3], std::ios::binary | std::ios::trunc);
    output << out.str();
    if (!output)
    {
        std::fprintf(stderr, "dxbc_embed: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
