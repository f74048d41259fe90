// The stored command line: arguments split from the input at zero bytes, the
// switches evaluated from them, option look-ups by names taken from the
// arguments themselves, and the log of the line, in which the value after a
// secret option, however its letters are cased, must never appear.
#include "FuzzSupport.h"

#include "platform/common/CommandLine.h"
#include "core/text/TextUtilities.h"

namespace
{

std::vector<std::string> g_Lines;

bool IsSecretOption(const std::string& argument)
{
    for (const char* secret : kSecretOptions)
    {
        if (CompareCStringsIgnoreCase(argument.c_str(), secret) == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog(&g_Lines);
    FuzzInput input(data, size);
    std::vector<std::string> arguments;
    while (!input.Empty() && arguments.size() < 64)
        arguments.push_back(input.Text());
    std::vector<const char*> vector;
    for (const std::string& argument : arguments)
        vector.push_back(argument.c_str());
    StoreCommandLine(int(vector.size()), vector.data());

    for (const std::string& argument : arguments)
    {
        // Every argument that is an option must be found by its own name.
        if (argument.size() > 1 && argument[0] == '-')
        {
            FUZZ_CHECK(HasCommandLineOption(argument.c_str() + 1));
            const StringArray values = GetCommandLineOptionValues(argument.c_str() + 1);
            const String first = GetCommandLineOptionValue(argument.c_str() + 1);
            FUZZ_CHECK(values.empty() ? first.empty() : first == values.front());
        }
        (void)HasCommandLineOption(argument.c_str());
    }

    g_Lines.clear();
    LogCommandLine();
    FUZZ_CHECK(g_Lines.size() == arguments.size());
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        if (IsSecretOption(arguments[i - 1]))
            FUZZ_CHECK(g_Lines[i] == std::string(kSecretPlaceholder) + "\n");
    }
    StoreCommandLine(0, nullptr);
    return 0;
}
