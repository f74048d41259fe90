/*
 * Keeps a group of nodes on one frame state by copying the leader's to its followers once per
 * Step. The leader serializes random state, input, time and remote settings, sends the bytes and
 * blocks until the followers acknowledge or the time-out drops the silent ones. A follower blocks
 * until a state arrives, acknowledges it and reads it into its own globals; a time-out detaches it
 * for good. In the first Step the followers connect and the leader answers with a start byte.
 * OpenHost has to come before that, because the links poll and send through m_HostId.
 */
#include "multiplayer/framesync/FrameSyncNode.h"

#include "app/TimeManager.h"
#include "app/remoteinput/RemoteInputSettings.h"
#include "app/transport/TransportConfig.h"
#include "app/transport/TransportManager.h"
#include "app/transport/TransportMessage.h"
#include "app/transport/TransportPacket.h"
#include "app/transport/TransportServices.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "core/threads/Thread.h"
#include "input/InputManager.h"
#include "math/Random.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"

#include <cstring>

namespace
{

void LogFrameSyncError(const char* text, int errorNumber, int line)
{
    LogMessage(text, errorNumber, __FILE__, line, 1);
}

void ReportTransportError(const char* what, uint8_t error)
{
    if (error != kTransportOk)
        LogFrameSyncError(FormatString("Frame synchronisation: %s failed (transport error %d).", what, int(error))
                              .c_str(),
                          error, kFrameSyncTransportLine);
}

// Unsigned subtraction keeps the result right when the clock wraps: a start of 0xFFFFFFF0 and a
// clock of 0x10 give 0x20, which is 32.
uint32_t ElapsedSince(uint32_t start)
{
    return GetTransportClock() - start;
}

bool IsAddressCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '*';
}

} // namespace

bool ParseNodeAddress(const char* text, char (&host)[kFrameSyncHostTextSize], uint16_t& port)
{
    auto refuse = [text](const char* why)
    {
        LogFrameSyncError(
            FormatString("Frame synchronisation: the address \"%s\" %s.", text ? text : "", why).c_str(), 0,
            kFrameSyncAddressLine);
        return false;
    };
    if (!text)
        return refuse("is missing");
    const char* colon = std::strrchr(text, ':');
    if (!colon)
        return refuse("has no ':' before its port");
    const char* hostStart = text;
    for (const char* at = text; at < colon; ++at)
        if (*at == '/')
            hostStart = at + 1;
    const size_t hostLength = size_t(colon - hostStart);
    const char* portText = colon + 1;
    const size_t portLength = std::strlen(portText);
    if (hostLength == 0 || portLength == 0)
        return refuse("lacks a host or a port");
    if (hostLength >= kFrameSyncHostTextSize || portLength >= kFrameSyncPortTextSize)
        return refuse("has a host or a port longer than its field");
    for (size_t i = 0; i < hostLength; ++i)
        if (!IsAddressCharacter(hostStart[i]))
            return refuse("holds a character other than digits, '.' and '*' (only numeric addresses pass)");
    for (size_t i = 0; i < portLength; ++i)
        if (!IsAddressCharacter(portText[i]))
            return refuse("holds a character other than digits, '.' and '*' (only numeric addresses pass)");
    uint32_t value = 0;
    if (portText[0] != '*')
    {
        for (size_t i = 0; i < portLength; ++i)
        {
            if (portText[i] < '0' || portText[i] > '9')
                return refuse("has a port that is not a number");
            value = value * 10 + uint32_t(portText[i] - '0');
        }
        if (value > 65535)
            return refuse("has a port above 65535");
    }
    std::memcpy(host, hostStart, hostLength);
    host[hostLength] = '\0';
    port = uint16_t(value);
    return true;
}

// Read takes the parts in this same order, and nothing written here marks where one ends, so a
// change to the order has to be made in both. A part whose manager is absent is left out, so
// leader and followers need the same managers.
void FrameStateCodec::Write(DynamicArray<uint8_t>& bytes)
{
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer;
    writer.Init(&cache);
    const RandomState& random = GetGlobalRandom();
    for (uint32_t word : {random.x, random.y, random.z, random.w})
        writer.WriteScalar(word);
    if (InputManager* input = GetInputManager())
        input->WriteFrameState(writer);
    if (TimeManager* time = GetTimeManager())
        time->WriteFrameState(writer.GetStream());
    writer.Finish();
    // The remote values are raw bytes behind the finished stream, so their offset is the array's
    // size after Finish. If the array cannot grow, the state goes out without them.
    if (RemoteInputSettings* remote = GetRemoteInputSettings())
    {
        const uint32_t at = bytes.size();
        const uint32_t size = remote->GetValuesSize();
        if (size && bytes.ResizeUninitialized(at + size))
            remote->WriteValues(bytes.data() + at);
    }
}

