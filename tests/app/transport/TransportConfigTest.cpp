/*
 * Checks the configuration values that transport hosts are built from: option and profile
 * defaults, channel kinds, the profile checksum and the totals of a host layout. Adding channels
 * and asking for wide acks sets a profile's AckMode; Prepare then corrects the tick, works out the
 * longest timer and stores the checksum. HostLayout combines a default profile with special ones
 * and sums or compares their values. Rejected input is recognised by return values together with
 * the number of captured log lines.
 */
#include "app/transport/TransportConfig.h"
#include "core/hash/Crc32.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TransportConfig, DefaultsOfOptionsAndProfile)
{
    TransportOptions options;
    EXPECT_EQ(options.firstValue, 10u);
    EXPECT_EQ(options.threadingMode, 0);
    EXPECT_EQ(options.receivePoolSize, 1024);
    EXPECT_EQ(options.sendPoolSize, 1024);
    EXPECT_EQ(options.packetBufferSize, 2000);
    // Threading mode 3 takes effect as 0, while 2 passes through unchanged.
    options.threadingMode = 3;
    EXPECT_EQ(options.EffectiveThreadingMode(), 0);
    options.threadingMode = 2;
    EXPECT_EQ(options.EffectiveThreadingMode(), 2);

    ConnectionProfile p;
    // Paired by position with the array below, and its size bounds the loop. A new field needs an
    // entry at the same index in both.
    const uint32_t expected[] = {1500, 500, 1200, 2000, 2000, 500, 100, 5000, 5000, 20,
                                 0,    5,   5,    10,   33,   10,  100, 10,   1024, 0};
    const uint32_t actual[] = {p.MaxDatagramSize,
                               p.FragmentPayload,
                               p.ResendCeiling,
                               p.SilenceLimit,
                               p.HandshakeRetryDelay,
                               p.KeepAliveDelay,
                               p.QuickKeepAliveDelay,
                               p.RelayJoinRetryDelay,
                               p.RelayKeepAliveDelay,
                               p.UrgentResendDelay,
                               p.AckMode,
                               p.PeerLossLimit,
                               p.PeerOverflowLimit,
                               p.HandshakeAttempts,
                               p.AckSpacing,
                               p.TickLength,
                               p.BundleSizeLimit,
                               p.BundleCountLimit,
                               p.SendQueueLimit,
                               p.WebSocketReceiveBuffer};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "field " << i;
    EXPECT_EQ(p.WideAcks, 0);
    EXPECT_EQ(p.SecondFlag, 0);
    EXPECT_EQ(p.GetChannelCount(), 0u);
}

TEST(TransportConfig, ChannelKindTableKeepsFragmentsApartFromOrder)
{
    for (uint8_t kind = 0; kind < kChannelKindCount; ++kind)
    {
        const ChannelKindInfo& info = GetChannelKindInfo(kind);
        // A kind may be fragmented, or it may be sequenced or ordered, but not both at once.
        EXPECT_FALSE((info.flags & kChannelFragmented) &&
                     (info.flags & (kChannelSequenced | kChannelOrdered)));
        // The stored header size has to agree with the one computed from the flags, so a change to
        // a kind's flags must also update its size.
        EXPECT_EQ(info.headerSize, MessageHeaderSize(info.flags));
    }
    EXPECT_EQ(GetChannelKindInfo(uint8_t(ChannelKind::AllCostReliable)).flags, 0x11);
    EXPECT_EQ(GetChannelKindInfo(uint8_t(ChannelKind::ReliableOrdered)).headerSize, 6);
    EXPECT_EQ(GetChannelKindInfo(uint8_t(ChannelKind::ReliableFragmented)).headerSize, 8);
}

TEST(TransportConfig, AckModeFollowsReliableChannelsAndWideAcks)
{
    // The steps run in the order of the flags: wideFirst, then the two channels, then wideAfter,
    // then clearAfter. AckMode comes out as 0 without a reliable channel, 1 with one, and 2 with
    // one plus wide acks, whichever of the two was set first.
    struct Case
    {
        const char* name;
        bool wideFirst;
        uint8_t kind;
        bool wideAfter;
        bool clearAfter;
        uint32_t ackMode;
    };
    const Case cases[] = {
        {"unreliable only", false, uint8_t(ChannelKind::UnreliableSequenced), true, false, 0},
        {"reliable", false, uint8_t(ChannelKind::Reliable), false, false, 1},
        {"wide before adding", true, uint8_t(ChannelKind::ReliableOrdered), false, false, 2},
        {"wide after adding", false, uint8_t(ChannelKind::ReliableFragmented), true, false, 2},
        {"cleared keeps the mode", false, uint8_t(ChannelKind::AllCostReliable), true, true, 2},
    };
    for (const Case& c : cases)
    {
        ConnectionProfile profile;
        if (c.wideFirst)
            profile.SetWideAcks(true);
        profile.AddChannel(uint8_t(ChannelKind::Unreliable));
        // Id 1, because the unreliable channel above took id 0.
        EXPECT_EQ(profile.AddChannel(c.kind), 1) << c.name;
        if (c.wideAfter)
            profile.SetWideAcks(true);
        if (c.clearAfter)
            profile.SetWideAcks(false);
        EXPECT_EQ(profile.AckMode, c.ackMode) << c.name;
    }
}

