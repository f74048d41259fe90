/*
 * Finds file-local helpers of equal name that would meet in one unity batch, by a light reading of
 * C++ rather than a full parse. CheckUnityBatches walks the build tree for batch files,
 * ReadUnityBatchSources takes the source paths out of each, and FindFileLocalFunctions cuts a
 * source into tokens and follows its braces to pick out function definitions. What a source
 * defines is cached for the length of one check, then compared within each batch by namespace and
 * name. Source paths are handed to the reader just as the batch writes them.
 */
#include "tools/layering/UnityBatches.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

// One piece of source text and its line. text holds at least one character, which is why name[0]
// can be read later without a test.
struct UnityToken
{
    std::string text;
    int line = 0;
};

// The cast is needed because std::isalpha is undefined for negative values, and a plain char can
// be negative for bytes above 127.
bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Identifiers, numbers and punctuation; comments and preprocessor lines are
// dropped, and every string or character literal becomes one "\"" token, so
// that nothing inside one counts as a brace.
std::vector<UnityToken> TokeniseForUnityCheck(const std::string& text)
{
    // Every branch of the loop moves i forward, and the order of the tests decides the reading:
    // raw strings come before identifiers, since their R would otherwise be taken for a name.
    std::vector<UnityToken> tokens;
    const size_t size = text.size();
    size_t i = 0;
    int line = 1;
    // Stays true across blanks, so an indented directive is still recognised, while a # behind
    // other text is plain punctuation.
    bool lineStart = true;
    while (i < size)
    {
        const char c = text[i];
        if (c == '\n')
        {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
        {
            ++i;
            continue;
        }
        if (c == '#' && lineStart)
        {
            // A directive, with its continuation lines.
            while (i < size && text[i] != '\n')
            {
                // A backslash before the newline joins the next line to the directive. i moves
                // onto the newline here and past it below, so the loop test never sees it and the
                // braces of a long macro stay out of the tokens.
                if (text[i] == '\\' && i + 1 < size && text[i + 1] == '\n')
                {
                    ++line;
                    ++i;
                }
                else if (text[i] == '/' && i + 1 < size && text[i + 1] == '*')
                {
                    // A block comment opened on a directive line may run over several lines, so it
                    // is left to the main loop, which counts its newlines.
                    break;
                }
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < size && text[i + 1] == '/')
        {
            while (i < size && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < size && text[i + 1] == '*')
        {
            i += 2;
            while (i < size && !(text[i] == '*' && i + 1 < size && text[i + 1] == '/'))
            {
                if (text[i] == '\n')
                    ++line;
                ++i;
            }
            // Steps over the closing mark; the cap keeps i at size when the comment never closes.
            i = std::min(size, i + 2);
            continue;
        }
        if (c == 'R' && i + 1 < size && text[i + 1] == '"')
        {
            // A raw string: R"delimiter( ... )delimiter"
            const size_t open = text.find('(', i + 2);
            if (open != std::string::npos)
            {
                // The end is searched for with the literal's own delimiter: in R"x(a)b)x" the mark
                // is )x", so the first closing parenthesis is passed over. Without a match the
                // literal runs to the end of the text.
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const size_t end = text.find(close, open + 1);
                const size_t stop = end == std::string::npos ? size : end + close.size();
                line += static_cast<int>(std::count(text.begin() + static_cast<long>(i),
                                                    text.begin() + static_cast<long>(stop), '\n'));
                tokens.push_back({"\"", line});
                i = stop;
                continue;
            }
        }
        if (IsIdentifierStart(c))
        {
            const size_t start = i;
            while (i < size && IsIdentifierChar(text[i]))
                ++i;
            // A prefixed literal (u8"...", L'x') is a literal, not a name.
            if (i < size && (text[i] == '"' || text[i] == '\''))
            {
                const std::string prefix = text.substr(start, i - start);
                // i already stands on the quote, so going round the loop drops the prefix and
                // leaves the literal to the branch below.
                if (prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L")
                    continue;
            }
            tokens.push_back({text.substr(start, i - start), line});
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)))
        {
            // Digit separators (1'000) belong to the number.
            const size_t start = i;
            // A sign is taken only behind an exponent letter: 1e-5 is one token, 1-5 is three.
            // text[i - 1] stays in range because the first character is a digit, which the first
            // test accepts. An apostrophe left out here would open a character literal.
            while (i < size && (IsIdentifierChar(text[i]) || text[i] == '.' || text[i] == '\'' ||
                                ((text[i] == '+' || text[i] == '-') &&
                                 (text[i - 1] == 'e' || text[i - 1] == 'E' || text[i - 1] == 'p' || text[i - 1] == 'P'))))
                ++i;
            tokens.push_back({text.substr(start, i - start), line});
            continue;
        }
        if (c == '"' || c == '\'')
        {
            const int startLine = line;
            ++i;
            while (i < size && text[i] != c && text[i] != '\n')
            {
                if (text[i] == '\\' && i + 1 < size)
                    ++i;
                ++i;
            }
            ++i;
            tokens.push_back({"\"", startLine});
            continue;
        }
        if (c == ':' && i + 1 < size && text[i + 1] == ':')
        {
            // Kept as one token so that a qualified name shows in the single token before it.
            tokens.push_back({"::", line});
            i += 2;
            continue;
        }
        tokens.push_back({std::string(1, c), line});
        ++i;
    }
    return tokens;
}

// Digits and underscores do not count against a name, so TEST_F gives true; a name without
// letters, such as _1, gives false.
bool IsAllCapitals(const std::string& name)
{
    bool letter = false;
    for (const char c : name)
    {
        if (std::islower(static_cast<unsigned char>(c)))
            return false;
        letter |= std::isupper(static_cast<unsigned char>(c)) != 0;
    }
    return letter;
}

bool IsClassKey(const std::string& token)
{
    return token == "class" || token == "struct" || token == "union" || token == "enum";
}

// A namespace or extern "C" block the reading is inside.
struct UnityScopeEntry
{
    // The named namespace; "" for an unnamed one, which joins its enclosing
    // namespace for look-up, and for an extern "C" block.
    std::string name;
    // Stored apart from name because an extern "C" block has an empty name too, yet gives its
    // contents no internal linkage.
    bool anonymous = false;
};

} // namespace

// Goes over the tokens once. Namespaces and linkage blocks go onto scopes; any other opening brace
// raises otherDepth, and until that is back at zero only braces are looked at, so lambdas and
// local classes inside a body are not taken for definitions.
std::vector<FileLocalFunction> FindFileLocalFunctions(const std::string& text)
{
    const std::vector<UnityToken> tokens = TokeniseForUnityCheck(text);
    std::vector<FileLocalFunction> found;
    std::vector<UnityScopeEntry> scopes;
    // Where the current declaration at this scope began.
    size_t headStart = 0;
    // Open braces that have no entry in scopes. When this is zero, a closing brace belongs to the
    // last entry of scopes.
    int otherDepth = 0;

    auto atNamespaceScope = [&] { return otherDepth == 0; };
    auto path = [&] {
        std::string result;
        for (const UnityScopeEntry& scope : scopes)
        {
            if (scope.name.empty())
                continue;
            if (!result.empty())
                result += "::";
            result += scope.name;
        }
        return result;
    };
    // Any level counts, not just the innermost: a named namespace inside an unnamed one has
    // internal linkage as well.
    auto inUnnamedNamespace = [&] {
        return std::any_of(scopes.begin(), scopes.end(), [](const UnityScopeEntry& scope) { return scope.anonymous; });
    };

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const std::string& token = tokens[i].text;
        if (!atNamespaceScope())
        {
            if (token == "{")
            {
                ++otherDepth;
            }
            else if (token == "}")
            {
                --otherDepth;
                // The next declaration starts behind the body's outermost brace; the semicolon
                // after a class then moves the start once more.
                if (otherDepth == 0)
                    headStart = i + 1;
            }
            continue;
        }
        if (token == ";")
        {
            headStart = i + 1;
            continue;
        }
        if (token == "}")
        {
            // Directives are dropped, so both branches of an #if are read and the braces may not
            // balance; scopes can already be empty here.
            if (!scopes.empty())
                scopes.pop_back();
            headStart = i + 1;
            continue;
        }
        if (token != "{")
            continue;

        // What opens here: a namespace, a linkage block, or something whose
        // body the check skips (a class, a function, an initialiser).
        const size_t begin = headStart;
        size_t namespaceAt = tokens.size();
        for (size_t k = begin; k < i; ++k)
        {
            if (tokens[k].text == "namespace")
            {
                namespaceAt = k;
                break;
            }
        }
        if (namespaceAt < i)
        {
            std::string name;
            // Joins all tokens behind the keyword: namespace a::b { makes one entry named a::b,
            // closed by one brace, and a bare namespace { makes an empty name, which marks it as
            // unnamed.
            for (size_t k = namespaceAt + 1; k < i; ++k)
                name += tokens[k].text;
            scopes.push_back({name, name.empty()});
            headStart = i + 1;
            continue;
        }
        // Only the block form has its brace right behind the literal; extern "C" void f() { has
        // tokens between and goes on to the function test.
        if (i >= begin + 2 && tokens[begin].text == "extern" && tokens[begin + 1].text == "\"" && i == begin + 2)
        {
            // extern "C" { ... }: its contents stand at the enclosing scope.
            scopes.push_back({std::string(), false});
            headStart = i + 1;
            continue;
        }

        // A function definition: a name, its parameter list, then the body
        // (after qualifiers such as const, noexcept or a trailing return).
        size_t firstParen = tokens.size();
        size_t classKeyAt = tokens.size();
        bool hasAssign = false;
        bool isStatic = false;
        bool isOperator = false;
        int angle = 0;
        for (size_t k = begin; k < i; ++k)
        {
            const std::string& t = tokens[k].text;
            if (t == "(" && firstParen == tokens.size())
                firstParen = k;
            // Tokens from the first parenthesis on belong to parameters and qualifiers and say
            // nothing about the kind of declaration. An = before it means an initialiser, as in
            // static auto f = [](int v) {, unless it is a template default: in template <int N =
            // 3> static int f() { angle is 1 at the =, so the function is kept.
            if (firstParen == tokens.size())
            {
                if (IsClassKey(t) && classKeyAt == tokens.size())
                    classKeyAt = k;
                if (t == "<")
                    ++angle;
                else if (t == ">")
                    --angle;
                else if (t == "=" && angle <= 0)
                    hasAssign = true;
                else if (t == "static")
                    isStatic = true;
                else if (t == "operator")
                    isOperator = true;
            }
        }
        // Raised before the tests, since each continue below still leaves a body to be skipped up
        // to its closing brace.
        ++otherDepth;
        // No parenthesis means a class, an enum or a braced value. The last test covers a head
        // that starts with one, and keeps firstParen - 1 from pointing before the head.
        if (firstParen >= i || classKeyAt < firstParen || hasAssign || isOperator || firstParen == begin)
            continue;
        // Attributes before the name ([[nodiscard]], __attribute__((...)))
        // put their own parenthesis first; look past them.
        size_t nameAt = firstParen - 1;
        if (tokens[nameAt].text == "__attribute__" || tokens[nameAt].text == "alignas" ||
            tokens[nameAt].text == "decltype" || tokens[nameAt].text == "noexcept")
            continue;
        const std::string& name = tokens[nameAt].text;
        // For a lambda the token before the parenthesis is a bracket, not a name.
        if (!IsIdentifierStart(name[0]) || IsAllCapitals(name))
            continue;
        // A qualified name such as Foo::Bar defines something declared elsewhere, usually a
        // member.
        if (nameAt > begin && tokens[nameAt - 1].text == "::")
            continue;
        // A constructor-style variable ("Foo bar(1);") ends with ';', never
        // here; "Foo bar{...}" has no parenthesis before its brace. What is
        // left is a function body.
        if (!(isStatic || inUnnamedNamespace()))
            continue;
        // path() leaves unnamed namespaces out, so a static function in namespace a and one in an
        // unnamed namespace inside a both carry "a" and can be found to clash.
        found.push_back({path(), name, tokens[nameAt].line});
    }
    return found;
}

