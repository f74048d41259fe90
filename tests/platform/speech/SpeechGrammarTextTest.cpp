/*
 * Checks the grammar text functions on strings alone, with no speech platform involved. XML
 * grammars are translated to JSGF, JSGF rules are renamed so that several grammars can share a
 * session, and heard words are matched against an XML grammar to collect its tags. The last test
 * joins these steps: references to other files are merged into one text, which then goes through
 * both the translation and the matching. Outputs are mostly compared as whole strings, so rule
 * order and spacing count too.
 */
#include "platform/speech/SpeechGrammarText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct XmlCase
{
    const char* what;
    const char* xml;
    const char* rules; // the JSGF after its two header lines; null when refused
};

// Words come out in lower case, and tags, punctuation such as the ampersand and the GARBAGE rule
// leave nothing behind. A repeat of "0-1" becomes brackets, "1-2" one required and one optional
// copy, and "1-" one copy followed by a starred one. Only the root or a rule with public scope is
// marked public.
const XmlCase kXmlCases[] = {
    {"root rule, one-of, optional item, reference, tag left out",
     "<?xml version=\"1.0\"?><!-- doors --><grammar root=\"cmd\"><rule id=\"cmd\"><one-of><item>Open</item>"
     "<item>close</item></one-of> <item repeat=\"0-1\">the</item> <ruleref uri=\"#thing\"/></rule>"
     "<rule id=\"thing\">door<tag>out=1;</tag></rule></grammar>",
     "public <cmd> = ( ( open ) | ( close ) ) [ the ] <thing>;\n<thing> = door;\n"},
    {"counted and open repeats, special rules, entities",
     "<grammar><rule id=\"a\" scope=\"public\"><item repeat=\"1-2\">one</item><item repeat=\"1-\">two</item>"
     "<ruleref special=\"NULL\"/><ruleref special=\"GARBAGE\"/> rock &amp; roll</rule></grammar>",
     "public <a> = ( one ) [ one ] ( two ) ( two )* <NULL> rock roll;\n"},
    {"the root is the first public rule when none is named",
     "<grammar><rule id=\"x\">a</rule><rule id=\"y\" scope=\"public\">b</rule></grammar>",
     "<x> = a;\npublic <y> = b;\n"},
    {"text directly in a one-of", "<grammar root=\"a\"><rule id=\"a\"><one-of>open</one-of></rule></grammar>", nullptr},
    {"a rule of another file", "<grammar root=\"a\"><rule id=\"a\"><ruleref uri=\"other.grxml#b\"/></rule></grammar>",
     nullptr},
    {"the named root does not exist", "<grammar root=\"b\"><rule id=\"a\">x</rule></grammar>", nullptr},
    {"cut short", "<grammar root=\"a\"><rule id=\"a\"><item>open", nullptr},
    {"mismatched end tag", "<grammar root=\"a\"><rule id=\"a\">x</item></grammar>", nullptr},
    {"a repeat beyond reason", "<grammar root=\"a\"><rule id=\"a\"><item repeat=\"5000\">x</item></rule></grammar>",
     nullptr},
    {"not a grammar", "hello", nullptr},
};

TEST(SpeechGrammarText, XmlGrammarsTranslateOrAreRefused)
{
    for (const XmlCase& c : kXmlCases)
    {
        std::string jsgf;
        bool translated = GrammarTextToJsgf(c.xml, &jsgf);
        // A null in the table means the text must be refused, so the return value is checked
        // before any output is compared.
        ASSERT_EQ(translated, c.rules != nullptr) << c.what << ": " << jsgf;
        if (c.rules)
        {
            EXPECT_EQ(jsgf, std::string("#JSGF V1.0;\ngrammar file;\n") + c.rules) << c.what;
        }
    }
}

