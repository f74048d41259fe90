#pragma once

#include "core/containers/String.h"
#include "object/Asset.h"
#include "object/serialize/ValueTransfers.h"

constexpr int32_t kDualTextAssetClassId = 49;
// The text's meta flags in the stored form.
constexpr uint32_t kPlainTextMetaFlags = 0x4000001;

// An asset carrying a text and the path it came from, the base of the
// text-holding assets that scripts read (script assets among them).
class DualTextAsset : public Asset
{
    GANNET_CLASS(DualTextAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;

    // The text (stored first) and the path text (stored second).
    String& GetFirstText() { return m_Text; }
    String& GetSecondText() { return m_PathText; }
    const String& GetText() const { return m_Text; }
    const String& GetPathText() const { return m_PathText; }

    // SetText with the flag false.
    virtual bool AssignText(const String& text);
    // Stores the text. Unless trusted, a text the script runtime cannot read
    // as UTF-8 is kept without its bytes of 127 and above, so that scripts
    // never meet it broken. True.
    virtual bool SetText(const String& text, bool trusted);

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferString(pass, m_Text, "m_Script", kPlainTextMetaFlags);
        TransferString(pass, m_PathText, "m_PathName");
    }

private:
    String m_PathText;
    String m_Text;
};

// The name the script bridge gives the class.
using PlainTextAsset = DualTextAsset;
constexpr int32_t kPlainTextAssetClassId = kDualTextAssetClassId;
SceneObject* CreatePlainTextAsset(MemoryCategory category, int32_t creationMode);
