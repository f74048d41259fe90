#include "app/NativeStackTrace.h"

#include "platform/windows/CallStackReporter.h"

#include <mutex>
#include <new>

namespace {

constexpr int kNativeStackFrames = 64;

// Collects the frame lines only: set-up, module and error reports stay out of
// log messages.
class TextStackReporter : public CallStackReporter
{
public:
    void OnSymbolsInitialised(const char*, uint32_t, const char*) override {}
    void OnModuleLoaded(const char*, const char*, uint64_t, uint32_t, int, const char*, const char*,
                        uint64_t) override
    {
    }
    void OnError(const char*, int, uint64_t) override {}
    void Output(const char* text) override
    {
        if (m_Text)
            m_Text->append(text);
    }
    void SetText(String* text) { m_Text = text; }

private:
    String* m_Text = nullptr;
};

// One reporter serves every thread, so the modules are listed once; it lives
// to the very end of the process because log calls may come from any static
// destructor.
std::mutex s_ReporterLock;
alignas(TextStackReporter) unsigned char s_ReporterStorage[sizeof(TextStackReporter)];
TextStackReporter* s_Reporter = nullptr;

} // namespace

// Never inlined, so that its own frame is the one it skips.
__attribute__((noinline)) void CaptureNativeStackTrace(String& text, int framesToSkip)
{
    text.clear();
    std::lock_guard<std::mutex> lock(s_ReporterLock);
    if (!s_Reporter)
        s_Reporter = new (s_ReporterStorage) TextStackReporter();
    s_Reporter->SetText(&text);
    // This function's own frame is not part of the caller's stack.
    s_Reporter->ShowCallStack(kNativeStackFrames, framesToSkip + 1);
    s_Reporter->SetText(nullptr);
}