TEST(SpeechGrammarText, RulesJoiningASessionAreRenamedApartAndNoneStaysPublic)
{
    // The stray import_me follows a closed comment, so it counts as a statement of its own and the
    // whole text is refused although both rules are sound.
    const std::string jsgf = "#JSGF V1.0;\ngrammar doors;\n/* block */ import_me; // no\n"
                             "<thing> = door | <NULL> {tag};\npublic <cmd> = open <thing>;\n";
    std::string rules, root;
    // A statement that is neither header nor rule refuses the grammar.
    EXPECT_FALSE(PrefixJsgfRules(jsgf, "g1_", &rules, &root));
    // Semicolons inside the block comment, the line comment and the tag must not end a statement.
    // Splitting at every semicolon would break this text.
    const std::string good = "#JSGF V1.0;\ngrammar doors;\n/* block; */ // a comment; here\n"
                             "<thing> = door | <NULL> {tag;};\npublic <cmd> = open <thing>;\n";
    ASSERT_TRUE(PrefixJsgfRules(good, "g1_", &rules, &root));
    // The prefix goes on definitions and references alike, or <thing> would no longer be found.
    // <NULL> is a special JSGF name and stays as it is. Tags are dropped, and the former public
    // rule is handed back as the root instead.
    EXPECT_EQ(rules, "<g1_thing> = door | <NULL>;\n<g1_cmd> = open <g1_thing>;\n");
    EXPECT_EQ(root, "g1_cmd");
    std::string passed;
    // A UTF-8 byte order mark and leading spaces are removed before the JSGF header is recognised,
    // and the rest is unchanged.
    ASSERT_TRUE(GrammarTextToJsgf("\xEF\xBB\xBF  " + good, &passed));
    EXPECT_EQ(passed, good) << "a JSGF file passes as it is";
    EXPECT_FALSE(PrefixJsgfRules("#JSGF V1.0;\nimport <other.*>;\npublic <a> = x;\n", "g_", &rules, &root));
    // A header without a single rule is refused, since there would be no root to return.
    EXPECT_FALSE(PrefixJsgfRules("#JSGF V1.0;\ngrammar empty;\n", "g_", &rules, &root));
}

// Lights on, off or dimmed, optionally in a named room, with a level for dimming.
const char* const kLights =
    "<?xml version=\"1.0\"?><grammar root=\"cmd\" tag-format=\"semantics/1.0\">"
    "<rule id=\"cmd\"><item repeat=\"0-1\">please</item><one-of>"
    "<item>lights on<tag>out.action = \"on\";</tag></item>"
    "<item>lights off<tag>out.action='off'; out.note = \"a; b\";</tag></item>"
    "<item>dim <item repeat=\"1-\">very</item><tag>out.action = dim; out.level = 1;</tag>"
    "<item repeat=\"0-1\">very<tag>out.level = 2;</tag></item></item></one-of>"
    "<item repeat=\"0-1\">in the <ruleref uri=\"#room\"/></item><ruleref special=\"NULL\"/></rule>"
    "<rule id=\"room\"><one-of><item>kitchen<tag>out.room=\"kitchen\"</tag></item>"
    "<item>hall<tag>out.room = meta.current().text; out.room = \"hall\";</tag></item></one-of></rule>"
    "<rule id=\"never\"><ruleref special=\"VOID\"/>x</rule></grammar>";

struct PhraseCase
{
    const char* words;
    bool said;
    GrammarMeanings meanings;
};

