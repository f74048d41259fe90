/*
 * Converts speech grammars, given as XML or JSGF, to JSGF text, matches a heard phrase against an
 * XML grammar, and merges rules from referenced XML files into one grammar. A small parser reads
 * XML into a tree of Element. Expansion, Piece and Repeat call one another to write that tree as
 * JSGF, while PhraseMatcher walks the same tree with backtracking and collects the tags it passes,
 * which TagMeanings reads as keys and values. Conversion accepts references within the grammar
 * only, so one that draws on other files has to go through ResolveGrammarReferences first.
 * RuleName gives ids and references the same spelling wherever they are compared.
 */
#include "platform/speech/SpeechGrammarText.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Deeper nesting than any hand-written grammar; a bound for damaged files.
constexpr int kMaxDepth = 64;
// Counted repeats are written out; more copies than this make no sense spoken.
constexpr long kMaxRepeat = 16;

// The parser's root is itself a nameless Element whose children are the top-level nodes. Children
// are held by unique_ptr, so an Element keeps its address while the vector around it grows; the
// parser's stack and the merging of files depend on that.
struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Children in order; a child without a name is text.
    std::vector<std::unique_ptr<Element>> children;
    // Filled by the parser for text nodes only, already decoded. The words inside a named element
    // are in its nameless children.
    std::string text;

    // Null means the attribute is absent, which callers tell apart from an empty value. With a
    // repeated key the first one counts. The pointer is valid only while the attributes stay
    // unchanged.
    const std::string* Attribute(const char* key) const
    {
        for (const auto& a : attributes)
            if (a.first == key)
                return &a.second;
        return nullptr;
    }
};

// One pass from left to right: a decoded character is not looked at again, so "&amp;lt;" becomes
// "&lt;" and not "<". An ampersand that starts none of the five entities is copied as it is,
// numeric references included.
std::string Decode(const std::string& raw)
{
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < raw.size();)
    {
        bool matched = false;
        if (raw[i] == '&')
            for (const auto& e : entities)
            {
                size_t n = std::strlen(e.first);
                if (raw.compare(i, n, e.first) == 0)
                {
                    out += e.second;
                    i += n;
                    matched = true;
                    break;
                }
            }
        if (!matched)
            out += raw[i++];
    }
    return out;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

// A small XML reader: elements, attributes, text; declarations and comments skipped.
bool ParseXml(const std::string& text, Element* root)
{
    // The stack of elements still open, with the caller's root at the bottom. New nodes go under
    // the last entry. The raw pointers stay good because each element is owned by its parent's
    // children.
    std::vector<Element*> open{root};
    size_t i = 0;
    while (i < text.size())
    {
        if (text[i] != '<')
        {
            // Text runs to the next tag, or to the end of the input. Whitespace between tags
            // becomes a text node too, so readers of the tree must expect such nodes between
            // elements.
            size_t end = text.find('<', i);
            if (end == std::string::npos)
                end = text.size();
            auto child = std::make_unique<Element>();
            child->text = Decode(text.substr(i, end - i));
            open.back()->children.push_back(std::move(child));
            i = end;
            continue;
        }
        if (text.compare(i, 4, "<!--") == 0)
        {
            size_t end = text.find("-->", i + 4);
            if (end == std::string::npos)
                return false;
            i = end + 3;
            continue;
        }
        // The comment test has to come first, since "<!--" also begins with "<!" and a comment may
        // contain '>' before its real end.
        if (text.compare(i, 2, "<?") == 0 || text.compare(i, 2, "<!") == 0)
        {
            size_t end = text.find('>', i);
            if (end == std::string::npos)
                return false;
            i = end + 1;
            continue;
        }
        bool closing = i + 1 < text.size() && text[i + 1] == '/';
        size_t at = i + (closing ? 2 : 1);
        size_t nameStart = at;
        while (at < text.size() && IsNameChar(text[at]))
            ++at;
        std::string name = text.substr(nameStart, at - nameStart);
        if (name.empty())
            return false;
        if (closing)
        {
            while (at < text.size() && IsSpace(text[at]))
                ++at;
            // An end tag must name the innermost open element. The size test keeps the root on the
            // stack, so a stray end tag fails instead of emptying it.
            if (at >= text.size() || text[at] != '>' || open.size() < 2 || open.back()->name != name)
                return false;
            open.pop_back();
            i = at + 1;
            continue;
        }
        auto element = std::make_unique<Element>();
        element->name = name;
        bool empty = false;
        for (;;)
        {
            while (at < text.size() && IsSpace(text[at]))
                ++at;
            if (at >= text.size())
                return false;
            if (text[at] == '>')
            {
                ++at;
                break;
            }
            if (text.compare(at, 2, "/>") == 0)
            {
                at += 2;
                empty = true;
                break;
            }
            size_t keyStart = at;
            while (at < text.size() && IsNameChar(text[at]))
                ++at;
            std::string key = text.substr(keyStart, at - keyStart);
            while (at < text.size() && IsSpace(text[at]))
                ++at;
            if (key.empty() || at >= text.size() || text[at] != '=')
                return false;
            ++at;
            while (at < text.size() && IsSpace(text[at]))
                ++at;
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                return false;
            char quote = text[at];
            size_t end = text.find(quote, at + 1);
            if (end == std::string::npos)
                return false;
            element->attributes.emplace_back(key, Decode(text.substr(at + 1, end - at - 1)));
            at = end + 1;
        }
        // The address is taken before the move, because the unique_ptr is null afterwards and the
        // element may still have to go on the stack.
        Element* raw = element.get();
        open.back()->children.push_back(std::move(element));
        if (!empty)
        {
            // The stack includes the root, so 64 elements may be open at once; opening one more
            // fails. This also bounds the recursion of the functions that later walk the tree.
            if (int(open.size()) > kMaxDepth)
                return false;
            open.push_back(raw);
        }
        i = at;
    }
    // Only the root may be left; an element without its end tag makes the whole text fail.
    return open.size() == 1;
}