TEST(TransportConfig, ChannelBoundsAndUnknownKinds)
{
    LogCapture log;
    ConnectionProfile profile;
    // Ids 0 to 253 are handed out without a log line, which fills the profile.
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(profile.AddChannel(uint8_t(ChannelKind::Unreliable)), i);
    EXPECT_TRUE(LogCapture::Records().empty());
    // The refused channel returns 0, which is also a valid id, so the count and the log line are
    // what show the failure. AckMode stays 0 because the reliable channel was not added.
    EXPECT_EQ(profile.AddChannel(uint8_t(ChannelKind::Reliable)), 0);
    EXPECT_EQ(profile.GetChannelCount(), 254u);
    EXPECT_EQ(profile.AckMode, 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);

    ConnectionProfile small;
    small.AddChannel(uint8_t(ChannelKind::Reliable));
    EXPECT_EQ(small.GetChannel(0), 3);
    // One channel exists, so index 1 is out of range: the result is 0 and the log line names the
    // index.
    EXPECT_EQ(small.GetChannel(1), 0);
    EXPECT_NE(LogCapture::Records().back().message.find("1"), std::string::npos);
    const size_t before = LogCapture::Records().size();
    // The unknown kind 9 still gets id 1 and reads back as 0; the two calls leave one line between
    // them.
    EXPECT_EQ(small.AddChannel(9), 1);
    EXPECT_EQ(small.GetChannel(1), 0);
    EXPECT_EQ(LogCapture::Records().size(), before + 1);
    EXPECT_EQ(GetChannelKindInfo(200).flags, 0);
}

TEST(TransportConfig, DatagramSizeAndPreparedProfile)
{
    LogCapture log;
    ConnectionProfile profile;
    // 28 is the smallest size accepted. A refused size leaves the old value of 1500 in place and
    // logs one line.
    EXPECT_FALSE(profile.SetMaxDatagramSize(27));
    EXPECT_EQ(profile.MaxDatagramSize, 1500);
    EXPECT_TRUE(profile.SetMaxDatagramSize(28));
    EXPECT_EQ(profile.MaxDatagramSize, 28);
    EXPECT_EQ(LogCapture::Records().size(), 1u);

    // Prepare replaces a zero tick with 10 and logs it, the second line of this test. The longest
    // timer is the largest delay plus one tick: 7000 + 10 = 7010.
    profile.TickLength = 0;
    profile.UrgentResendDelay = 7000;
    profile.Prepare();
    EXPECT_EQ(profile.TickLength, 10u);
    EXPECT_EQ(profile.LongestTimer, 7010u);
    EXPECT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(profile.Checksum, ProfileChecksum(profile));

    ConnectionProfile defaults;
    // With the defaults the largest delay is 5000, again plus the tick of 10.
    defaults.Prepare();
    EXPECT_EQ(defaults.LongestTimer, 10u + 5000u);
}

TEST(TransportConfig, ChecksumCoversOnlyTheFieldsPeersShare)
{
    ConnectionProfile base;
    base.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    const uint32_t reference = ProfileChecksum(base);
    EXPECT_EQ(ProfileChecksum(ConnectionProfile(base)), reference);

    // The flag tells whether the edit must alter the checksum. Fields marked false may differ
    // between two peers whose checksums still match.
    struct Change
    {
        const char* name;
        void (*apply)(ConnectionProfile&);
        bool changes;
    };
    const Change changes[] = {
        {"HandshakeAttempts", [](ConnectionProfile& p) { p.HandshakeAttempts = 3; }, false},
        {"AckSpacing", [](ConnectionProfile& p) { p.AckSpacing = 50; }, false},
        {"TickLength", [](ConnectionProfile& p) { p.TickLength = 20; }, false},
        {"combining limits", [](ConnectionProfile& p) { p.BundleSizeLimit = 300, p.BundleCountLimit = 4; },
         false},
        {"rate limits", [](ConnectionProfile& p) { p.PeerLossLimit = 9, p.PeerOverflowLimit = 9; }, false},
        {"KeepAliveDelay", [](ConnectionProfile& p) { p.KeepAliveDelay = 501; }, true},
        {"channel kind", [](ConnectionProfile& p) { p.AddChannel(uint8_t(ChannelKind::Unreliable)); }, true},
        {"WideAcks", [](ConnectionProfile& p) { p.SetWideAcks(true); }, true},
        {"second flag", [](ConnectionProfile& p) { p.SecondFlag = 1; }, true},
        {"FragmentPayload", [](ConnectionProfile& p) { p.FragmentPayload = 400; }, true},
    };
    for (const Change& change : changes)
    {
        // A fresh copy for each edit, so that an earlier one cannot hide or cause a difference.
        ConnectionProfile other(base);
        change.apply(other);
        EXPECT_EQ(ProfileChecksum(other) != reference, change.changes) << change.name;
    }
}

