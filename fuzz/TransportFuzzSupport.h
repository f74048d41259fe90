#pragma once

// Shared by the transport's two readers of outside datagrams and their seeds:
// a pair of hosts connected over recording sockets, the profile of each ack
// mode, and the layout of an input (a mode or flag byte, then datagrams, each
// one length byte and its bytes).

#include "../tests/app/transport/TransportTestSupport.h"

#include <string>
#include <vector>

// Mode 0: unreliable kinds only; 1: every kind, 32-bit acks; 2: every kind, 64-bit acks.
inline ConnectionProfile TransportFuzzProfile(uint8_t ackMode)
{
    if (ackMode == 0)
        return ProfileWithChannels({ChannelKind::Unreliable, ChannelKind::UnreliableSequenced,
                                    ChannelKind::UnreliableOrdered, ChannelKind::UnreliableFragmented});
    return ProfileWithChannels(
        {ChannelKind::Unreliable, ChannelKind::UnreliableSequenced, ChannelKind::UnreliableOrdered,
         ChannelKind::Reliable, ChannelKind::ReliableOrdered, ChannelKind::ReliableSequenced,
         ChannelKind::ReliableFragmented, ChannelKind::AllCostReliable, ChannelKind::UnreliableFragmented},
        ackMode == 2);
}

// Splits the input after its first byte into datagrams.
inline std::vector<std::vector<uint8_t>> SplitTransportFuzzInput(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> datagrams;
    size_t at = 1;
    while (at < size)
    {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        datagrams.emplace_back(data + at + 1, data + at + 1 + length);
        at += 1 + length;
    }
    return datagrams;
}

inline void AppendTransportFuzzDatagram(std::string& input, const std::vector<uint8_t>& bytes)
{
    input.push_back(char(std::min<size_t>(bytes.size(), 255)));
    input.append(bytes.begin(), bytes.begin() + long(std::min<size_t>(bytes.size(), 255)));
}

// Seeds: data packets the engine itself writes for every channel kind of each
// ack mode (their 6-byte header cut off: the target writes its own), and one
// system packet of every command from the packet writers.
template <class Save> void WriteTransportSeeds(Save save)
{
    for (uint8_t mode = 0; mode < 3; ++mode)
    {
        EnginePair pair(TransportFuzzProfile(mode));
        const uint16_t id = pair.Connect();
        pair.a.Timers().Remove(&pair.a.Connection(id));
        const uint32_t channels = pair.a.Connection(id).channelCount;
        std::string input(1, char(mode));
        for (uint8_t channel = 0; channel < channels; ++channel)
        {
            pair.a.QueueMessage(id, channel, "seed", 4, 1, 0, 1);
            pair.a.QueueMessage(id, channel, "more", 4, 1, 0, 1);
        }
        pair.socketA.sent.clear();
        pair.clock.now += 20;
        pair.a.UpdatePhase();
        for (const Datagram& d : pair.socketA.sent)
            if (d.bytes.size() > 6 && GetU16(d.bytes.data()) != 0)
                AppendTransportFuzzDatagram(input, std::vector<uint8_t>(d.bytes.begin() + 6, d.bytes.end()));
        save("transport_data_packet", "mode" + std::to_string(mode), input.data(), input.size());
    }

    std::vector<std::vector<uint8_t>> packets;
    uint8_t bytes[128];
    ConnectRequestFields request = {};
    request.protocolConstant = kProtocolConstant;
    request.profileChecksum = TransportFuzzProfile(1).Checksum;
    packets.emplace_back(bytes, bytes + WriteConnectRequest(bytes, request));
    request.relayed = true;
    packets.emplace_back(bytes, bytes + WriteConnectRequest(bytes, request));
    packets.emplace_back(bytes, bytes + WriteDisconnect(bytes, 1, 1, 1, kTransportConfigMismatch));
    PingFields ping = {};
    ping.receiverId = 1;
    ping.overflowRate = 9;
    packets.emplace_back(bytes, bytes + WritePing(bytes, ping));
    std::vector<uint8_t> joinAnswer(kRelayJoinAnswerLength, 0);
    joinAnswer[2] = kRelayJoin;
    PutU16(joinAnswer.data() + 4, 1);
    packets.push_back(joinAnswer);
    std::vector<uint8_t> leaveAnswer(kRelayLeaveAnswerLength, 0);
    leaveAnswer[2] = kRelayLeave;
    packets.push_back(leaveAnswer);
    uint8_t credentials[kBroadcastCredentialLength];
    MakeBroadcastCredentials(credentials, 1, 2, 3);
    packets.emplace_back(bytes, bytes + WriteBroadcast(bytes, 80, credentials, "hi", 2));
    const char* names[] = {"connect",    "relayed_connect", "disconnect", "ping",
                           "relay_join", "relay_leave",     "broadcast"};
    for (size_t i = 0; i < packets.size(); ++i)
    {
        // Flags 7: the receiver id, the session and the echoed session are made to match.
        std::string input(1, char(7));
        AppendTransportFuzzDatagram(input, packets[i]);
        save("transport_system_packet", names[i], input.data(), input.size());
    }

    // The frame reader: a message in two pieces, one of the channel byte alone, polls between.
    const uint8_t frames[] = {0x00, 0x00, 0x02, 0x01, 0x02, 'a', 'b', 0x10, 0x03, 'c', 'd', 'e', 0x02, 0xff,
                              0x00, 0x01, 0x01, 0x10, 0x01, 0x07, 0x02, 0x00, 0x02, 0xff};
    save("websocket_frame_reader", "pieces", frames, sizeof(frames));
}
