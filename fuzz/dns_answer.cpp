// DNS replies of any bytes: the first answer is an address that reads back as
// dotted text, a canonical name, or unreadable; nothing is read outside the reply.
#include "FuzzSupport.h"

#include "platform/network/HostNameResolver.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    // A block of its own, so that a read past the reply is seen.
    std::vector<uint8_t> reply(data, data + size);
    String result("kept");
    switch (ReadFirstDnsAnswer(reply.data(), int32_t(reply.size()), result))
    {
    case DnsAnswerKind::Address:
    {
        NetAddress address;
        FUZZ_CHECK(AddressFromText(result.c_str(), address));
        break;
    }
    case DnsAnswerKind::CanonicalName:
        FUZZ_CHECK(result.size() < 1025);
        break;
    case DnsAnswerKind::Unreadable:
        FUZZ_CHECK(result == "kept");
        break;
    }
    return 0;
}