TEST(TransportConfig, ChecksumFeedsTheCrcInItsByteOrder)
{
    ConnectionProfile profile;
    profile.AddChannel(uint8_t(ChannelKind::Reliable));
    profile.AddChannel(uint8_t(ChannelKind::UnreliableSequenced));
    profile.SetWideAcks(true);
    profile.SecondFlag = 1;
    profile.MaxDatagramSize = 0x1234;
    profile.ResendCeiling = 0x01020304;
    // The two channel kinds come first, in the order they were added. Wider fields follow with the
    // high byte first: 0x1234 is 12 34, the payload of 500 is 01 F4, and the urgent delay of 20 is
    // 00 00 00 14. Changing the order or width of a field changes the checksum peers compare.
    const std::vector<uint8_t> input = {3,    1,    0x12, 0x34, 0x01, 0xF4, 0x01, 0x02, 0x03, 0x04, 0,
                                        0,    0x07, 0xD0, 0,    0,    0x07, 0xD0, 0,    0,    0x01, 0xF4,
                                        0,    0,    0,    0x64, 0,    0,    0x13, 0x88, 0,    0,    0x13,
                                        0x88, 0,    0,    0,    0x14, 2,    1,    1};
    // The table has to be filled before Crc32Update looks anything up in it.
    BuildCrc32Table();
    const uint32_t crc = Crc32Complement(Crc32Update(Crc32Complement(0), input.data(), input.size()));
    // The profile's checksum is the bitwise complement of the finished CRC.
    EXPECT_EQ(ProfileChecksum(profile), ~crc);
}

TEST(TransportConfig, HostLayoutTotalsAndTearDown)
{
    LogCapture log;
    // Read outside the inner scope on both sides, so the second reading comes after the layout and
    // the profiles are destroyed.
    const int64_t before = TransportLiveBlocks();
    {
        ConnectionProfile general;
        general.AddChannel(uint8_t(ChannelKind::Reliable));
        general.AddChannel(uint8_t(ChannelKind::Unreliable));
        HostLayout layout(general, 5);
        EXPECT_EQ(layout.factor, kHostLayoutFactor);
        EXPECT_EQ(layout.poolSizeA, 1024);
        EXPECT_EQ(layout.poolSizeB, 1024);

        ConnectionProfile special;
        // Each value is the extreme one among the three profiles: the smallest tick, the largest
        // datagram, and a delay giving 9000 + 4 = 9004 for the longest timer.
        special.TickLength = 4;
        special.MaxDatagramSize = 1800;
        special.HandshakeRetryDelay = 9000;
        for (int i = 0; i < 3; ++i)
            special.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
        EXPECT_EQ(layout.AddSpecialProfile(special), 1u);
        ConnectionProfile plain;
        EXPECT_EQ(layout.AddSpecialProfile(plain), 2u);

        // Five default connections, two special ones and one extra record make 8.
        EXPECT_EQ(layout.TotalConnectionRecords(), 5u + 2u + 1u);
        // The extra record counts with the default profile's two channels: 6 * 2, plus 3 for the
        // first special profile and 0 for the second, is 15.
        EXPECT_EQ(layout.TotalChannelStates(), (5u + 1u) * 2u + 3u + 0u);
        EXPECT_EQ(layout.SmallestTickLength(), 4u);
        EXPECT_EQ(layout.LargestLongestTimer(), 9004u);
        EXPECT_EQ(layout.LargestDatagramSize(), 1800u);
        // Connection numbers start at 1, and the special profiles take the first ones. Connection
        // 1 therefore uses GetSpecial(0), and 3 is the first on the default profile.
        EXPECT_EQ(layout.ProfileOfConnection(1).GetChannelCount(), 3u);
        EXPECT_EQ(&layout.ProfileOfConnection(3), &layout.defaultProfile);
        // The test did not prepare this profile, so the layout must have filled in the checksum.
        EXPECT_NE(layout.GetSpecial(0).Checksum, 0u);
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    EXPECT_EQ(TransportLiveBlocks(), before);
}

TEST(TransportConfig, MoreThan65535SpecialProfilesLogAndStillAppend)
{
    LogCapture log;
    const int64_t before = TransportLiveBlocks();
    {
        ConnectionProfile profile;
        profile.AddChannel(uint8_t(ChannelKind::Unreliable));
        HostLayout layout(profile, 1);
        // The first 65535 numbers are given out silently. The next profile logs one line, yet is
        // appended and numbered 65536.
        for (uint32_t i = 1; i <= 65535; ++i)
            ASSERT_EQ(layout.AddSpecialProfile(profile), i);
        EXPECT_TRUE(LogCapture::Records().empty());
        EXPECT_EQ(layout.AddSpecialProfile(profile), 65536u);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    EXPECT_EQ(TransportLiveBlocks(), before);
}
