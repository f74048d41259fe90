#include "network/WebRequest.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"

#include <atomic>

namespace {

std::atomic<WebRequestFactory> g_Factory{nullptr};

// What a request gives when no transport is installed.
class UnavailableWebRequest final : public WebRequestOperation
{
public:
    UnavailableWebRequest(const Hash128& hash, uint32_t crc) : WebRequestOperation(0, hash, crc)
    {
        SetErrorText("No network transport is available");
    }
    bool IsDone() override { return true; }
};

} // namespace

WebRequestOperation::WebRequestOperation(int32_t mode, const Hash128& hash, uint32_t crc)
    : m_Mode(mode), m_Hash(hash), m_Crc(crc)
{
}

WebRequestOperation::~WebRequestOperation() = default;

const char* WebRequestOperation::GetError()
{
    return nullptr;
}

const WebResponse* WebRequestOperation::GetResponse()
{
    LogMessage("This web request has no response record", 0, "", kLineUnsupportedResponse, 1);
    return nullptr;
}

float WebRequestOperation::GetProgress()
{
    LogMessage("This web request reports no progress", 0, "", kLineUnsupportedProgress, 1);
    return 0.0f;
}

float WebRequestOperation::GetSecondaryProgress()
{
    LogMessage("This web request reports no secondary progress", 0, "", kLineUnsupportedSecondaryProgress, 1);
    return 0.0f;
}

SceneObject* WebRequestOperation::GetResultObject()
{
    LogMessage("This web request has no result object", 0, "", kLineUnsupportedResult, 1);
    return nullptr;
}

void WebRequestOperation::SetErrorText(const char* text)
{
    ScopedLock lock(m_Lock);
    m_ErrorText = text ? text : "";
}

String WebRequestOperation::GetErrorText()
{
    ScopedLock lock(m_Lock);
    return m_ErrorText;
}

void WebRequestOperation::ReleaseRequest(WebRequestOperation* request)
{
    if (request)
        static_cast<RefCounted*>(request)->Release(kWebRequestCategory);
}

WebRequestOperation* CreateWebRequest(const char* url, const void* body, uint32_t bodySize,
                                      const WebHeaderMap& headers, int32_t flag, const Hash128& hash, uint32_t crc)
{
    if (WebRequestFactory factory = g_Factory.load(std::memory_order_acquire))
        return factory(url, body, bodySize, headers, flag, hash, crc);
    return NewTagged<UnavailableWebRequest>(kWebRequestCategory, hash, crc);
}

void SetWebRequestFactory(WebRequestFactory factory)
{
    g_Factory.store(factory, std::memory_order_release);
}