// Lower-case words; everything but letters, digits and apostrophes separates them.
std::string Words(const std::string& text)
{
    std::string out;
    bool space = false;
    for (char c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        // Bytes with the high bit set count as part of a word, which keeps UTF-8 letters whole.
        // They are not lower-cased; only A to Z are.
        bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || (uint8_t(c) & 0x80);
        if (!word)
        {
            // The space is only noted here and written before the next word character, so there is
            // none at either end and never two in a row: " Turn LEFT, please!" gives "turn left
            // please".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Maps an id to letters, digits and underscores, so "my-rule.1" becomes "my_rule_1". Compare names
// only after both have passed through here. Callers also use it as a test: a name that comes back
// unchanged holds no other characters.
std::string RuleName(const std::string& id)
{
    std::string out;
    for (char c : id)
        out += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ? c : '_';
    return out;
}

// Declared ahead because Piece and Expansion call each other.
bool Expansion(const Element& parent, std::string* out);

// Writes out the copies of an item. For body e, "2-3" gives "( e ) ( e ) [ e ]", "1-" gives "( e )
// ( e )*" and "0" gives "<NULL>". Without a repeat attribute the body is said once. An empty body
// becomes <NULL>, since empty brackets would not be a valid expansion.
bool Repeat(const std::string& body, const std::string* repeat, std::string* out)
{
    std::string e = body.empty() ? std::string("<NULL>") : body;
    if (!repeat)
    {
        *out = "( " + e + " )";
        return true;
    }
    const char* text = repeat->c_str();
    char* end = nullptr;
    long low = std::strtol(text, &end, 10);
    // Also catches numbers too large for a long, because strtol returns the largest long for them,
    // far above the limit.
    if (end == text || low < 0 || low > kMaxRepeat)
        return false;
    long high = low;
    bool open = false;
    if (*end == '-')
    {
        // Nothing after the dash means no upper limit; high then stays equal to low, so the loop
        // for optional copies adds nothing and the starred copy stands for the rest.
        const char* rest = end + 1;
        if (!*rest)
            open = true;
        else
        {
            high = std::strtol(rest, &end, 10);
            if (end == rest || *end || high < low || high > kMaxRepeat)
                return false;
        }
    }
    else if (*end)
        return false;
    std::string result;
    for (long k = 0; k < low; ++k)
        result += (result.empty() ? "" : " ") + std::string("( ") + e + " )";
    if (open)
        result += (result.empty() ? "" : " ") + std::string("( ") + e + " )*";
    for (long k = low; k < high; ++k)
        result += (result.empty() ? "" : " ") + std::string("[ ") + e + " ]";
    *out = result.empty() ? std::string("<NULL>") : result;
    return true;
}

// True with an empty result means the child is valid but adds nothing to say; Expansion skips such
// pieces. False means the grammar cannot be converted, and it passes up through all callers.
bool Piece(const Element& child, std::string* out)
{
    out->clear();
    if (child.name.empty())
    {
        *out = Words(child.text);
        return true;
    }
    if (child.name == "tag" || child.name == "example" || child.name == "meta" || child.name == "metadata" ||
        child.name == "lexicon")
        return true;
    if (child.name == "token")
        return Expansion(child, out);
    if (child.name == "item")
    {
        std::string body;
        return Expansion(child, &body) && Repeat(body, child.Attribute("repeat"), out);
    }
    if (child.name == "one-of")
    {
        std::string all;
        for (const auto& item : child.children)
        {
            // Blank text between the items is layout and is passed over; actual words directly
            // inside one-of belong to no choice, so they fail the conversion.
            if (item->name.empty())
            {
                if (!Words(item->text).empty())
                    return false;
                continue;
            }
            if (item->name != "item")
                return false;
            std::string body, repeated;
            if (!Expansion(*item, &body) || !Repeat(body, item->Attribute("repeat"), &repeated))
                return false;
            all += (all.empty() ? "" : " | ") + repeated;
        }
        if (all.empty())
            return false;
        *out = "( " + all + " )";
        return true;
    }
    if (child.name == "ruleref")
    {
        // A special reference takes precedence over a uri. GARBAGE is accepted but leaves the
        // output empty, so it disappears from the JSGF.
        if (const std::string* special = child.Attribute("special"))
        {
            if (*special == "NULL")
                *out = "<NULL>";
            else if (*special == "VOID")
                *out = "<VOID>";
            return *special == "NULL" || *special == "VOID" || *special == "GARBAGE";
        }
        const std::string* uri = child.Attribute("uri");
        // Only "#name" within the same grammar is accepted. References to other files must already
        // have been turned into this form by ResolveGrammarReferences.
        if (!uri || uri->size() < 2 || (*uri)[0] != '#')
            return false;
        *out = "<" + RuleName(uri->substr(1)) + ">";
        return true;
    }
    return false;
}

bool Expansion(const Element& parent, std::string* out)
{
    std::string all;
    for (const auto& child : parent.children)
    {
        std::string piece;
        if (!Piece(*child, &piece))
            return false;
        if (!piece.empty())
            all += (all.empty() ? "" : " ") + piece;
    }
    *out = all;
    return true;
}

// Returns a pointer into the document, which must outlive it. Should there be several grammar
// elements at the top level, the last one is used.
const Element* GrammarOf(const Element& document)
{
    const Element* grammar = nullptr;
    for (const auto& child : document.children)
        if (child->name == "grammar")
            grammar = child.get();
    return grammar;
}

// The root attribute wins, then the first rule with public scope, then the first rule with an id.
// The result is empty when there is none, and the named rule need not exist; XmlToJsgf checks that
// itself.
std::string RootName(const Element& grammar)
{
    const std::string* root = grammar.Attribute("root");
    std::string rootName = root ? RuleName(*root) : std::string();
    if (rootName.empty())
        for (const auto& child : grammar.children)
            if (child->name == "rule" && child->Attribute("id"))
            {
                const std::string* scope = child->Attribute("scope");
                if (scope && *scope == "public")
                    return RuleName(*child->Attribute("id"));
                if (rootName.empty())
                    rootName = RuleName(*child->Attribute("id"));
            }
    return rootName;
}

bool XmlToJsgf(const std::string& text, std::string* jsgf)
{
    Element document;
    if (!ParseXml(text, &document))
        return false;
    const Element* grammar = GrammarOf(document);
    if (!grammar)
        return false;
    std::string rootName = RootName(*grammar);
    std::string rules;
    bool hasRoot = false;
    for (const auto& child : grammar->children)
    {
        if (child->name != "rule")
            continue;
        const std::string* id = child->Attribute("id");
        // One rule without a usable id fails the whole grammar, as nothing could refer to it and
        // the JSGF would have no name for it.
        if (!id || RuleName(*id).empty())
            return false;
        std::string body;
        if (!Expansion(*child, &body))
            return false;
        std::string name = RuleName(*id);
        // Only the root is written as public, whatever scope the other rules have, so the JSGF has
        // a single entry point. If no rule bears the root's name, the conversion fails below.
        hasRoot |= name == rootName;
        rules += std::string(name == rootName ? "public " : "") + "<" + name + "> = " +
                 (body.empty() ? std::string("<NULL>") : body) + ";\n";
    }
    if (!hasRoot)
        return false;
    *jsgf = "#JSGF V1.0;\ngrammar file;\n" + rules;
    return true;
}

std::string Trim(const std::string& text)
{
    size_t from = 0, to = text.size();
    while (from < to && IsSpace(text[from]))
        ++from;
    while (to > from && IsSpace(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

// Finds a way through the grammar that says exactly the heard words and the
// tags met on it. Ways are tried depth first; a bound on the steps keeps a
// grammar of many open repeats from taking long over a long phrase.
class PhraseMatcher
{
public:
    using Next = std::function<bool(size_t)>;

    // Keeps a reference to the grammar, and the collected tags point into it, so the tree must
    // outlive both the matcher and the use of its tags.
    PhraseMatcher(const Element& grammar, std::vector<std::string> words) : m_Grammar(grammar), m_Words(std::move(words))
    {
    }

    // The matching methods share one scheme: at is the index of the next word to account for, and
    // next tries to match everything that follows this part. True therefore means the rest of the
    // phrase matched to its end, and false sends the caller on to its next choice.
    bool MatchRule(const std::string& name, size_t at, const Next& next, int depth)
    {
        // The depth grows only from rule to rule, and stops a rule that refers to itself before
        // taking a word. The step count is never reset, so once it passes the limit every pending
        // choice fails too and the search ends with no match.
        if (depth > kMaxDepth || ++m_Steps > kMaxSteps)
            return false;
        for (const auto& child : m_Grammar.children)
        {
            const std::string* id = child->name == "rule" ? child->Attribute("id") : nullptr;
            // The first rule of that name decides; a later one with the same name is not tried.
            if (id && RuleName(*id) == name)
                return Sequence(*child, 0, at, next, depth + 1);
        }
        return false;
    }

    // The trail of the way being tried, in spoken order. It is meaningful only after a match has
    // succeeded.
    std::vector<const std::string*> tags;

private:
    static constexpr long kMaxSteps = 200000;

    bool Sequence(const Element& parent, size_t index, size_t at, const Next& next, int depth)
    {
        if (++m_Steps > kMaxSteps)
            return false;
        if (index == parent.children.size())
            return next(at);
        // The lambda holds references to this call's parameters. That works because next is only
        // called while this call is still running; storing it for later would leave them dangling.
        return Piece(*parent.children[index], at, [&](size_t to) { return Sequence(parent, index + 1, to, next, depth); },
                     depth);
    }

    bool Piece(const Element& child, size_t at, const Next& next, int depth)
    {
        if (child.name.empty())
        {
            std::string said = Words(child.text);
            size_t to = at;
            for (size_t from = 0; from < said.size();)
            {
                size_t space = said.find(' ', from);
                if (space == std::string::npos)
                    space = said.size();
                // Compares whole words. Both sides come from Words, so case and punctuation have
                // no effect, and one text node may use up several heard words.
                if (to >= m_Words.size() || said.compare(from, space - from, m_Words[to]) != 0)
                    return false;
                ++to;
                from = space + 1;
            }
            return next(to);
        }
        if (child.name == "tag")
        {
            // The tag is recorded before the rest is tried, and taken off again if that fails, so
            // tags of abandoned ways do not remain. On success it is left in place on purpose.
            tags.push_back(child.children.empty() ? &child.text : &child.children.front()->text);
            if (next(at))
                return true;
            tags.pop_back();
            return false;
        }
        if (child.name == "token")
            return Sequence(child, 0, at, next, depth);
        if (child.name == "item")
            return Item(child, at, next, depth);
        if (child.name == "one-of")
        {
            // Choices are tried in document order, and the first that lets the rest of the phrase
            // match wins. Where two choices accept the same words, the earlier one supplies the
            // tags.
            for (const auto& item : child.children)
                if (item->name == "item" && Item(*item, at, next, depth))
                    return true;
            return false;
        }
        if (child.name == "ruleref")
        {
            // VOID blocks this way; other special values go on without using a word.
            if (const std::string* special = child.Attribute("special"))
                return *special != "VOID" && next(at);
            const std::string* uri = child.Attribute("uri");
            return uri && uri->size() > 1 && MatchRule(RuleName(uri->substr(1)), at, next, depth);
        }
        return next(at);
    }

    // Reads the repeat attribute as numbers: "2-4" gives low 2 and high 4, "1-" gives low 1 and
    // open, and no attribute means exactly once.
    bool Item(const Element& item, size_t at, const Next& next, int depth)
    {
        long low = 1, high = 1;
        bool open = false;
        if (const std::string* repeat = item.Attribute("repeat"))
        {
            char* end = nullptr;
            low = std::strtol(repeat->c_str(), &end, 10);
            high = low;
            if (*end == '-')
            {
                if (!end[1])
                    open = true;
                else
                    high = std::strtol(end + 1, nullptr, 10);
            }
        }
        return Repeat(item, low, high, open, 0, at, next, depth);
    }

    // Tries one more copy before it tries to stop, so the longest run is preferred. With "1-2" on
    // "very" and the words "very very good", two copies are taken and next starts at "good"; if
    // that fails, the search falls back to one copy.
    bool Repeat(const Element& item, long low, long high, bool open, long count, size_t at, const Next& next,
                int depth)
    {
        if (++m_Steps > kMaxSteps)
            return false;
        if (open || count < high)
        {
            // Once the least number is said, another copy must hear something.
            bool more = Sequence(item, 0, at, [&](size_t to) {
                // Without the test for progress, an open repeat around something that can match
                // silence would add empty copies without end.
                return (count < low || to > at) && Repeat(item, low, high, open, count + 1, to, next, depth);
            }, depth);
            if (more)
                return true;
        }
        return count >= low && next(at);
    }

    const Element& m_Grammar;
    std::vector<std::string> m_Words;
    long m_Steps = 0;
};

// The value of one tag assignment: a quoted text, a number or a bare word.
bool TagValue(const std::string& expression, std::string* value)
{
    std::string e = Trim(expression);
    if (e.size() >= 2 && (e[0] == '"' || e[0] == '\'') && e.back() == e[0])
    {
        *value = e.substr(1, e.size() - 2);
        // The opening quote must turn up again at the very end and not before, so "a" + "b" is
        // refused though it begins and ends with a quote. The value is already set at this point;
        // use it only when the result is true.
        return e.find(e[0], 1) == e.size() - 1;
    }
    if (e.empty())
        return false;
    for (char c : e)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '-'))
            return false;
    *value = e;
    return true;
}

// Statements "out.key = value;" of the tags in order; a later one for the same key replaces its value.
void TagMeanings(const std::vector<const std::string*>& tags, GrammarMeanings* meanings)
{
    for (const std::string* tag : tags)
    {
        size_t from = 0;
        while (from < tag->size())
        {
            size_t end = from;
            char quote = 0;
            // A semicolon inside quotes does not end the statement: out.a = "x; y"; out.b = 3
            // gives two statements. The last one needs no semicolon.
            while (end < tag->size() && (quote || (*tag)[end] != ';'))
            {
                char c = (*tag)[end];
                if (quote && c == quote)
                    quote = 0;
                else if (!quote && (c == '"' || c == '\''))
                    quote = c;
                ++end;
            }
            std::string statement = Trim(tag->substr(from, end - from));
            from = end + 1;
            size_t equals = statement.find('=');
            // Anything but an assignment to out is skipped without an error. After the prefix test
            // the equals sign can only be at index 4 or later, so the subtraction below cannot
            // wrap.
            if (statement.compare(0, 4, "out.") != 0 || equals == std::string::npos)
                continue;
            std::string key = Trim(statement.substr(4, equals - 4)), value;
            // A key of letters, digits and underscores is required, so nested keys such as "a.b"
            // are passed over, as are values that TagValue cannot read.
            if (key.empty() || RuleName(key) != key || !TagValue(statement.substr(equals + 1), &value))
                continue;
            bool found = false;
            for (auto& meaning : *meanings)
                if (meaning.first == key)
                {
                    meaning.second = {value};
                    found = true;
                }
            if (!found)
                meanings->push_back({key, {value}});
        }
    }
}

// The text without comments; false when a block comment or a quote does not end.
bool StripComments(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size();)
    {
        // Quoted text is copied whole, so slashes inside it do not start a comment.
        if (text[i] == '"')
        {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            out->append(text, i, end + 1 - i);
            i = end + 1;
        }
        else if (text.compare(i, 2, "//") == 0)
        {
            // The line break itself is kept, so that the words before and after the comment stay
            // apart.
            size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end;
        }
        else if (text.compare(i, 2, "/*") == 0)
        {
            size_t end = text.find("*/", i + 2);
            if (end == std::string::npos)
                return false;
            i = end + 2;
        }
        else
            *out += text[i++];
    }
    return true;
}

// Where a grammar's text begins: past a byte order mark and leading space.
size_t GrammarTextStart(const std::string& text)
{
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size() && IsSpace(text[start]))
        ++start;
    return start;
}

} // namespace

// JSGF is returned from its header on, otherwise unchanged; XML is converted; other text fails.
// The output is written only on success.
bool GrammarTextToJsgf(const std::string& text, std::string* jsgf)
{
    const size_t start = GrammarTextStart(text);
    if (text.compare(start, 5, "#JSGF") == 0)
    {
        std::string rules, root;
        // Run only as a check on the syntax: the rules and root it produces are dropped, and the
        // caller gets the text with its tags and comments.
        if (!PrefixJsgfRules(text.substr(start), "", &rules, &root))
            return false;
        *jsgf = text.substr(start);
        return true;
    }
    if (start < text.size() && text[start] == '<')
        return XmlToJsgf(text.substr(start), jsgf);
    return false;
}

// Rewrites JSGF rules so that they can stand beside those of other grammars. With prefix "p_",
// "public <go> = go <dir> {x};" becomes "<p_go> = go <p_dir>;" and the root is "p_go". Header,
// tags and the word public are dropped. On failure rules may hold the part done so far, and root
// is not set.
bool PrefixJsgfRules(const std::string& jsgf, const std::string& prefix, std::string* rules, std::string* root)
{
    std::string text;
    if (!StripComments(jsgf, &text))
        return false;
    std::string firstRule, firstPublic;
    rules->clear();
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = at;
        // A statement ends at a semicolon outside quotes and tags.
        while (end < text.size() && text[end] != ';')
        {
            if (text[end] == '"')
                end = text.find('"', end + 1);
            else if (text[end] == '{')
                end = text.find('}', end + 1);
            // Tests for an unclosed quote or tag before the increment, which would turn npos into
            // 0 and start the scan over.
            if (end == std::string::npos)
                return false;
            ++end;
        }
        std::string statement = Trim(text.substr(at, end - at));
        at = end + 1;
        // Skips the "#JSGF" header and the grammar's own name; neither defines a rule.
        if (statement.empty() || statement[0] == '#' || statement.compare(0, 8, "grammar ") == 0)
            continue;
        if (statement.compare(0, 7, "import ") == 0)
            return false;
        bool isPublic = statement.compare(0, 7, "public ") == 0;
        if (isPublic)
            statement = Trim(statement.substr(7));
        size_t equals = statement.find('=');
        if (statement.empty() || statement[0] != '<' || equals == std::string::npos)
            return false;
        std::string head = Trim(statement.substr(0, equals));
        if (head.size() < 3 || head.back() != '>')
            return false;
        std::string name = head.substr(1, head.size() - 2);
        if (RuleName(name) != name)
            return false;
        // The expansion with every reference renamed and the tags left out.
        std::string body = statement.substr(equals + 1), renamed;
        for (size_t i = 0; i < body.size();)
        {
            if (body[i] == '{')
            {
                size_t close = body.find('}', i);
                if (close == std::string::npos)
                    return false;
                i = close + 1;
            }
            else if (body[i] == '<')
            {
                size_t close = body.find('>', i);
                if (close == std::string::npos)
                    return false;
                std::string ref = body.substr(i + 1, close - i - 1);
                // Only simple rule names can take the prefix, so qualified ones such as
                // <other.rule> fail.
                if (RuleName(ref) != ref || ref.empty())
                    return false;
                // NULL and VOID are built into JSGF, and a prefix would turn them into references
                // to undefined rules.
                renamed += (ref == "NULL" || ref == "VOID") ? "<" + ref + ">" : "<" + prefix + ref + ">";
                i = close + 1;
            }
            else
                renamed += body[i++];
        }
        if (Trim(renamed).empty())
            return false;
        *rules += "<" + prefix + name + "> = " + Trim(renamed) + ";\n";
        // The root is the first public rule, or the first rule of all if none is public.
        if (firstRule.empty())
            firstRule = prefix + name;
        if (isPublic && firstPublic.empty())
            firstPublic = prefix + name;
    }
    if (firstRule.empty())
        return false;
    *root = firstPublic.empty() ? firstRule : firstPublic;
    return true;
}