void FrameStateCodec::Read(const uint8_t* bytes, uint32_t size)
{
    DynamicArray<uint8_t> view(MemoryCategory::Temporary);
    view.AssignExternal(const_cast<uint8_t*>(bytes), size);
    view.ResizeUninitialized(size);
    ByteArrayBlockSource source(view);
    BinaryReader reader(0, kFrameSyncCategory);
    reader.Init(&source, 0, size);
    // Read into a local first and copied to the global generator only when the stream had no
    // error, so a short state leaves the generator as it was. Input and time are applied while
    // they are read.
    RandomState random;
    for (uint32_t* word : {&random.x, &random.y, &random.z, &random.w})
        reader.GetStream().Read(word, 4);
    if (InputManager* input = GetInputManager())
        input->ReadFrameState(reader);
    if (TimeManager* time = GetTimeManager())
        time->ReadFrameState(reader.GetStream());
    const uint32_t used = reader.GetPosition();
    const bool failed = reader.GetStream().HasError();
    reader.End();
    if (!failed)
        GetGlobalRandom() = random;
    uint32_t missing = failed ? 1 : 0;
    // The remote values get what the stream left over: with size 100 and used 60, that is 40 bytes
    // from offset 60. If used reaches size, the pointer stops at the end and the length is 0. A
    // stream error adds 1, so the entry below is logged even when this part is complete.
    if (RemoteInputSettings* remote = GetRemoteInputSettings())
        missing = remote->ReadValues(bytes + (used < size ? used : size), used < size ? size - used : 0) +
                  (failed ? 1 : 0);
    if (missing)
        LogFrameSyncError(
            FormatString("Frame synchronisation: the frame state is %u bytes short of what this node reads.",
                         missing)
                .c_str(),
            0, kFrameSyncShortStateLine);
}

FrameSyncLink::FrameSyncLink(uint16_t datagramSize)
{
    TransportOptions options;
    options.firstValue = 1;
    options.packetBufferSize = datagramSize;
    m_Transport = NewTagged<TransportManager>(kFrameSyncCategory, options);
}

FrameSyncLink::~FrameSyncLink()
{
    DeleteTagged(m_Transport, kFrameSyncCategory);
    m_Transport = nullptr;
}

int32_t FrameSyncLink::OpenHost(const char* address, uint16_t connections, uint16_t datagramSize,
                                uint16_t fragmentPayload)
{
    char host[kFrameSyncHostTextSize];
    uint16_t port = 0;
    // A refused address also resets m_HostId, so later tests for a negative id see that no host is
    // open.
    if (!m_Transport || !ParseNodeAddress(address, host, port))
        return m_HostId = -1;
    ConnectionProfile profile;
    profile.MaxDatagramSize = datagramSize;
    profile.FragmentPayload = fragmentPayload;
    profile.SilenceLimit = kFrameSyncSilenceLimit;
    profile.WideAcks = 1;
    profile.TickLength = 1;
    // Added in the order of the channel constants: 0 for the start, 1 for acknowledgements, 2 for
    // states. Ordering applies within the state channel only, which is why WaitForStart has to
    // expect a state ahead of the start.
    profile.AddChannel(uint8_t(ChannelKind::Reliable));
    profile.AddChannel(uint8_t(ChannelKind::Reliable));
    profile.AddChannel(uint8_t(ChannelKind::ReliableOrdered));
    HostLayout layout(profile, connections);
    m_HostId = m_Transport->OpenHost(layout, host[0] == '*' ? nullptr : host, port, 0, 0);
    if (m_HostId < 0)
        LogFrameSyncError(FormatString("Frame synchronisation: no host could be opened on \"%s\".", address).c_str(),
                          0, kFrameSyncHostLine);
    return m_HostId;
}

