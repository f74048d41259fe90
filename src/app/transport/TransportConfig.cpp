/*
 * Holds the settings a host is built from: connection profiles with their channel lists, and the
 * layout that assigns profiles to connection ids. Channels and sizes are set on a profile first;
 * the layout then stores its own copy and runs Prepare on it, which derives the checksum and the
 * longest timer. Later changes to the caller's profile do not reach that copy. Channel lists and
 * special profiles live in blocks from the counted allocator here.
 */
#include "app/transport/TransportConfig.h"

#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace transport_config_detail
{
// Relaxed order is enough, since the number guards no other data.
std::atomic<int64_t> g_LiveBlocks{0};

// The position in the table is the kind number that profiles store, so reordering the rows changes
// the meaning of existing channel lists.
const ChannelKindInfo kKindTable[kChannelKindCount] = {
    {0x00, MessageHeaderSize(0x00)}, // unreliable
    {0x04, MessageHeaderSize(0x04)}, // unreliable sequenced
    {0x08, MessageHeaderSize(0x08)}, // unreliable ordered
    {0x01, MessageHeaderSize(0x01)}, // reliable
    {0x09, MessageHeaderSize(0x09)}, // reliable ordered
    {0x05, MessageHeaderSize(0x05)}, // reliable sequenced
    {0x03, MessageHeaderSize(0x03)}, // reliable fragmented
    {0x11, MessageHeaderSize(0x11)}, // all-cost reliable
    {0x02, MessageHeaderSize(0x02)}, // unreliable fragmented
};

// Writes the highest byte first and moves out past the bytes: 0x05DC in 2 bytes becomes 05, DC.
void AppendBigEndian(uint8_t*& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        *out++ = uint8_t(value >> (8 * i));
}
} // namespace transport_config_detail