// Works on XML grammars only; JSGF text returns false. The meanings are cleared first, so they are
// empty after a failure, but also after a match that met no readable tag.
bool MatchGrammarPhrase(const std::string& text, const std::string& words, GrammarMeanings* meanings)
{
    meanings->clear();
    const size_t start = GrammarTextStart(text);
    Element document;
    if (start >= text.size() || text[start] != '<' || !ParseXml(text.substr(start), &document))
        return false;
    const Element* grammar = GrammarOf(document);
    if (!grammar)
        return false;
    std::vector<std::string> heard;
    std::string said = Words(words);
    for (size_t from = 0; from < said.size();)
    {
        size_t space = said.find(' ', from);
        if (space == std::string::npos)
            space = said.size();
        heard.push_back(said.substr(from, space - from));
        from = space + 1;
    }
    // Read before the words are moved into the matcher, which leaves heard without a dependable
    // size.
    size_t count = heard.size();
    PhraseMatcher matcher(*grammar, std::move(heard));
    // The last continuation accepts only when every heard word is used, so a phrase that merely
    // begins like the grammar does not match.
    if (!matcher.MatchRule(RootName(*grammar), 0, [&](size_t at) { return at == count; }, 0))
        return false;
    TagMeanings(matcher.tags, meanings);
    return true;
}

