#include "vr/host/HostFrameExchange.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/SharedOperations.h"
#include "core/containers/CallbackList.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/DisplayManager.h"
#include "images/Image.h"
#include "input/InputManager.h"
#include "input/KeyNames.h"
#include "input/MouseEventSynthesis.h"
#include "object/types/TypeRegistry.h"
#include "platform/common/CommandLine.h"
#include "vr/host/SharedFrameBuffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

GANNET_DEFINE_TRANSFER_ENTRIES(HostFrameExchange)

namespace
{

// The quitting event list of the shell.
constexpr int kQuittingList = 26;

HostFrameExchange* s_Exchange = nullptr;

// The host writes the block from its own process: each field is read once and
// written once, so a host that ignores the lock cannot change a value between
// its check and its use.
int32_t Load(const int32_t& field)
{
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

void Store(int32_t& field, int32_t value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

int32_t ParseExchangeNumber(const String& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return int32_t(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

void SetKey(InputManager* input, int64_t keyCode, bool down)
{
    if (input && keyCode >= 0 && keyCode < kKeyCodeCount)
        input->SetKeyState(int32_t(keyCode), down);
}

void RunExchangeFrame()
{
    if (s_Exchange)
        s_Exchange->ExchangeFrame();
}

void CloseOnQuit()
{
    if (s_Exchange)
        s_Exchange->Close();
}

// The module lets go of its object: the hook and the quitting callback go too.
void Detach()
{
    if (GetFrameHook(kHostExchangeFrameHook) == &RunExchangeFrame)
        SetFrameHook(kHostExchangeFrameHook, nullptr);
    GetEventCallbackLists().lists[kQuittingList].Unregister(&CloseOnQuit);
    s_Exchange = nullptr;
}

// The shell's shutdown destroys every object before the module's destroy
// callback runs: the module must not keep a pointer to an object gone.
void ForgetDestroyedExchange(void*, SceneObject* object, int32_t eventCode)
{
    if (eventCode == kObjectDestroyedEvent && object == s_Exchange)
        Detach();
}

} // namespace

HostFrameExchange::HostFrameExchange(MemoryCategory category, int32_t creationMode)
    : SceneObject(category, creationMode), m_ExchangeNumber(-1), m_Buffer(nullptr), m_Reserved{0, 0}
{
}

HostFrameExchange::~HostFrameExchange()
{
    Close();
}

bool HostFrameExchange::Open(int32_t number)
{
    Close();
    m_ExchangeNumber = number;
    m_Step = HostFrameStepState();
    const String name = String(kHostFrameBaseName) + IntToString(number);
    m_Buffer = NewTagged<SharedFrameBuffer>(kSharedFrameBufferCategory, name.c_str(), kHostFramePixelCapacity, false);
    return m_Buffer && m_Buffer->Open();
}

void HostFrameExchange::Close()
{
    m_ExchangeNumber = -1;
    if (m_Buffer)
    {
        m_Buffer->Close();
        DeleteTagged(m_Buffer, kSharedFrameBufferCategory);
        m_Buffer = nullptr;
    }
}

void HostFrameExchange::ExchangeFrame()
{
    if (m_ExchangeNumber < 0 || !m_Buffer || !m_Buffer->IsOpen())
        return;
    DisplayManager* display = GetDisplayManager();
    const int32_t screenWidth = display ? display->GetWidth() : 0;
    const int32_t screenHeight = display ? display->GetHeight() : 0;
    if (!m_Buffer->Lock())
        return;
    HostFrameHeader& header = *m_Buffer->GetHeader();
    CopyFrameIntoBlock(header, m_Buffer->GetPixels(), m_Buffer->GetPixelCapacity(), screenWidth, screenHeight,
                       GetGraphicsDeviceOrMain(), display, m_Step);
    ApplyHostInput(header, GetInputManager(), m_Step);
    QueueMouseEventsFromKeys(0);
    m_Buffer->Unlock();
}

void ForceOpaqueAlpha(uint8_t* pixels, size_t byteCount)
{
    // Little-endian RGBA words: the alpha byte of each is its top byte, so
    // sixteen bytes at a time take an OR with 0xFF000000 in every lane.
    const size_t words = byteCount / 4;
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    size_t i = 0;
    for (; i + 4 <= words; i += 4)
    {
        auto* at = reinterpret_cast<__m128i*>(pixels + 4 * i);
        _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), alpha));
    }
    for (; i < words; ++i)
        pixels[4 * i + 3] = 255;
}

HostFrameCopy CopyFrameIntoBlock(HostFrameHeader& header, uint8_t* pixels, uint32_t capacity, int32_t screenWidth,
                                 int32_t screenHeight, GraphicsDevice* device, DisplayManager* display,
                                 HostFrameStepState& state)
{
    const int32_t width = Load(header.width);
    const int32_t height = Load(header.height);
    const bool positive = width > 0 && height > 0;
    // Counted in pixels: the byte count of two large sizes would not fit 64 bits.
    const int64_t pixelCount = positive ? int64_t(width) * int64_t(height) : 0;
    if (!positive || pixelCount > int64_t(capacity / 4))
    {
        if (!state.refusedLogged || state.refusedWidth != width || state.refusedHeight != height)
        {
            LogFormat("Host frame exchange: the host asks for a %d x %d frame, which the %u-byte pixel area "
                      "cannot hold; no frame is copied",
                      width, height, capacity);
            state.refusedLogged = true;
            state.refusedWidth = width;
            state.refusedHeight = height;
        }
        // A size the screen can take is still asked for; nothing is copied.
        if (positive && (width != screenWidth || height != screenHeight) && display)
            display->RequestResolution(width, height, false, 0);
        return HostFrameCopy::kSizeRefused;
    }
    state.refusedLogged = false;
    if (width != screenWidth || height != screenHeight)
    {
        if (display)
            display->RequestResolution(width, height, false, 0);
        return HostFrameCopy::kResizeRequested;
    }
    if (!device || !device->IsReadyToRender())
        return HostFrameCopy::kNotCopied;
    ImageRef target(width, height, width * 4, kTexFormatR8G8B8A8, pixels);
    if (!device->ReadPixels(reinterpret_cast<intptr_t>(&target), 0, 0, width, height))
        return HostFrameCopy::kNotCopied;
    ForceOpaqueAlpha(pixels, size_t(pixelCount) * 4);
    return HostFrameCopy::kCopied;
}

void ApplyHostInput(HostFrameHeader& header, InputManager* input, HostFrameStepState& state)
{
    // The action stays in the block: it is applied again every frame until
    // the host changes it.
    const int32_t action = Load(header.mouseButtonAction);
    if (action == kHostMousePressed || action == kHostMouseReleased)
        SetKey(input, int64_t(kFirstMouseButtonKeyCode) + Load(header.mouseButton), action == kHostMousePressed);

    int32_t count = Load(header.keyEventCount);
    if (count > kHostFrameMaxKeyEvents)
        count = kHostFrameMaxKeyEvents;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t kind = Load(header.eventKinds[i]);
        if (kind == kHostKeyPressedKind || kind == kHostKeyReleasedKind)
            SetKey(input, Load(header.keyCodes[i]), kind == kHostKeyPressedKind);
    }
    Store(header.keyEventCount, 0);