uint8_t FrameSyncLink::Receive(DynamicArray<uint8_t>& buffer, uint16_t& connection, uint8_t& channel,
                               uint32_t& size, float growth, int32_t* capacity)
{
    for (;;)
    {
        uint8_t error = kTransportOk;
        size = 0;
        const TransportEventKind kind = m_Transport->PollHostEvent(m_HostId, &connection, &channel, buffer.data(),
                                                                   buffer.size(), &size, &error);
        // The size test makes sure that each repeat polls with a larger buffer. An error that
        // needs no more room goes on to the log instead of looping.
        if (error == kTransportMessageTooLarge && size > buffer.size())
        {
            // The message waits in the transport for a buffer that holds it.
            uint32_t grown = uint32_t(float(size) * growth);
            // For a follower, 100 bytes at a growth of 1.5 give 150. A float holds every whole
            // number only up to 16777216, so at a growth of 1.0 a size of 16777217 can round down
            // below itself.
            if (grown < size)
                grown = size;
            if (!buffer.ResizeUninitialized(grown))
                return kEventNone;
            // A follower passes its stored capacity here, so its next buffer starts at the grown
            // size. The leader passes null, as it reuses one scratch buffer.
            if (capacity)
                *capacity = int32_t(grown);
            continue;
        }
        ReportTransportError("a receive", error);
        return kind;
    }
}

void FrameSyncLink::Send(uint16_t connection, uint8_t channel, const void* bytes, uint32_t size)
{
    uint8_t error = kTransportOk;
    m_Transport->QueueMessage(m_HostId, connection, channel, bytes, size, &error);
    ReportTransportError("a send", error);
}

// Blocks without a time limit and takes one event per poll interval. A closed connection ends the
// wait early, and the caller goes on with the list as it stands.
void FrameSyncLeaderLink::WaitForFollowers(int32_t count)
{
    if (count <= 0 || m_HostId < 0)
        return;
    m_Scratch.ResizeUninitialized(3);
    for (;;)
    {
        uint16_t connection = 0;
        uint8_t channel = 0;
        uint32_t size = 0;
        const uint8_t kind = Receive(m_Scratch, connection, channel, size, 1.0f, nullptr);
        if (kind == kEventConnectionOpened)
        {
            m_Followers.PushBack(connection);
            if (int32_t(m_Followers.size()) == count)
                return;
        }
        else if (kind == kEventConnectionClosed)
            return;
        SleepSeconds(kFrameSyncPollInterval);
    }
}

void FrameSyncLeaderLink::SendStart()
{
    const uint8_t start = kFrameSyncStartByte;
    for (int32_t follower : m_Followers)
        Send(uint16_t(follower), kFrameSyncStartChannel, &start, 1);
}

void FrameSyncLeaderLink::SendFrameState(const DynamicArray<uint8_t>& bytes)
{
    for (int32_t follower : m_Followers)
        Send(uint16_t(follower), kFrameSyncStateChannel, bytes.data(), bytes.size());
}

// acknowledged stays a subset of m_Followers without duplicates, so equal sizes mean that everyone
// still in the group has answered. A negative timeoutMs becomes a huge unsigned limit: -1 turns
// into 4294967295 ms.
void FrameSyncLeaderLink::CollectAcknowledgements(int32_t timeoutMs)
{
    DynamicArray<int32_t> acknowledged(MemoryCategory::Temporary);
    const uint32_t start = GetTransportClock();
    if (m_Followers.empty())
        return;
    m_Scratch.ResizeUninitialized(1);
    auto among = [](const DynamicArray<int32_t>& list, int32_t id)
    {
        for (int32_t entry : list)
            if (entry == id)
                return true;
        return false;
    };
    for (;;)
    {
        // Two polls per follower leave room for other events among the acknowledgements: three
        // followers get up to six polls before a sleep. The count is taken anew each round because
        // the group can shrink.
        const uint32_t passes = 2 * m_Followers.size();
        for (uint32_t pass = 0; pass < passes; ++pass)
        {
            uint16_t connection = 0;
            uint8_t channel = 0;
            uint32_t size = 0;
            const uint8_t kind = Receive(m_Scratch, connection, channel, size, 1.0f, nullptr);
            // Only a follower still in the group counts, and only once a frame.
            if (kind == kEventDataReceived && channel == kFrameSyncAcknowledgeChannel && size == 1 &&
                m_Scratch[0] == kFrameSyncAcknowledgeByte && among(m_Followers, connection) &&
                !among(acknowledged, connection))
                acknowledged.PushBack(connection);
            else if (kind == kEventConnectionClosed && among(m_Followers, connection))
            {
                LogFrameSyncError(
                    FormatString("Frame synchronisation: follower connection %d closed; it leaves the group.",
                                 int(connection))
                        .c_str(),
                    0, kFrameSyncClosedLine);
                for (uint32_t i = 0; i < m_Followers.size(); ++i)
                    if (m_Followers[i] == connection)
                    {
                        m_Followers.Erase(m_Followers.begin() + i, m_Followers.begin() + i + 1);
                        break;
                    }
                // The acknowledgement has to go as well. With followers 1 and 2, if 1 answered and
                // then closed, its leftover entry would make both sizes 1 and end the wait before
                // 2 answered.
                for (uint32_t i = 0; i < acknowledged.size(); ++i)
                    if (acknowledged[i] == connection)
                    {
                        acknowledged.Erase(acknowledged.begin() + i, acknowledged.begin() + i + 1);
                        break;
                    }
            }
            const uint32_t elapsed = ElapsedSince(start);
            if (elapsed > uint32_t(timeoutMs))
            {
                LogFrameSyncError(FormatString("Frame synchronisation: %u ms without every acknowledgement "
                                               "(%u arrived); the others leave the group.",
                                               elapsed, acknowledged.size())
                                      .c_str(),
                                  0, kFrameSyncAckTimeoutLine);
                // With followers 1, 2 and 3 and answers from 1 and 3, the group becomes 1 and 3,
                // and the size test below ends the wait. Follower 2 gets no further states, since
                // only WaitForFollowers adds to the list.
                m_Followers.Assign(acknowledged);
            }
            if (acknowledged.size() == m_Followers.size())
                return;
        }
        SleepSeconds(kFrameSyncPollInterval);
    }
}