namespace {

// Files a grammar may draw rules from, through one another, and how deep.
constexpr int kMaxReferenceDepth = 8;
constexpr size_t kMaxReferencedFiles = 32;

// Double quotes are escaped because Write puts attributes in them; an apostrophe can stay as it
// is. Decode reverses this when the text is parsed again.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// Writes the tree back as XML that ParseXml can read. Elements without children also get an end
// tag, and comments and declarations are gone, as the parser never stored them.
void Write(const Element& e, std::string* out)
{
    if (e.name.empty())
    {
        *out += Escape(e.text);
        return;
    }
    *out += "<" + e.name;
    for (const auto& a : e.attributes)
        *out += " " + a.first + "=\"" + Escape(a.second) + "\"";
    *out += ">";
    for (const auto& child : e.children)
        Write(*child, out);
    *out += "</" + e.name + ">";
}

// A name of a file beside the grammar or in a folder below it: no absolute
// path, no step up, nothing but plain path characters.
bool SafeGrammarFileName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.size() > 255)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == '/'))
            return false;
    // Going on while from equals the size makes a trailing slash count: "a/" ends in an empty step
    // and is refused, as is "a//b".
    for (size_t from = 0; from <= name.size();)
    {
        size_t slash = name.find('/', from);
        if (slash == std::string::npos)
            slash = name.size();
        std::string step = name.substr(from, slash - from);
        if (step.empty() || step == "." || step == "..")
            return false;
        from = slash + 1;
    }
    return true;
}

