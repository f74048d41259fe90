#include "platform/windows/DialogPresenter.h"

#include "platform/windows/ProcessServices.h"
#include "platform/windows/TextConversion.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Writes what the dialog shows to standard error and presses OK.
class StandardErrorSurface : public DialogSurface
{
public:
    void SetItemText(int controlId, const uint16_t* text, size_t length) override
    {
        std::string utf8;
        const int needed = SystemWideToMultiByte(kCodePageUtf8, text, int(length), nullptr, 0);
        if (needed > 0)
        {
            utf8.resize(size_t(needed));
            SystemWideToMultiByte(kCodePageUtf8, text, int(length), utf8.data(), needed);
        }
        m_Texts[controlId] = utf8;
    }
    void SetItemIcon(int, int) override {}
    DialogRect GetRect() override { return {0, 0, 0, 0}; }
    DialogRect GetOwnerOrDesktopRect() override { return {0, 0, 0, 0}; }
    void MoveTo(int, int) override {}
    void End(int result) override
    {
        m_Result = result;
        m_Ended = true;
    }

    void Print() const
    {
        for (const auto& [id, text] : m_Texts)
        {
            if (!text.empty())
                std::fprintf(stderr, "%s\n", text.c_str());
        }
    }
    bool Ended() const { return m_Ended; }
    int Result() const { return m_Result; }

private:
    std::map<int, std::string> m_Texts;
    bool m_Ended = false;
    int m_Result = 0;
};

class StandardErrorPresenter : public DialogPresenter
{
public:
    int ShowMessageBox(const char* caption, const char* text, uint32_t) override
    {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        std::fflush(stderr);
        return kDialogResultOk;
    }
    int RunModalDialog(int, DialogProcedure procedure) override
    {
        StandardErrorSurface surface;
        procedure(surface, kDialogMessageInit, 0, 0);
        surface.Print();
        std::fflush(stderr);
        if (!surface.Ended())
            procedure(surface, kDialogMessageCommand, kDialogResultOk, 0);
        return surface.Ended() ? surface.Result() : kDialogResultOk;
    }
    void ShowPausePrompt(const char* caption, const char* text) override
    {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        std::fflush(stderr);
        // Only someone at a terminal can answer; a batch run goes on.
        if (IsStandardInputTerminal())
            WaitForInputLine();
    }
};

StandardErrorPresenter s_Default;
DialogPresenter* s_Presenter = nullptr;

} // namespace

void CenterDialogOnOwner(DialogSurface& dialog)
{
    const DialogRect own = dialog.GetRect();
    const DialogRect owner = dialog.GetOwnerOrDesktopRect();
    dialog.MoveTo(owner.left + (owner.width - own.width) / 2, owner.top + (owner.height - own.height) / 2);
}

void SetDialogPresenter(DialogPresenter* presenter)
{
    s_Presenter = presenter;
}

DialogPresenter& GetDialogPresenter()
{
    return s_Presenter ? *s_Presenter : s_Default;
}

DialogPresenter& GetStandardErrorDialogPresenter()
{
    return s_Default;
}
