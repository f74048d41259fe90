#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Hash128.h"

// 128-bit hashes to scripts: parsed from and printed as hexadecimal text.
// Neither raises; a null text parses as the zero hash.
extern const ScriptBindingTable kHash128Bindings;
void RegisterHash128Bindings();

void Hash128ParseText(ScriptObject* text, Hash128* out);
ScriptObject* Hash128ToScriptText(Hash128 hash);
