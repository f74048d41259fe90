#include "app/remoteinput/VrpnClient.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace
{

uint64_t SteadyVrpnClockMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

VrpnRemote::Clock s_VrpnClock = &SteadyVrpnClockMs;

uint32_t LoadVrpnWord(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

void StoreVrpnWord(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

double LoadVrpnDouble(const uint8_t* at)
{
    const uint64_t bits = uint64_t(LoadVrpnWord(at)) << 32 | LoadVrpnWord(at + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t PaddedVrpnSize(uint32_t size)
{
    return (size + 7u) & ~7u;
}

const char* MessageNameOfKind(VrpnDeviceKind kind)
{
    switch (kind)
    {
    case VrpnDeviceKind::Analog:
        return kVrpnAnalogMessage;
    case VrpnDeviceKind::Button:
        return kVrpnButtonMessage;
    case VrpnDeviceKind::Tracker:
        return kVrpnTrackerMessage;
    }
    return "";
}

} // namespace

int32_t ReadVrpnMessage(const uint8_t* data, uint32_t size, VrpnMessage& message)
{
    if (size < kVrpnHeaderSize)
        return 0;
    const uint32_t length = LoadVrpnWord(data);
    if (length < kVrpnHeaderSize || length > kVrpnMaxMessageSize)
        return -1;
    const uint32_t whole = kVrpnHeaderSize + PaddedVrpnSize(length - kVrpnHeaderSize);
    if (size < whole)
        return 0;
    message.sender = int32_t(LoadVrpnWord(data + 12));
    message.type = int32_t(LoadVrpnWord(data + 16));
    message.payload = data + kVrpnHeaderSize;
    message.payloadSize = length - kVrpnHeaderSize;
    return int32_t(whole);
}

bool ReadVrpnName(const VrpnMessage& message, const char*& name, uint32_t& length)
{
    if (message.payloadSize < 4)
        return false;
    const uint32_t stored = LoadVrpnWord(message.payload);
    if (stored == 0 || stored > message.payloadSize - 4)
        return false;
    name = reinterpret_cast<const char*>(message.payload + 4);
    // The stored length counts the terminator; a name without one is refused.
    if (name[stored - 1] != '\0')
        return false;
    length = uint32_t(std::strlen(name));
    return true;
}

bool DecodeVrpnReport(VrpnDeviceKind kind, const uint8_t* payload, uint32_t size, VrpnReport& report)
{
    report.kind = kind;
    report.number = 0;
    report.state = 0;
    report.channelCount = 0;
    switch (kind)
    {
    case VrpnDeviceKind::Analog:
    {
        if (size < 8)
            return false;
        const double count = LoadVrpnDouble(payload);
        const uint32_t present = (size - 8) / 8;
        // A negative count or one that is not a number copies nothing.
        if (!(count > 0))
            return true;
        double wanted = std::floor(count);
        if (wanted > double(kVrpnMaxAnalogChannels))
            wanted = kVrpnMaxAnalogChannels;
        int32_t channels = int32_t(wanted);
        if (uint32_t(channels) > present)
            channels = int32_t(present);
        for (int32_t i = 0; i < channels; ++i)
            report.channels[i] = LoadVrpnDouble(payload + 8 + 8 * uint32_t(i));
        report.channelCount = channels;
        return true;
    }
    case VrpnDeviceKind::Button:
        if (size < 8)
            return false;
        report.number = int32_t(LoadVrpnWord(payload));
        report.state = int32_t(LoadVrpnWord(payload + 4));
        return true;
    case VrpnDeviceKind::Tracker:
        if (size < 8 + 7 * 8)
            return false;
        report.number = int32_t(LoadVrpnWord(payload));
        for (int i = 0; i < 3; ++i)
            report.position[i] = LoadVrpnDouble(payload + 8 + 8 * i);
        for (int i = 0; i < 4; ++i)
            report.rotation[i] = LoadVrpnDouble(payload + 32 + 8 * i);
        return true;
    }
    return false;
}

uint32_t WriteVrpnMessage(uint8_t* out, uint32_t capacity, int32_t sender, int32_t type, const void* payload,
                          uint32_t payloadSize)
{
    if (payloadSize > kVrpnMaxMessageSize - kVrpnHeaderSize)
        return 0;
    const uint32_t whole = kVrpnHeaderSize + PaddedVrpnSize(payloadSize);
    if (whole > capacity)
        return 0;
    std::memset(out, 0, whole);
    const uint64_t now = SteadyVrpnClockMs();
    StoreVrpnWord(out, kVrpnHeaderSize + payloadSize);
    StoreVrpnWord(out + 4, uint32_t(now / 1000));
    StoreVrpnWord(out + 8, uint32_t(now % 1000 * 1000));
    StoreVrpnWord(out + 12, uint32_t(sender));
    StoreVrpnWord(out + 16, uint32_t(type));
    if (payloadSize)
        std::memcpy(out + kVrpnHeaderSize, payload, payloadSize);
    return whole;
}

uint32_t WriteVrpnDescription(uint8_t* out, uint32_t capacity, int32_t kind, int32_t id, const char* name)
{
    uint8_t payload[4 + 256];
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    if (length > sizeof payload - 4)
        return 0;
    StoreVrpnWord(payload, length);
    std::memcpy(payload + 4, name, length);
    return WriteVrpnMessage(out, capacity, id, kind, payload, 4 + length);
}

bool ParseVrpnAddress(const char* text, char* device, uint32_t deviceCapacity, NetAddress& server)
{
    if (!text || deviceCapacity == 0)
        return false;
    const char* separator = std::strchr(text, kVrpnDeviceSeparator);
    if (!separator || separator == text || uint32_t(separator - text) >= deviceCapacity)
        return false;
    char host[64];
    const char* hostStart = separator + 1;
    const char* colon = std::strchr(hostStart, ':');
    const size_t hostLength = colon ? size_t(colon - hostStart) : std::strlen(hostStart);
    if (hostLength == 0 || hostLength >= sizeof host)
        return false;
    std::memcpy(host, hostStart, hostLength);
    host[hostLength] = '\0';
    uint16_t port = kVrpnDefaultPort;
    if (colon)
    {
        const char* digits = colon + 1;
        uint32_t value = 0;
        if (!*digits)
            return false;
        for (; *digits; ++digits)
        {
            if (*digits < '0' || *digits > '9')
                return false;
            value = value * 10 + uint32_t(*digits - '0');
            if (value > 65535)
                return false;
        }
        if (value == 0)
            return false;
        port = uint16_t(value);
    }
    NetAddress address;
    // Numeric addresses only: a name look-up would block the main thread.
    if (std::strcmp(host, "localhost") == 0)
        address = MakeLoopbackAddress(0);
    else if (!AddressFromText(host, address) || std::strchr(host, '|'))
        return false;
    address.port = port;
    std::memcpy(device, text, size_t(separator - text));
    device[separator - text] = '\0';
    server = address;
    return true;
}

VrpnRemote::VrpnRemote(VrpnDeviceKind kind, const char* address) : m_Kind(kind)
{
    m_AddressValid = ParseVrpnAddress(address, m_Device, kNameSize, m_Server);
}

void VrpnRemote::SetClock(Clock clock)
{
    s_VrpnClock = clock ? clock : &SteadyVrpnClockMs;
}

void VrpnRemote::SetChangeHandler(VrpnChangeHandler handler, void* data)
{
    m_Handler = handler;
    m_HandlerData = data;
}

void VrpnRemote::StartConnection(uint64_t now)
{
    ++m_Attempts;
    m_NextAttempt = now + kVrpnRetryIntervalMs;
    m_CookieRead = false;
    m_ServerSender = -1;
    m_ServerType = -1;
    m_Received = 0;
    m_Pending = 0;
    if (!m_Stream.BeginConnect(m_Server))
        return;
    // The cookie and our own names go out once the connect completes.
    std::memset(m_SendBuffer, 0, kVrpnCookieSize);
    std::memcpy(m_SendBuffer, kVrpnCookie, sizeof kVrpnCookie);
    m_Pending = kVrpnCookieSize;
    m_Pending += WriteVrpnDescription(m_SendBuffer + m_Pending, kSendSize - m_Pending, kVrpnSenderDescription, 0,
                                      m_Device);
    m_Pending += WriteVrpnDescription(m_SendBuffer + m_Pending, kSendSize - m_Pending, kVrpnTypeDescription, 0,
                                      MessageNameOfKind(m_Kind));
}

void VrpnRemote::Drop(uint64_t now)
{
    m_Stream.Close();
    m_CookieRead = false;
    if (m_NextAttempt < now)
        m_NextAttempt = now;
}

bool VrpnRemote::Flush()
{
    while (m_Pending)
    {
        const int sent = m_Stream.Send(m_SendBuffer, m_Pending);
        if (sent < 0)
            return false;
        if (sent == 0)
            return true;
        std::memmove(m_SendBuffer, m_SendBuffer + sent, m_Pending - uint32_t(sent));
        m_Pending -= uint32_t(sent);
    }
    return true;
}

bool VrpnRemote::HandleMessage(const VrpnMessage& message)
{
    if (message.type == kVrpnSenderDescription || message.type == kVrpnTypeDescription)
    {
        const char* name = nullptr;
        uint32_t length = 0;
        if (!ReadVrpnName(message, name, length))
            return false;
        // A description's sender field carries the id being named.
        if (message.type == kVrpnSenderDescription && std::strcmp(name, m_Device) == 0)
            m_ServerSender = message.sender;
        else if (message.type == kVrpnTypeDescription && std::strcmp(name, MessageNameOfKind(m_Kind)) == 0)
            m_ServerType = message.sender;
        return true;
    }
    if (message.type == kVrpnDisconnectMessage)
        return false;
    if (message.type < 0 || message.sender != m_ServerSender || message.type != m_ServerType || m_ServerSender < 0)
        return true;
    VrpnReport report;
    if (DecodeVrpnReport(m_Kind, message.payload, message.payloadSize, report) && m_Handler)
        m_Handler(m_HandlerData, report);
    return true;
}

bool VrpnRemote::ReadArrived()
{
    for (;;)
    {
        if (m_Received == kReceiveSize)
            return false;
        const int got = m_Stream.Receive(m_ReceiveBuffer + m_Received, kReceiveSize - m_Received);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        m_Received += uint32_t(got);
        uint32_t used = 0;
        if (!m_CookieRead)
        {
            if (m_Received < kVrpnCookieSize)
                continue;
            if (std::memcmp(m_ReceiveBuffer, kVrpnCookiePrefix, sizeof kVrpnCookiePrefix - 1) != 0)
                return false;
            m_CookieRead = true;
            used = kVrpnCookieSize;
        }
        for (;;)
        {
            VrpnMessage message;
            const int32_t size = ReadVrpnMessage(m_ReceiveBuffer + used, m_Received - used, message);
            if (size < 0)
                return false;
            if (size == 0)
                break;
            if (!HandleMessage(message))
                return false;
            used += uint32_t(size);
        }
        std::memmove(m_ReceiveBuffer, m_ReceiveBuffer + used, m_Received - used);
        m_Received -= used;
    }
}

void VrpnRemote::MainLoop()
{
    if (!m_AddressValid)
        return;
    const uint64_t now = s_VrpnClock();
    if (!m_Stream.IsOpen())
    {
        if (now < m_NextAttempt && m_Attempts > 0)
            return;
        StartConnection(now);
        if (!m_Stream.IsOpen())
            return;
    }
    if (!m_Stream.IsConnected())
    {
        const int state = m_Stream.PollConnected();
        if (state < 0)
        {
            Drop(now);
            return;
        }
        if (state == 0)
            return;
    }
    if (!Flush() || !ReadArrived())
        Drop(now);
}