// Brings the rules of referenced files into one grammar. Take loads a file and calls Rewrite on
// its rules, and Rewrite calls Take for each file not yet known, so a chain of files is followed
// depth first.
struct Merger
{
    const GrammarFileReader& read;
    Element* grammar;
    struct File
    {
        std::string name, prefix, root;
    };
    // Files already taken or being taken, by their name relative to the main grammar. Each is read
    // once, and its index at entry gives the prefix: "f0_", "f1_" and so on.
    std::vector<File> files;

    // The prefix of a referenced file's rules, after taking them into the grammar.
    bool Take(const std::string& name, int depth, std::string* prefix, std::string* root)
    {
        std::string text;
        Element document;
        if (depth > kMaxReferenceDepth || files.size() >= kMaxReferencedFiles || !SafeGrammarFileName(name) ||
            !read(name, &text) || !ParseXml(text, &document))
            return false;
        Element* other = const_cast<Element*>(GrammarOf(document));
        if (!other)
            return false;
        *prefix = "f" + std::to_string(files.size()) + "_";
        *root = *prefix + RootName(*other);
        // The file must be listed before its rules are rewritten. If it refers back to itself,
        // directly or through another file, Rewrite then finds this entry and uses its prefix
        // instead of loading the file again.
        files.push_back({name, *prefix, *root});
        for (auto& child : other->children)
        {
            if (child->name != "rule")
                continue;
            for (auto& a : child->attributes)
                if (a.first == "id")
                    a.second = *prefix + RuleName(a.second);
            // The folder part keeps its slash: "sub/a.xml" gives "sub/", so "b.xml" named there
            // means "sub/b.xml". Without a slash, rfind gives npos, adding 1 wraps to 0, and the
            // folder is empty.
            if (!Rewrite(*child, *prefix, name.substr(0, name.rfind('/') + 1), depth))
                return false;
            // Moved out of the local document, which is destroyed on return. The root name was
            // worked out earlier, since this leaves null entries in the other grammar's children.
            grammar->children.push_back(std::move(child));
        }
        return true;
    }