// Matches the directive by its exact text, with one blank before the quote, and goes on behind the
// closing quote. An opening quote without a partner ends the search.
std::vector<std::string> ReadUnityBatchSources(const std::string& batchText)
{
    std::vector<std::string> sources;
    size_t at = 0;
    const std::string directive = "#include \"";
    while ((at = batchText.find(directive, at)) != std::string::npos)
    {
        const size_t start = at + directive.size();
        const size_t end = batchText.find('"', start);
        if (end == std::string::npos)
            break;
        sources.push_back(batchText.substr(start, end - start));
        at = end + 1;
    }
    return sources;
}

// A buildRoot that cannot be opened sets error at once, so the walk does not start and no problem
// is returned.
std::vector<LayeringProblem> CheckUnityBatches(const std::filesystem::path& buildRoot)
{
    std::vector<LayeringProblem> problems;
    std::vector<fs::path> batches;
    std::error_code error;
    for (fs::recursive_directory_iterator it(buildRoot, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
    {
        const fs::path& entry = it->path();
        if (it->is_directory(error))
        {
            // Only the targets' own folders hold batches; the rest of the
            // tree (test data, installed files) is not walked.
            const std::string name = entry.filename().string();
            // A target's folder lies directly in a CMakeFiles folder and has a name such as
            // core.dir. The length test also keeps name.size() - 4 from wrapping round.
            if (it.depth() > 0 && entry.parent_path().filename() == "CMakeFiles" &&
                name.size() > 4 && name.compare(name.size() - 4, 4, ".dir") == 0)
            {
                const fs::path unity = entry / "Unity";
                for (fs::directory_iterator batch(unity, error), last; !error && batch != last; batch.increment(error))
                {
                    const std::string file = batch->path().filename().string();
                    // Object files can lie beside the batches under the same prefix:
                    // unity_0_cxx.cxx.o has the extension .o and is passed over.
                    if (file.rfind("unity_", 0) == 0 && batch->path().extension() != ".o")
                        batches.push_back(batch->path());
                }
                // A target without a Unity folder sets error, which is an ordinary case; it is
                // cleared because the outer walk tests the same variable.
                error.clear();
                it.disable_recursion_pending();
            }
            continue;
        }
    }
    // The order of directory entries is unspecified, so sorting keeps the report the same from run
    // to run.
    std::sort(batches.begin(), batches.end());

    // Keyed by the path as the batch writes it, so a source named again is not read twice. One
    // that cannot be read gets no entry, and every batch that names it reports it.
    std::map<std::string, std::vector<FileLocalFunction>> cache;
    for (const fs::path& batch : batches)
    {
        std::string batchText;
        if (!ReadLayeringText(batch, batchText))
            continue;
        // (namespace, name) -> first source that defines it
        std::map<std::pair<std::string, std::string>, std::pair<std::string, int>> first;
        for (const std::string& source : ReadUnityBatchSources(batchText))
        {
            auto cached = cache.find(source);
            if (cached == cache.end())
            {
                std::string text;
                if (!ReadLayeringText(source, text))
                {
                    problems.push_back({batch.string(), 0, "cannot read '" + source + "'"});
                    continue;
                }
                cached = cache.emplace(source, FindFileLocalFunctions(text)).first;
            }
            // Overloads within one source share a key; only the first is compared, so two sources
            // are reported once per name.
            std::map<std::pair<std::string, std::string>, bool> ownNames;
            for (const FileLocalFunction& function : cached->second)
            {
                const auto key = std::make_pair(function.namespacePath, function.name);
                if (ownNames.count(key))
                    continue;
                ownNames[key] = true;
                auto [it, added] = first.emplace(key, std::make_pair(source, function.line));
                // emplace leaves an existing entry alone, so later sources are compared with the
                // first one: if A, B and C all define Trim, the problems are A with B and A with
                // C. A source listed twice does not clash with itself.
                if (added || it->second.first == source)
                    continue;
                const std::string qualified =
                    function.namespacePath.empty() ? function.name : function.namespacePath + "::" + function.name;
                problems.push_back({batch.string(), 0,
                                    "'" + qualified + "' is a file-local function of both " + it->second.first + ":" +
                                        std::to_string(it->second.second) + " and " + source + ":" +
                                        std::to_string(function.line) +
                                        ", which share this batch: rename one, or mark a source with gannet_unity_skip"});
            }
        }
    }
    return problems;
}