TEST(SpeechGrammarText, HeardWordsFollowTheGrammarAndCollectItsTags)
{
    // All the words must be used up and every required part heard. "lights on please" fails on its
    // extra word, "lights on in the" on the missing room, and "dim" because "very" is needed at
    // least once. "please lights off in the kitchen" passes through the optional item, the second
    // choice and the room rule, collecting tags from both rules.
    const PhraseCase cases[] = {
        {"lights on", true, {{"action", {"on"}}}},
        {"please lights off in the kitchen", true,
         {{"action", {"off"}}, {"note", {"a; b"}}, {"room", {"kitchen"}}}},
        // An expression other than a plain value is passed over; the later assignment holds.
        {"lights on in the hall", true, {{"action", {"on"}}, {"room", {"hall"}}}},
        // A repeat takes all the words it can, so the optional last "very" and its tag are left out.
        {"dim very very", true, {{"action", {"dim"}}, {"level", {"1"}}}},
        {"dim", false, {}},
        {"lights", false, {}},
        {"lights on in the", false, {}},
        {"lights on please", false, {}},
        {"", false, {}},
    };
    for (const PhraseCase& c : cases)
    {
        GrammarMeanings meanings;
        EXPECT_EQ(MatchGrammarPhrase(kLights, c.words, &meanings), c.said) << c.words;
        // Compared for refused phrases as well: tags met on the way, such as the action in "lights
        // on please", must not remain after a failure.
        EXPECT_EQ(meanings, c.meanings) << c.words;
    }
    GrammarMeanings meanings;
    EXPECT_FALSE(MatchGrammarPhrase("#JSGF V1.0;\npublic <a> = x;\n", "x", &meanings)) << "JSGF has no XML tags";
    EXPECT_FALSE(MatchGrammarPhrase("<grammar root=\"a\"><rule id=\"a\">x", "x", &meanings)) << "malformed";
    // A rule that refers to itself without end, or a long phrase through open repeats, stays bounded.
    const char* looping = "<grammar root=\"a\"><rule id=\"a\"><ruleref uri=\"#a\"/></rule></grammar>";
    // The rule takes no word before it reaches itself again, so following it blindly would never
    // return.
    EXPECT_FALSE(MatchGrammarPhrase(looping, "x", &meanings));
    // Three nested open repeats can share out 200 words in a vast number of ways. Without the
    // final "y" all of them fail, so a matcher that tried each one would not finish.
    const char* repeats = "<grammar root=\"a\"><rule id=\"a\"><item repeat=\"0-\"><item repeat=\"0-\">"
                          "<item repeat=\"0-\">x</item></item></item> y</rule></grammar>";
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "x ";
    EXPECT_FALSE(MatchGrammarPhrase(repeats, many, &meanings));
    // The same words with the ending must still match, so the limit on work may not cut off a long
    // but valid phrase.
    EXPECT_TRUE(MatchGrammarPhrase(repeats, many + "y", &meanings));
}

