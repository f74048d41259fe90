#pragma once

#include "core/containers/String.h"

// Where web requests learn their proxy: two environment variables (the
// exception list and the proxy) and the user's system proxy list. Linux keeps
// no per-user proxy configuration, so the system list is "none" in the
// player; libcurl's own reading of the environment then applies. Tests fill
// the source.
struct ProxySource
{
    // True with the value when the variable is set.
    bool (*readVariable)(const char* name, String& value) = nullptr;
    // True with the list ("http=host:port;https=..." or "host:port;...")
    // when the system names one.
    bool (*readSystemProxyList)(String& list) = nullptr;
};

// Null members put the player's own back.
void SetProxySource(const ProxySource& source);
bool ReadProxyVariable(const char* name, String& value);
bool ReadSystemProxyList(String& list);
