#include "platform/network/HostNameResolver.h"

#include "core/log/LogMessage.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cstdio>
#include <cstring>

namespace
{

NetAddress g_TestDnsServer;

void ResolverErrorLine(const char* name, int status)
{
    char line[512];
    std::snprintf(line, sizeof line, "The host name %s could not be resolved (status %d)", name, status);
    LogMessage(line, 0, __FILE__, __LINE__, 1);
}

} // namespace

void SetDnsServerForTesting(const NetAddress& server)
{
    g_TestDnsServer = server;
}

DnsAnswerKind ReadFirstDnsAnswer(const uint8_t* reply, int32_t length, String& result)
{
    ns_msg message;
    if (!reply || length <= 0 || ns_initparse(reply, length, &message) != 0 || ns_msg_count(message, ns_s_an) == 0)
        return DnsAnswerKind::Unreadable;
    ns_rr record;
    if (ns_parserr(&message, ns_s_an, 0, &record) != 0)
        return DnsAnswerKind::Unreadable;
    if (ns_rr_type(record) == ns_t_cname)
    {
        char target[NS_MAXDNAME];
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record), target, sizeof target) < 0)
            return DnsAnswerKind::Unreadable;
        result = String(target);
        return DnsAnswerKind::CanonicalName;
    }
    if (ns_rr_type(record) != ns_t_a || ns_rr_rdlen(record) != 4)
        return DnsAnswerKind::Unreadable;
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, ns_rr_rdata(record), text, sizeof text))
        return DnsAnswerKind::Unreadable;
    result = String(text);
    return DnsAnswerKind::Address;
}

bool ResolveHostName(const char* name, String& dotted)
{
    if (!name || !*name)
        return false;
    struct __res_state state;
    std::memset(&state, 0, sizeof state);
    if (res_ninit(&state) != 0)
    {
        ResolverErrorLine(name, -1);
        return false;
    }
    if (g_TestDnsServer.address != 0)
    {
        state.nscount = 1;
        state.nsaddr_list[0].sin_family = AF_INET;
        state.nsaddr_list[0].sin_addr.s_addr = g_TestDnsServer.address;
        state.nsaddr_list[0].sin_port = htons(g_TestDnsServer.port);
        state.retry = 1;
        state.retrans = 1;
    }
    String current(name);
    bool resolved = false;
    // A CNAME loop would ask forever: a bounded number of steps.
    for (int32_t step = 0; step <= kMostCanonicalNameSteps; ++step)
    {
        uint8_t answer[NS_PACKETSZ * 4];
        const int length = res_nquery(&state, current.c_str(), ns_c_in, ns_t_a, answer, sizeof answer);
        if (length < 0)
        {
            ResolverErrorLine(current.c_str(), state.res_h_errno);
            break;
        }
        String next;
        const DnsAnswerKind kind = ReadFirstDnsAnswer(answer, length, next);
        if (kind == DnsAnswerKind::Address)
        {
            dotted = next;
            resolved = true;
            break;
        }
        if (kind == DnsAnswerKind::Unreadable)
        {
            ResolverErrorLine(current.c_str(), -2);
            break;
        }
        if (step == kMostCanonicalNameSteps)
            ResolverErrorLine(name, -3);
        current = next;
    }
    res_nclose(&state);
    return resolved;
}