bool FrameSyncFollowerLink::SetLeaderAddress(const char* address)
{
    const size_t length = address ? std::strlen(address) : 0;
    if (length >= kFrameSyncLeaderAddressSize)
    {
        LogFrameSyncError("Frame synchronisation: the leader address is longer than 127 characters.", 0,
                          kFrameSyncAddressLine);
        return false;
    }
    std::memcpy(m_LeaderAddress, address ? address : "", length + 1);
    return true;
}

// Only begins the connection; its outcome shows in the events that WaitForStart polls.
// WaitForStart calls this again after a close, and m_Connection then takes the new id.
void FrameSyncFollowerLink::Connect()
{
    char host[kFrameSyncHostTextSize];
    uint16_t port = 0;
    if (!ParseNodeAddress(m_LeaderAddress, host, port))
        return;
    uint8_t error = kTransportOk;
    m_Connection = m_Transport->ConnectTo(m_HostId, host, port, 0, &error);
    ReportTransportError("the connect to the leader", error);
}

namespace frame_sync_node_detail
{
// Between refused connects to a leader that is full or not yet there.
constexpr double kReconnectPause = 0.02;
} // namespace frame_sync_node_detail

bool FrameSyncFollowerLink::WaitForStart(int32_t timeoutMs)
{
    DynamicArray<uint8_t> buffer(MemoryCategory::Temporary);
    buffer.ResizeUninitialized(uint32_t(m_ReceiveCapacity));
    // Read once, so that all reconnects share one limit. With a time-out of 5000 ms, a close after
    // 4000 ms leads to another try, while one after 5001 ms falls through to the final error
    // below.
    const uint32_t start = GetTransportClock();
    for (;;)
    {
        uint16_t connection = 0;
        uint8_t channel = 0;
        uint32_t size = 0;
        const uint8_t kind = Receive(buffer, connection, channel, size, kFrameSyncCapacityGrowth, &m_ReceiveCapacity);
        if (kind == kEventDataReceived && channel == kFrameSyncStartChannel && size == 1 &&
            buffer[0] == kFrameSyncStartByte)
            return true;
        // A connection refused or lost before the start (a full or slow leader,
        // a lost handshake) is tried again while the wait lasts.
        if (kind == kEventConnectionClosed && ElapsedSince(start) <= uint32_t(timeoutMs))
        {
            LogFrameSyncError("Frame synchronisation: the leader's connection closed before the start; it is "
                              "tried again.",
                              0, kFrameSyncStartTimeoutLine);
            SleepSeconds(frame_sync_node_detail::kReconnectPause);
            Connect();
            continue;
        }
        // Under loss the first frame state can overtake the start: it is the first frame's.
        if (kind == kEventDataReceived && channel == kFrameSyncStateChannel && !m_HasEarly)
        {
            // The leader sends a state once and then waits for its acknowledgement, so dropping
            // this one would leave both sides waiting for their time-outs. It is copied because
            // buffer lives only as long as this call.
            m_Early.ResizeUninitialized(size);
            if (size)
                std::memcpy(m_Early.data(), buffer.data(), size);
            m_EarlySize = size;
            m_HasEarly = true;
            continue;
        }
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed > uint32_t(timeoutMs))
        {
            LogFrameSyncError(
                FormatString("Frame synchronisation: no start from the leader for %u ms; this node now runs alone.",
                             elapsed)
                    .c_str(),
                0, kFrameSyncStartTimeoutLine);
            return false;
        }
        SleepSeconds(kFrameSyncPollInterval);
    }
}