    const int32_t x = Load(header.mouseX);
    const int32_t y = Load(header.mouseY);
    if (input)
    {
        input->SetMousePosition(float(x), float(y));
        input->SetMouseDelta(float(int64_t(x) - state.previousMouseX), float(int64_t(y) - state.previousMouseY));
        input->SetScrollDelta(0.0f, 0.0f);
    }
    state.previousMouseX = x;
    state.previousMouseY = y;

    if (Load(header.resetInputRequest) != 0)
    {
        if (input)
        {
            input->ClearInputState();
            input->Reset();
        }
        Store(header.mouseButtonAction, kHostMouseAfterReset);
        Store(header.keyEventCount, 0);
        Store(header.resetInputRequest, 0);
    }
}

// ---- the module ----

void RegisterHostFrameExchangeClass()
{
    RegisterClass<HostFrameExchange>({kHostFrameExchangeClassId, kHostFrameExchangeTypeName});
}

void RegisterModule_HostExchange()
{
    RegisterHostFrameExchangeClass();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&DoNothing, nullptr);
    callbacks->createInterfaces.Register(&CreateHostExchangeModule, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyHostExchangeModule, nullptr);
}

void CreateHostExchangeModule()
{
    if (s_Exchange || !HasCommandLineOption(kHostExchangeOption))
        return;
    const int32_t number = ParseExchangeNumber(GetCommandLineOptionValue(kHostExchangeOption));
    const TypeInfo* type = HostFrameExchange::GetClassTypeInfo();
    if (!type->factory)
        return;
    auto* exchange = static_cast<HostFrameExchange*>(type->factory(kHostExchangeObjectCategory, 0));
    if (!exchange)
        return;
    RegisterNewObject(exchange);
    exchange->Reset();
    exchange->WakeAfterLoad(kHostExchangeWakeMode);
    exchange->SetVisibilityFlags(kHostExchangeVisibilityFlags);
    s_Exchange = exchange;
    exchange->AddEventCallback(&ForgetDestroyedExchange, nullptr);
    exchange->Open(number);
    SetFrameHook(kHostExchangeFrameHook, &RunExchangeFrame);
    GetEventCallbackLists().lists[kQuittingList].Register(&CloseOnQuit, nullptr);
}

void DestroyHostExchangeModule()
{
    if (!s_Exchange)
        return;
    HostFrameExchange* exchange = s_Exchange;
    Detach();
    exchange->Close();
    DestroySceneObject(exchange);
}

HostFrameExchange* GetHostFrameExchange()
{
    return s_Exchange;
}