// Grammars drawing rules from other files, read from a table of files.
TEST(SpeechGrammarText, RulesOfOtherFilesAreTakenInFromTheGrammarsFolderOnly)
{
    std::map<std::string, std::string> files = {
        {"colors.grxml", "<grammar root=\"any\"><rule id=\"red\">red<tag>out.color=\"red\"</tag></rule>"
                         "<rule id=\"any\"><one-of><item><ruleref uri=\"#red\"/></item><item>blue</item></one-of>"
                         "</rule></grammar>"},
        {"sub/things.grxml", "<grammar root=\"t\"><rule id=\"t\" scope=\"public\">the "
                             "<ruleref uri=\"../colors.grxml#red\"/> door</rule></grammar>"},
        {"loop.grxml", "<grammar root=\"l\"><rule id=\"l\">x <item repeat=\"0-1\"><ruleref uri=\"loop.grxml\"/>"
                       "</item></rule></grammar>"},
        {"bad.grxml", "<grammar root=\"b\"><rule id=\"b\">x"},
        {"sub/near.grxml", "<grammar root=\"n\"><rule id=\"n\">near <ruleref uri=\"nearer.grxml\"/></rule></grammar>"},
        {"sub/nearer.grxml", "<grammar root=\"n\"><rule id=\"n\">nearer</rule></grammar>"},
    };
    // Builds a chain from deep0 to deep12 in which each file refers to the next. The last one
    // exists and refers to nothing, so only the depth can be the reason for refusal.
    for (int i = 0; i < 12; ++i)
        files["deep" + std::to_string(i) + ".grxml"] = "<grammar root=\"d\"><rule id=\"d\">x <ruleref uri=\"deep" +
                                                       std::to_string(i + 1) + ".grxml\"/></rule></grammar>";
    files["deep12.grxml"] = "<grammar root=\"d\"><rule id=\"d\">x</rule></grammar>";
    std::vector<std::string> asked;
    // The name is noted before the lookup, so asked also shows requests for files that do not
    // exist.
    auto read = [&](const std::string& name, std::string* text) {
        asked.push_back(name);
        auto found = files.find(name);
        if (found == files.end())
            return false;
        *text = found->second;
        return true;
    };
    auto grammar = [](const std::string& body) {
        return "<?xml version=\"1.0\"?><grammar root=\"cmd\"><rule id=\"cmd\">" + body + "</rule></grammar>";
    };

    std::string merged;
    // A reference without a fragment means the root rule of that file, here "any", while "#red"
    // picks a rule by name.
    ASSERT_TRUE(ResolveGrammarReferences(grammar("paint <ruleref uri=\"colors.grxml\"/> "
                                                 "<item repeat=\"0-1\">and <ruleref uri=\"colors.grxml#red\"/></item>"),
                                         read, &merged));
    std::string jsgf;
    ASSERT_TRUE(GrammarTextToJsgf(merged, &jsgf)) << merged;
    // Rules taken in get a prefix for their file, so they cannot clash with the grammar's own, and
    // they are not public. <f0_red> is needed both directly and through <f0_any>, yet it is
    // defined once.
    EXPECT_EQ(jsgf, "#JSGF V1.0;\ngrammar file;\npublic <cmd> = paint <f0_any> [ and <f0_red> ];\n"
                    "<f0_red> = red;\n<f0_any> = ( ( <f0_red> ) | ( blue ) );\n");
    GrammarMeanings meanings;
    EXPECT_TRUE(MatchGrammarPhrase(merged, "paint blue and red", &meanings));
    // The first colour, blue, has no tag. The only value comes from red in the optional second
    // part.
    EXPECT_EQ(meanings, (GrammarMeanings{{"color", {"red"}}}));
    EXPECT_EQ(asked, std::vector<std::string>{"colors.grxml"}) << "a file is read once";

    // A file's own references are beside it.
    ASSERT_TRUE(ResolveGrammarReferences(grammar("<ruleref uri=\"sub/near.grxml\"/>"), read, &merged));
    // The reference to nearer.grxml inside sub/near.grxml has to be read as sub/nearer.grxml, the
    // only such name in the table.
    EXPECT_TRUE(MatchGrammarPhrase(merged, "near nearer", &meanings));
    // A file that refers to itself, and a text without outside references, stand as they are.
    ASSERT_TRUE(ResolveGrammarReferences(grammar("<ruleref uri=\"loop.grxml\"/>"), read, &merged));
    // The second "x" is reached only by going through the rule's reference to itself, which must
    // lead back to the rules already taken in.
    EXPECT_TRUE(MatchGrammarPhrase(merged, "x x", &meanings));
    const std::string plain = "#JSGF V1.0;\npublic <a> = x;\n";
    ASSERT_TRUE(ResolveGrammarReferences(plain, read, &merged));
    EXPECT_EQ(merged, plain);

    struct Refused
    {
        const char* what;
        const char* uri;
    };
    // Some of these would lead to a real entry if resolved: "sub/../colors.grxml" ends at
    // colors.grxml, yet any step up is refused. For sub/things.grxml the outer reference is
    // acceptable and the one inside it is not.
    const Refused refused[] = {
        {"an absolute path", "/etc/colors.grxml#red"},
        {"a step out of the folder", "../colors.grxml#red"},
        {"a step up inside a path", "sub/../colors.grxml#red"},
        {"a file that steps out itself", "sub/things.grxml"},
        {"a scheme", "file:colors.grxml#red"},
        {"a missing file", "none.grxml#x"},
        {"a malformed file", "bad.grxml"},
        {"files nested too deep", "deep0.grxml"},
    };
    for (const Refused& r : refused)
    {
        asked.clear();
        EXPECT_FALSE(ResolveGrammarReferences(grammar(std::string("<ruleref uri=\"") + r.uri + "\"/>"), read, &merged))
            << r.what;
        // Refusing is not enough: a path with a step up or a leading slash must never reach the
        // reader. The list is cleared for each case, so a failure names the one that asked.
        for (const std::string& name : asked)
            EXPECT_TRUE(name.find("..") == std::string::npos && name[0] != '/') << r.what << ": " << name;
    }
}

} // namespace
