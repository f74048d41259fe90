// Grammar files of speech recognizers: any text translates to the decoder's
// grammar or is refused, and a translated grammar's rules can always be
// renamed apart to join the others of a session.
#include "FuzzSupport.h"

#include "platform/speech/SpeechGrammarText.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string jsgf;
    if (!GrammarTextToJsgf(text, &jsgf))
        return 0;
    std::string rules, root;
    FUZZ_CHECK(PrefixJsgfRules(jsgf, "g0_", &rules, &root));
    FUZZ_CHECK(root.compare(0, 3, "g0_") == 0);
    return 0;
}
