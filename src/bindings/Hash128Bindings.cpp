/*
 * Converts between 128-bit hashes and script strings, and pairs both functions with their script
 * names in one table for registration.
 */
#include "bindings/Hash128Bindings.h"

void Hash128ParseText(ScriptObject* text, Hash128* out)
{
    // The local keeps the text alive while Parse reads it through the raw pointer.
    const String utf8 = ScriptStringArg(text).AsString();
    *out = Hash128::Parse(utf8.c_str(), utf8.size());
}

ScriptObject* Hash128ToScriptText(Hash128 hash)
{
    return ScriptStringResult(String(hash.ToText().c_str()));
}

namespace
{

// One list expands into both arrays below, so a name and its function share the same index.
#define HASH128_BINDINGS(X)                                                                                      \
    X("GannetCore.Hash128::Parse_ByRef", Hash128ParseText)                                                   \
    X("GannetCore.Hash128::Internal_Hash128ToString", Hash128ToScriptText)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kHash128Names[] = {HASH128_BINDINGS(BINDING_NAME) nullptr};
const void* const kHash128Functions[] = {HASH128_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kHash128Bindings = {kHash128Names, kHash128Functions};

void RegisterHash128Bindings()
{
    RegisterScriptBindingTable(kHash128Bindings);
}
