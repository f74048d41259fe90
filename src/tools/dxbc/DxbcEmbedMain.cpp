// Assembles one program text into a DXBC container and writes it as a C++
// array, so that a library below the tools can carry built-in programs
// without the assembler: dxbc_embed <array name> <program text>... <output>.
// Several texts are one program in the order given, so that programs made of
// shared pieces need no copies of them.
#include "tools/dxbc/DxbcAssembler.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: dxbc_embed <array name> <program text>... <output>\n");
        return 2;
    }
    const int outputIndex = argc - 1;
    std::stringstream text;
    std::string sources;
    for (int i = 2; i < outputIndex; ++i)
    {
        std::ifstream input(argv[i], std::ios::binary);
        if (!input)
        {
            std::fprintf(stderr, "dxbc_embed: cannot read %s\n", argv[i]);
            return 1;
        }
        text << input.rdbuf() << '\n';
        sources += (i > 2 ? " " : "") + std::string(argv[i]);
    }
    DynamicArray<uint8_t> code{MemoryCategory::Temporary};
    std::string error;
    if (!AssembleDxbc(text.str(), code, error))
    {
        std::fprintf(stderr, "dxbc_embed: %s: %s\n", sources.c_str(), error.c_str());
        return 1;
    }
    std::ostringstream out;
    out << "// Written by dxbc_embed from " << sources << "; do not edit.\n";
    out << "alignas(4) static const unsigned char " << argv[1] << "[] = {";
    for (size_t i = 0; i < code.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << unsigned(code[i]) << ",";
    out << "\n};\n";
    std::ofstream output(argv[outputIndex], std::ios::binary | std::ios::trunc);
    output << out.str();
    if (!output)
    {
        std::fprintf(stderr, "dxbc_embed: cannot write %s\n", argv[outputIndex]);
        return 1;
    }
    return 0;
}
