#include "platform/network/ProxySource.h"

#include <cstdlib>

namespace
{

bool ReadEnvironmentProxyVariable(const char* name, String& value)
{
    const char* text = std::getenv(name);
    if (!text)
        return false;
    value.assign(text);
    return true;
}

bool NoSystemProxyList(String&)
{
    return false;
}

ProxySource s_ProxySource{&ReadEnvironmentProxyVariable, &NoSystemProxyList};

} // namespace

void SetProxySource(const ProxySource& source)
{
    s_ProxySource.readVariable = source.readVariable ? source.readVariable : &ReadEnvironmentProxyVariable;
    s_ProxySource.readSystemProxyList =
        source.readSystemProxyList ? source.readSystemProxyList : &NoSystemProxyList;
}

bool ReadProxyVariable(const char* name, String& value)
{
    return s_ProxySource.readVariable(name, value);
}

bool ReadSystemProxyList(String& list)
{
    return s_ProxySource.readSystemProxyList(list);
}
