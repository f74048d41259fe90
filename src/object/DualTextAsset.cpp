/*
 * Stores a text and, when a script runtime is present, tests it by making a script string from it,
 * falling back to a filtered copy.
 */
#include "object/DualTextAsset.h"

#include "object/managed/ClassOrderTable.h"
#include "core/script/ScriptRuntimeApi.h"

GANNET_DEFINE_TRANSFER_ENTRIES(DualTextAsset)

bool DualTextAsset::AssignText(const String& text)
{
    return SetText(text, false);
}

bool DualTextAsset::SetText(const String& text, bool trusted)
{
    m_Text = text;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    if (trusted || !GetScriptManager() || !api.NewStringFromUtf8)
        return true;
    if (api.NewStringFromUtf8(m_Text.c_str()))
        return true;
    String kept;
    for (char c : text)
    {
        // The cast matters where char is signed: bytes from 128 up would be negative and pass.
        if (static_cast<unsigned char>(c) < 127)
            kept.push_back(c);
    }
    m_Text = kept;
    return true;
}

SceneObject* CreatePlainTextAsset(MemoryCategory category, int32_t creationMode)
{
    return ProduceObject<DualTextAsset>(category, creationMode);
}
