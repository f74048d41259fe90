// A configuration document as the service sends it, read by the service
// configuration through the configuration listeners, and the same text read
// as the dispatcher's persisted state. Whatever the text, the retry intervals
// stay a list of one to twenty non-zero values and the configuration address,
// which no document sets, keeps its built-in value.
#include "FuzzSupport.h"

#include "web/analytics/RemoteConfig.h"
#include "web/analytics/ServiceConfiguration.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::string text(reinterpret_cast<const char*>(data), size);

    RemoteConfigListeners* listeners = RemoteConfigListeners::Create();
    ServiceConfigurationHolder holder;
    ServiceConfiguration::Attach(&holder, listeners);
    listeners->Dispatch(text.c_str());
    ServiceConfiguration::Detach(&holder, listeners);
    listeners->Release();
    const DispatchSettings& dispatch = holder.configuration.dispatch;
    if (dispatch.intervals.empty() || dispatch.intervals.size() > kMaxAnalyticsIntervals)
        std::abort();
    for (uint32_t interval : dispatch.intervals)
        if (interval == 0)
            std::abort();
    if (std::strcmp(holder.configuration.defaultConfigUrl.c_str(), kDefaultAnalyticsConfigUrl) != 0)
        std::abort();

    PersistedAnalyticsState state;
    state.lastVersionText = "kept";
    if (state.FromText(String(text.c_str())) == text.empty())
        std::abort();
    String written;
    state.ToText(written);
    PersistedAnalyticsState again;
    if (!again.FromText(written) || again.appInfoHash != state.appInfoHash || again.extraValue64 != state.extraValue64)
        std::abort();
    return 0;
}
