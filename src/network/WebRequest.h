#pragma once

#include "core/containers/RefCounted.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/sync/CriticalSection.h"
#include "math/Hash128.h"

#include <cstdint>
#include <map>

class SceneObject;

constexpr MemoryCategory kWebRequestCategory = MemoryCategory(54);
constexpr int kLineUnsupportedProgress = 304;
constexpr int kLineUnsupportedSecondaryProgress = 309;
constexpr int kLineUnsupportedResponse = 314;
constexpr int kLineUnsupportedResult = 319;

// What a finished transfer answered. A non-zero restart word after a failed transfer asks
// the owner to start it again.
struct WebResponse
{
    int32_t statusCode = 0;
    int32_t restart = 0;
};

using WebHeaderMap = std::map<String, String, std::less<String>,
                              StandardAllocator<std::pair<const String, String>, kWebRequestCategory>>;

// The base of every web request that scripts see: they poll it, wait for it, read its
// progress and error, and take its result.
class WebRequestOperation : public RefCounted
{
public:
    WebRequestOperation(int32_t mode, const Hash128& hash, uint32_t crc);
    ~WebRequestOperation() override;

    virtual bool IsDone() = 0;
    virtual bool IsSucceeded() { return false; }
    // Null when there is none.
    virtual const char* GetError();
    virtual const WebResponse* GetResponse();
    virtual float GetProgress();
    virtual float GetSecondaryProgress();
    virtual void WaitForCompletion() {}
    virtual void Abort() {}
    virtual bool CheckSucceeded() { return IsSucceeded(); }
    virtual SceneObject* GetResultObject();
    virtual void SetPriority(int32_t priority) { m_Priority = priority; }

    // Stores the text as the operation's error (an empty text clears it).
    void SetErrorText(const char* text);
    // A copy of the stored error, empty when there is none.
    String GetErrorText();
    int32_t GetPriority() const { return m_Priority; }
    const Hash128& GetHash() const { return m_Hash; }
    uint32_t GetCrc() const { return m_Crc; }
    int32_t GetMode() const { return m_Mode; }
    void SetUserWord(uintptr_t word) { m_Words[3] = word; }
    uintptr_t GetUserWord() const { return m_Words[3]; }
    // The last reference frees the request.
    static void ReleaseRequest(WebRequestOperation* request);

protected:
    uintptr_t m_Words[4] = {};
    String m_ErrorText;
    CriticalSection m_Lock;
    int32_t m_Mode = 0;
    Hash128 m_Hash{};
    uint32_t m_Crc = 0;
    int32_t m_Priority = 2;
    String m_SecondText;
    int32_t m_One = 1;
};

// Makes the request that transfers the URL; it starts at once. The caller sets its priority,
// polls it and releases it with ReleaseRequest.
using WebRequestFactory = WebRequestOperation* (*)(const char* url, const void* body, uint32_t bodySize,
                                                    const WebHeaderMap& headers, int32_t flag, const Hash128& hash,
                                                    uint32_t crc);
// Without a factory every request ends at once with an error: there is no network transport here.
WebRequestOperation* CreateWebRequest(const char* url, const void* body, uint32_t bodySize,
                                      const WebHeaderMap& headers, int32_t flag, const Hash128& hash, uint32_t crc);
void SetWebRequestFactory(WebRequestFactory factory);