// Returns null on failure and counts only blocks really obtained, which matches TransportFree
// ignoring null.
void* TransportAllocate(uint32_t size)
{
    void* block =
        AllocateTaggedWithFlags(size, 16, kTransportCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
    if (block)
        transport_config_detail::g_LiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void TransportFree(void* block)
{
    if (!block)
        return;
    transport_config_detail::g_LiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    FreeTagged(block, kTransportCategory);
}

int64_t TransportLiveBlocks()
{
    return transport_config_detail::g_LiveBlocks.load(std::memory_order_relaxed);
}

const ChannelKindInfo& GetChannelKindInfo(uint8_t kind)
{
    if (kind >= kChannelKindCount)
    {
        char line[96];
        std::snprintf(line, sizeof(line),
                      "Transport: channel kind %u is not a known kind; it counts as kind 0", unsigned(kind));
        LogMessage(line, 0, __FILE__, __LINE__, 1);
        kind = 0;
    }
    return transport_config_detail::kKindTable[kind];
}

// The assignment reads this object's own m_Channels and m_ChannelCapacity, so both need valid
// initial values before it runs.
ConnectionProfile::ConnectionProfile(const ConnectionProfile& other)
{
    *this = other;
}

ConnectionProfile& ConnectionProfile::operator=(const ConnectionProfile& other)
{
    if (this == &other)
        return *this;
    // The memcpy below overwrites the list pointer too. Keeping the own block aside stops it from
    // leaking and stops two profiles from freeing the same list.
    uint8_t* channels = m_Channels;
    const uint16_t capacity = m_ChannelCapacity;
    // Every field but the channel list is plain data.
    std::memcpy(static_cast<void*>(this), &other, sizeof(ConnectionProfile));
    m_Channels = channels;
    m_ChannelCapacity = capacity;
    // A block that is large enough is reused: copying 3 channels into a capacity of 8 allocates
    // nothing.
    if (other.m_ChannelCount > m_ChannelCapacity)
    {
        TransportFree(m_Channels);
        m_Channels = static_cast<uint8_t*>(TransportAllocate(other.m_ChannelCount));
        m_ChannelCapacity = m_Channels ? other.m_ChannelCount : 0;
    }
    // When the allocation failed the copy ends up with no channels, while its other fields are
    // still taken over.
    m_ChannelCount = m_Channels ? other.m_ChannelCount : 0;
    if (m_ChannelCount)
        std::memcpy(m_Channels, other.m_Channels, m_ChannelCount);
    return *this;
}

ConnectionProfile::~ConnectionProfile()
{
    TransportFree(m_Channels);
}

// Returns the new channel's index. A full list or a failed allocation is logged and gives 0 with
// the list unchanged; the channel count tells this apart from the first channel's index.
uint8_t ConnectionProfile::AddChannel(uint8_t kind)
{
    if (m_ChannelCount >= kMaxChannelCount)
    {
        LogMessage("Transport: a connection profile holds at most 254 channels", 0, __FILE__, __LINE__, 1);
        return 0;
    }
    const ChannelKindInfo& info = GetChannelKindInfo(kind);
    // The lookup above has logged an unknown kind and returned row 0; the stored number must agree
    // with that row.
    if (kind >= kChannelKindCount)
        kind = 0;
    if (m_ChannelCount == m_ChannelCapacity)
    {
        // Grows 8, 16, 32 and so on; the old list is released only after the copy, so a failure
        // loses nothing.
        const uint16_t capacity = m_ChannelCapacity ? uint16_t(m_ChannelCapacity * 2) : 8;
        uint8_t* grown = static_cast<uint8_t*>(TransportAllocate(capacity));
        if (!grown)
        {
            LogMessage("Transport: no memory for a channel list", 0, __FILE__, __LINE__, 1);
            return 0;
        }
        if (m_ChannelCount)
            std::memcpy(grown, m_Channels, m_ChannelCount);
        TransportFree(m_Channels);
        m_Channels = grown;
        m_ChannelCapacity = capacity;
    }
    m_Channels[m_ChannelCount++] = kind;
    // One reliable channel is enough to set the acknowledgement mode for the whole profile; other
    // kinds leave it alone.
    if (info.flags & kChannelReliable)
        AckMode = WideAcks ? 2 : 1;
    return uint8_t(m_ChannelCount - 1);
}

uint8_t ConnectionProfile::GetChannel(uint32_t index) const
{
    if (index >= m_ChannelCount)
    {
        char line[128];
        std::snprintf(line, sizeof(line), "Transport: channel index %u is out of bounds (0 to %d)", index,
                      int(m_ChannelCount) - 1);
        LogMessage(line, 0, __FILE__, __LINE__, 1);
        return 0;
    }
    return m_Channels[index];
}

void ConnectionProfile::SetWideAcks(bool wide)
{
    WideAcks = wide ? 1 : 0;
    if (!wide)
        return;
    // Catches up reliable channels added before the switch. Those added later get mode 2 in
    // AddChannel, so either order of calls works.
    for (uint32_t i = 0; i < m_ChannelCount; ++i)
        if (transport_config_detail::kKindTable[m_Channels[i]].flags & kChannelReliable)
            AckMode = 2;
}

bool ConnectionProfile::SetMaxDatagramSize(uint32_t size)
{
    // The upper bound is what the 16-bit field can hold; a refused size leaves the old value in
    // place.
    if (size < kMinimumDatagramSize || size > 0xFFFF)
    {
        char line[128];
        std::snprintf(line, sizeof(line), "Transport: a datagram size of %u is outside 28 to 65535", size);
        LogMessage(line, 0, __FILE__, __LINE__, 1);
        return false;
    }
    MaxDatagramSize = uint16_t(size);
    return true;
}

void ConnectionProfile::Prepare()
{
    // Must come before LongestTimer, which includes the tick length.
    if (TickLength == 0)
    {
        LogMessage("Transport: a tick length of 0 is replaced by 10 ms", 0, __FILE__, __LINE__, 1);
        TickLength = 10;
    }
    Checksum = ProfileChecksum(*this);
    const uint32_t timers[8] = {ResendCeiling,       SilenceLimit,        HandshakeRetryDelay,
                                KeepAliveDelay,      QuickKeepAliveDelay, RelayJoinRetryDelay,
                                RelayKeepAliveDelay, UrgentResendDelay};
    uint32_t longest = 0;
    for (uint32_t value : timers)
        longest = value > longest ? value : longest;
    // With a tick of 10 and a longest delay of 2000 this is 2010. It is not updated when a timer
    // changes later, and neither is the checksum.
    LongestTimer = TickLength + longest;
}

// Covers the channel kinds in order, then the sizes, timers and acknowledgement settings.
// TickLength is left out, so profiles differing only in it get the same checksum.
uint32_t ProfileChecksum(const ConnectionProfile& profile)
{
    using transport_config_detail::AppendBigEndian;
    // Entry 1 of a built CRC table is not zero, so zero means the table still has to be filled.
    if (GetCrc32Table()[1] == 0)
        BuildCrc32Table();
    uint32_t crc = Crc32Complement(0);
    if (profile.GetChannelCount())
        crc = Crc32Update(crc, profile.GetChannels(), profile.GetChannelCount());
    // 39 bytes, filled exactly by the writes below; a field added there needs room here and
    // changes the resulting checksums.
    uint8_t fields[2 * 2 + 8 * 4 + 3];
    uint8_t* out = fields;
    AppendBigEndian(out, profile.MaxDatagramSize, 2);
    AppendBigEndian(out, profile.FragmentPayload, 2);
    const uint32_t timers[8] = {profile.ResendCeiling,       profile.SilenceLimit,
                                profile.HandshakeRetryDelay, profile.KeepAliveDelay,
                                profile.QuickKeepAliveDelay, profile.RelayJoinRetryDelay,
                                profile.RelayKeepAliveDelay, profile.UrgentResendDelay};
    for (uint32_t value : timers)
        AppendBigEndian(out, value, 4);
    *out++ = uint8_t(profile.AckMode);
    *out++ = profile.WideAcks;
    *out++ = profile.SecondFlag;
    crc = Crc32Update(crc, fields, size_t(out - fields));
    // The standard CRC, complemented once more.
    const uint32_t standard = Crc32Complement(crc);
    return ~standard;
}

HostLayout::HostLayout(const ConnectionProfile& profile, uint16_t general)
    : generalCount(general), factor(kHostLayoutFactor), defaultProfile(profile)
{
    defaultProfile.Prepare();
}

// The profiles were built with placement new in a raw block, so their destructors, which free the
// channel lists, have to be called by hand.
HostLayout::~HostLayout()
{
    for (uint32_t i = 0; i < m_SpecialCount; ++i)
        m_Specials[i].~ConnectionProfile();
    TransportFree(m_Specials);
}

// Returns the connection id that the profile now belongs to, starting at 1. Without memory it
// returns the unchanged count.
uint32_t HostLayout::AddSpecialProfile(const ConnectionProfile& profile)
{
    if (m_SpecialCount >= 65535)
        LogMessage("Transport: a host layout holds more than 65535 special profiles", 0, __FILE__, __LINE__,
                   1);
    if (m_SpecialCount == m_SpecialCapacity)
    {
        const uint32_t capacity = m_SpecialCapacity ? m_SpecialCapacity * 2 : 4;
        auto* grown = static_cast<ConnectionProfile*>(
            TransportAllocate(uint32_t(capacity * sizeof(ConnectionProfile))));
        if (!grown)
        {
            LogMessage("Transport: no memory for a special profile", 0, __FILE__, __LINE__, 1);
            return m_SpecialCount;
        }
        // Growing moves the profiles, so references from ProfileOfConnection to special profiles
        // are invalid afterwards; the fifth profile moves the first four.
        for (uint32_t i = 0; i < m_SpecialCount; ++i)
        {
            new (&grown[i]) ConnectionProfile(m_Specials[i]);
            m_Specials[i].~ConnectionProfile();
        }
        TransportFree(m_Specials);
        m_Specials = grown;
        m_SpecialCapacity = capacity;
    }
    ConnectionProfile* added = new (&m_Specials[m_SpecialCount]) ConnectionProfile(profile);
    added->Prepare();
    return ++m_SpecialCount;
}

// Ids count from 1. With two special profiles, id 2 gives m_Specials[1], while 0 and 3 give the
// default.
const ConnectionProfile& HostLayout::ProfileOfConnection(uint32_t id) const
{
    return (id >= 1 && id <= m_SpecialCount) ? m_Specials[id - 1] : defaultProfile;
}

uint32_t HostLayout::LargestDatagramSize() const
{
    uint32_t largest = defaultProfile.MaxDatagramSize;
    for (uint32_t i = 0; i < m_SpecialCount; ++i)
        largest = m_Specials[i].MaxDatagramSize > largest ? m_Specials[i].MaxDatagramSize : largest;
    return largest;
}

uint32_t HostLayout::TotalChannelStates() const
{
    // The extra one stands for id 0, which also has the default profile. With 10 general
    // connections, 4 default channels and special profiles of 2 and 3 channels, the total is 11 x
    // 4 + 5 = 49.
    uint32_t total = (uint32_t(generalCount) + 1) * defaultProfile.GetChannelCount();
    for (uint32_t i = 0; i < m_SpecialCount; ++i)
        total += m_Specials[i].GetChannelCount();
    return total;
}

uint32_t HostLayout::SmallestTickLength() const
{
    uint32_t smallest = defaultProfile.TickLength;
    for (uint32_t i = 0; i < m_SpecialCount; ++i)
        smallest = m_Specials[i].TickLength < smallest ? m_Specials[i].TickLength : smallest;
    return smallest;
}

// Compares sums already made per profile, not separate maxima: a tick of 10 with a delay of 2000
// and a tick of 20 with 1500 give 2010.
uint32_t HostLayout::LargestLongestTimer() const
{
    uint32_t largest = defaultProfile.LongestTimer;
    for (uint32_t i = 0; i < m_SpecialCount; ++i)
        largest = m_Specials[i].LongestTimer > largest ? m_Specials[i].LongestTimer : largest;
    return largest;
}