bool FrameSyncFollowerLink::ReceiveFrameState(DynamicArray<uint8_t>& bytes, uint32_t& received, int32_t timeoutMs)
{
    // The array is sized to the capacity and not to the state, so the caller has to go by
    // received. A state of 100 bytes that meets the initial capacity of 64 leaves a buffer of 150,
    // received at 100 and a capacity of 150 for the next frame.
    bytes.ResizeUninitialized(uint32_t(m_ReceiveCapacity));
    if (m_HasEarly)
    {
        m_HasEarly = false;
        if (m_EarlySize > bytes.size())
            bytes.ResizeUninitialized(m_EarlySize);
        if (m_EarlySize)
            std::memcpy(bytes.data(), m_Early.data(), m_EarlySize);
        received = m_EarlySize;
        return true;
    }
    const uint32_t start = GetTransportClock();
    for (;;)
    {
        uint16_t connection = 0;
        uint8_t channel = 0;
        uint32_t size = 0;
        const uint8_t kind = Receive(bytes, connection, channel, size, kFrameSyncCapacityGrowth, &m_ReceiveCapacity);
        if (kind == kEventDataReceived && channel == kFrameSyncStateChannel)
        {
            received = size;
            return true;
        }
        const uint32_t elapsed = ElapsedSince(start);
        if (elapsed > uint32_t(timeoutMs))
        {
            LogFrameSyncError(
                FormatString("Frame synchronisation: no frame state for %u ms; this node now runs alone.", elapsed)
                    .c_str(),
                0, kFrameSyncStateTimeoutLine);
            return false;
        }
        // Other kinds of event are drained without a pause, so a state queued behind them is
        // reached sooner.
        if (kind == kEventNone)
            SleepSeconds(kFrameSyncPollInterval);
    }
}

// Channel, length and value have to match the test in CollectAcknowledgements; otherwise the
// leader drops this node at its time-out.
void FrameSyncFollowerLink::Acknowledge()
{
    const uint8_t acknowledge = kFrameSyncAcknowledgeByte;
    Send(m_Connection, kFrameSyncAcknowledgeChannel, &acknowledge, 1);
}

void FrameSyncFollowerLink::Disconnect()
{
    // An id of 0 stands for no connection, so a second call does nothing.
    if (m_HostId < 0 || m_Connection == 0)
        return;
    uint8_t error = kTransportOk;
    m_Transport->CloseConnection(m_HostId, m_Connection, &error);
    ReportTransportError("the disconnect from the leader", error);
    m_Connection = 0;
}

// The node owns the link and the codec it was given. Derived destructors run before this one, so
// ~FrameSyncFollower can still use the link to disconnect.
FrameSyncNode::~FrameSyncNode()
{
    DeleteTagged(m_Link, kFrameSyncCategory);
    DeleteTagged(m_Codec, kFrameSyncCategory);
}

void FrameSyncLeader::Step()
{
    // Runs in the first Step only, and the start goes out ahead of the first state. A node that
    // connects later is not added to the group.
    if (!m_Started)
    {
        Link()->WaitForFollowers(m_Expected);
        Link()->SendStart();
        m_Started = true;
    }
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    m_Codec->Write(bytes);
    Link()->SendFrameState(bytes);
    // The next state is not written before this returns, so a follower has at most one state on
    // its way to it.
    Link()->CollectAcknowledgements(m_Timeout);
}

FrameSyncFollower::~FrameSyncFollower()
{
    Link()->Disconnect();
}

void FrameSyncFollower::Step()
{
    if (m_Detached)
        return;
    if (!m_Started)
    {
        Link()->Connect();
        // A group that never starts leaves this node on its own, as a lost frame state does.
        if (!Link()->WaitForStart(m_Timeout))
        {
            m_Detached = true;
            return;
        }
        m_Started = true;
    }
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    uint32_t received = 0;
    if (Link()->ReceiveFrameState(bytes, received, m_Timeout))
    {
        // Sent before the state is applied, so it tells the leader that the bytes arrived, not
        // that Read found them complete.
        Link()->Acknowledge();
        m_Codec->Read(bytes.data(), received);
    }
    else
        m_Detached = true;
}
