#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Grammar files as the decoder takes them (JSGF). A JSGF file passes as it
// is; an XML grammar file is translated: its rules, one-of lists, items with
// their repeats (0-1, n, n-m, n-), rule references within the file and the
// special NULL and VOID rules. Tags are left out of the translation (see
// MatchGrammarPhrase), and GARBAGE says nothing; rules of other files must
// first be taken in (ResolveGrammarReferences). False when the text is neither or is malformed.
bool GrammarTextToJsgf(const std::string& text, std::string* jsgf);

// The rules of a JSGF text, every rule name prefixed and none of them public,
// and the name (prefixed) of its root: the first public rule, else the first.
// False when the text has no rule or is malformed.
bool PrefixJsgfRules(const std::string& jsgf, const std::string& prefix, std::string* rules, std::string* root);

// Semantic meanings: keys with their values, in the order the keys were first given.
using GrammarMeanings = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Whether the words (as the decoder spells them, one space apart) are a
// phrase of an XML grammar file's text, and the meanings its tags give on the
// way through it that says them: every statement "out.key = value" of a tag
// met on that way, in order, a later one replacing the key's value; a value is
// a quoted text, a number or a bare word, and other statements are passed
// over. Tags of referenced rules count as the referring rule's own. False for
// a JSGF text, a malformed one, or words the grammar does not say.
bool MatchGrammarPhrase(const std::string& text, const std::string& words, GrammarMeanings* meanings);

// Reads a grammar file named relative to the referring grammar's folder.
using GrammarFileReader = std::function<bool(const std::string& name, std::string* text)>;

// An XML grammar text with the rules of the files its references name
// ("other.grxml#rule", or "other.grxml" for that file's root) taken in under
// names of their own and the references pointed at them, so that the text
// stands alone. Only names of files in the grammar's folder or below it are
// read: an absolute path, a step up ("..") or an odd character refuses the
// grammar, as do more than 8 files deep or 32 files in all. A text without
// outside references (JSGF too) stays as it is. False when a file is refused,
// unreadable or malformed.
bool ResolveGrammarReferences(const std::string& text, const GrammarFileReader& read, std::string* merged);
