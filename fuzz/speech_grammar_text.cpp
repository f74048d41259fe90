// Grammar files of speech recognizers: any text translates to the decoder's
// grammar or is refused, and a translated grammar's rules can always be
// renamed apart to join the others of a session; heard words are matched
// against it (tags and all), and every file it refers to, read as the same
// text again, is taken in, without fault.
#include "FuzzSupport.h"

#include "platform/speech/SpeechGrammarText.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string merged;
    auto same = [&](const std::string& name, std::string* read) {
        FUZZ_CHECK(!name.empty() && name[0] != '/' && name.compare(0, 3, "../") != 0 &&
                   name.find("/../") == std::string::npos);
        *read = text;
        return true;
    };
    if (ResolveGrammarReferences(text, same, &merged))
    {
        std::string jsgf;
        GrammarTextToJsgf(merged, &jsgf);
    }
    GrammarMeanings meanings;
    if (!MatchGrammarPhrase(text, "open the door", &meanings))
        FUZZ_CHECK(meanings.empty());
    std::string jsgf;
    if (!GrammarTextToJsgf(text, &jsgf))
        return 0;
    std::string rules, root;
    FUZZ_CHECK(PrefixJsgfRules(jsgf, "g0_", &rules, &root));
    FUZZ_CHECK(root.compare(0, 3, "g0_") == 0);
    return 0;
}