    // Points every reference under the element at the merged rules.
    // Names of files are relative to the folder of the file that names them.
    bool Rewrite(Element& e, const std::string& prefix, const std::string& folder, int depth)
    {
        for (auto& child : e.children)
            if (!Rewrite(*child, prefix, folder, depth))
                return false;
        if (e.name != "ruleref")
            return true;
        for (auto& a : e.attributes)
        {
            if (a.first != "uri" || a.second.empty())
                continue;
            size_t hash = a.second.find('#');
            // A reference within the same file gets that file's prefix, matching the ids changed
            // in Take. For the main grammar the prefix is empty.
            if (hash == 0)
            {
                a.second = "#" + prefix + RuleName(a.second.substr(1));
                continue;
            }
            std::string name = folder + a.second.substr(0, hash), rule = hash == std::string::npos ? "" : a.second.substr(hash + 1);
            std::string filePrefix, root;
            bool known = false;
            for (const auto& f : files)
                if (f.name == name)
                {
                    filePrefix = f.prefix;
                    root = f.root;
                    known = true;
                }
            if (!known && !Take(name, depth + 1, &filePrefix, &root))
                return false;
            // With a fragment the named rule is meant, without one the file's root. For the first
            // file taken, "a.xml#my-rule" becomes "#f0_my_rule".
            a.second = "#" + (rule.empty() ? root : filePrefix + RuleName(rule));
        }
        return true;
    }
};

} // namespace

