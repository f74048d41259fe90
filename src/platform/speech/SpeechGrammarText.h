#pragma once

#include <string>

// Grammar files as the decoder takes them (JSGF). A JSGF file passes as it
// is; an XML grammar file is translated: its rules, one-of lists, items with
// their repeats (0-1, n, n-m, n-), rule references within the file and the
// special NULL and VOID rules. Tags, GARBAGE references and outside rule
// files are left out. False when the text is neither or is malformed.
bool GrammarTextToJsgf(const std::string& text, std::string* jsgf);

// The rules of a JSGF text, every rule name prefixed and none of them public,
// and the name (prefixed) of its root: the first public rule, else the first.
// False when the text has no rule or is malformed.
bool PrefixJsgfRules(const std::string& jsgf, const std::string& prefix, std::string* rules, std::string* root);
