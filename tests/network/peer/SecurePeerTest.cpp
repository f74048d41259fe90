#include "PeerTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(SecurePeer, KeyMismatchIsRefusedWithId21)
{
    TestKeys server, other;
    TestPeer secure, plain, client;
    ASSERT_TRUE(secure.peer.InitializeSecurity(server.publicKey, server.privateKey));
    ASSERT_TRUE(secure.peer.Startup(4, 1, 0));
    secure.peer.SetMaximumIncomingConnections(4);
    ASSERT_TRUE(plain.peer.Startup(4, 1, 0));
    plain.peer.SetMaximumIncomingConnections(4);

    // Another server's key, a plain client at a secure server, a secure client at a plain server.
    ASSERT_TRUE(client.peer.InitializeSecurity(other.publicKey, nullptr));
    ASSERT_TRUE(client.peer.Startup(2, 1, 0));
    ASSERT_TRUE(client.peer.Connect("127.0.0.1", secure.Port(), "", 0, 12, 100));
    ASSERT_TRUE(PumpUntil({&client, &secure}, [&] { return client.Count(kIdSecurityKeyMismatch) == 1; }));
    ASSERT_TRUE(client.peer.Connect("127.0.0.1", plain.Port(), "", 0, 12, 100));
    // Count adds up over the client's whole life, so the second refusal shows as 2. The same
    // client can try again because a mismatch ends the attempt and not the peer.
    ASSERT_TRUE(PumpUntil({&client, &plain}, [&] { return client.Count(kIdSecurityKeyMismatch) == 2; }));
    TestPeer unsecured;
    ASSERT_TRUE(unsecured.peer.Startup(1, 1, 0));
    ASSERT_TRUE(unsecured.peer.Connect("127.0.0.1", secure.Port(), "", 0, 12, 100));
    ASSERT_TRUE(PumpUntil({&unsecured, &secure}, [&] { return unsecured.Count(kIdSecurityKeyMismatch) == 1; }));
    EXPECT_EQ(secure.Count(kIdNewIncomingConnection), 0);

    // Changing security while active is refused with an error line.
    LogCapture log;
    EXPECT_FALSE(client.peer.InitializeSecurity(server.publicKey, nullptr));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
}

TEST(SecurePeer, SealedTrafficArrivesOnceAndReplaysAreDropped)
{
    TestKeys keys;
    TestPeer server, client;
    // Declared after the client and so destroyed before it. The client has to be shut down before
    // the scope ends, or it would still hold a pointer to a deleted socket.
    std::unique_ptr<RecordingSocket> recorder;
    client.peer.SetDatagramSocketWrapper(
        [](DatagramSocket* inner, void* user) -> DatagramSocket* {
            auto& slot = *static_cast<std::unique_ptr<RecordingSocket>*>(user);
            slot = std::make_unique<RecordingSocket>(inner);
            return slot.get();
        },
        &recorder);
    ASSERT_TRUE(server.peer.InitializeSecurity(keys.publicKey, keys.privateKey));
    ASSERT_TRUE(server.peer.Startup(1, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    server.peer.SetIncomingPassword("hunter2", 7);
    ASSERT_TRUE(client.peer.InitializeSecurity(keys.publicKey, nullptr));
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    // The lengths leave out the terminator: 5 for "wrong", 7 for "hunter2". The keys match here,
    // so the refusal is about the password alone.
    ASSERT_TRUE(client.peer.Connect("127.0.0.1", server.Port(), "wrong", 5, 12, 100));
    ASSERT_TRUE(PumpUntil({&client, &server}, [&] { return client.Count(kIdInvalidPassword) == 1; }));
    ASSERT_TRUE(ConnectPeers(client, server, "hunter2"));

    const uint8_t message[6] = {'q', 'u', 'i', 'e', 't', '!'};
    ASSERT_TRUE(client.peer.Send(message, 6, Priority::High, Reliability::ReliableOrdered, 0, server.Address(), false));
    const uint8_t big[3000] = {'b'};
    ASSERT_TRUE(client.peer.Send(big, sizeof big, Priority::High, Reliability::ReliableOrdered, 0, server.Address(), false));
    ASSERT_TRUE(PumpUntil({&client, &server}, [&] { return server.Count('q') == 1 && server.Count('b') == 1; }));
    // Both messages are reliable ordered on channel 0, so the big one comes after the short one
    // and is the last packet.
    EXPECT_EQ(server.packets.back().size(), sizeof big);

    const std::vector<std::vector<uint8_t>> sent = recorder->Sent();
    const std::string password = "hunter2";
    for (const auto& datagram : sent)
    {
        EXPECT_EQ(std::search(datagram.begin(), datagram.end(), password.begin(), password.end()), datagram.end())
            << "the password never travels in clear";
        EXPECT_EQ(std::search(datagram.begin(), datagram.end(), message, message + 6), datagram.end());
    }
    // Every sealed datagram again: nothing is delivered twice.
    const SystemAddress from = client.Address();
    const uint64_t malformed = server.peer.GetMalformedDatagramCount();
    // The size test guards the read of byte 2, by which sealed datagrams are picked out. A replay
    // is dropped without counting as malformed.
    for (const auto& datagram : sent)
        if (datagram.size() > 2 && datagram[2] == 6)
            server.peer.ProcessDatagramForTest(datagram.data(), uint32_t(datagram.size()), from);
    EXPECT_EQ(server.peer.GetMalformedDatagramCount(), malformed);
    // A damaged one is refused.
    std::vector<uint8_t> damaged;
    // The loop overwrites its result, so the last sealed datagram is the one damaged.
    for (const auto& datagram : sent)
        if (datagram.size() > 2 && datagram[2] == 6)
            damaged = datagram;
    ASSERT_FALSE(damaged.empty());
    damaged[3] ^= 0x40; // another counter: the tag no longer fits
    server.peer.ProcessDatagramForTest(damaged.data(), uint32_t(damaged.size()), from);
    EXPECT_EQ(server.peer.GetMalformedDatagramCount(), malformed + 1);
    // Leaves time for a wrongly accepted datagram to surface before the counts are read.
    SleepSeconds(0.05);
    server.Drain();
    EXPECT_EQ(server.Count('q'), 1);
    EXPECT_EQ(server.Count('b'), 1);
    EXPECT_TRUE(server.peer.IsConnected(from));
    client.peer.Shutdown(0); // before the recorder goes
}