// Returns one XML grammar in which references to other files have become local ones. If any file
// cannot be read, parsed or taken within the limits, the whole merge fails and merged is left
// untouched.
bool ResolveGrammarReferences(const std::string& text, const GrammarFileReader& read, std::string* merged)
{
    const size_t start = GrammarTextStart(text);
    Element document;
    // Text that is not XML, or has no "uri" in it, is passed on as it is, without being parsed or
    // checked.
    if (start >= text.size() || text[start] != '<' || text.find("uri", start) == std::string::npos)
    {
        *merged = text;
        return true;
    }
    if (!ParseXml(text.substr(start), &document))
        return false;
    Element* grammar = const_cast<Element*>(GrammarOf(document));
    if (!grammar)
        return false;
    // Fixed before any rule is added. If this grammar names no root and has no public rule, a
    // public rule from another file would otherwise be chosen as the root.
    std::string root = RootName(*grammar);
    Merger merger{read, grammar, {}};
    // Take appends to these same children during the loop. The count limits the loop to the
    // grammar's own rules, as added ones are already rewritten, and indexing survives a
    // reallocation that would invalidate iterators.
    size_t own = grammar->children.size();
    for (size_t i = 0; i < own; ++i)
        if (grammar->children[i]->name == "rule" && !merger.Rewrite(*grammar->children[i], "", "", 0))
            return false;
    // Rules of this file keep their names; the root stays this file's.
    if (!grammar->Attribute("root"))
        grammar->attributes.emplace_back("root", root);
    merged->clear();
    Write(*grammar, merged);
    return true;
}
