#pragma once

#include "platform/network/TcpStream.h"

#include <cstdint>

// Our client of the device-server protocol the remote inputs read: the TCP
// form of it, for analog, button and tracker devices. Both sides open with a
// version cookie; then every message is a 24-byte header (five big-endian
// words: length, seconds, microseconds, sender id, type id, and padding)
// and a payload padded to 8 bytes. Negative type ids are the protocol's own:
// a sender or a message type is named before its id is used.

constexpr uint16_t kVrpnDefaultPort = 3883;
constexpr char kVrpnDeviceSeparator = '@';
constexpr const char kVrpnCookie[] = "vrpn: ver. 07.35  0";
constexpr const char kVrpnCookiePrefix[] = "vrpn: ver. 07.";
constexpr uint32_t kVrpnCookieSize = 24;
constexpr uint32_t kVrpnHeaderSize = 24;
// Longer messages than any remote here reads are refused as malformed.
constexpr uint32_t kVrpnMaxMessageSize = 4096;
constexpr int32_t kVrpnSenderDescription = -1;
constexpr int32_t kVrpnTypeDescription = -2;
constexpr int32_t kVrpnDisconnectMessage = -5;
constexpr const char kVrpnAnalogMessage[] = "vrpn_Analog Channel";
constexpr const char kVrpnButtonMessage[] = "vrpn_Button Change";
constexpr const char kVrpnTrackerMessage[] = "vrpn_Tracker Pos_Quat";
// The most channels an analog message carries.
constexpr int32_t kVrpnMaxAnalogChannels = 128;
// A remote that lost or never got its server tries again after this long.
constexpr uint32_t kVrpnRetryIntervalMs = 1000;

enum class VrpnDeviceKind : uint8_t
{
    Analog,
    Button,
    Tracker,
};

// One message as it sits in the received bytes.
struct VrpnMessage
{
    int32_t sender;
    int32_t type;
    const uint8_t* payload;
    uint32_t payloadSize;
};

// The first whole message of the bytes: its size with padding (> 0), 0 when
// more bytes are needed, -1 when the header is malformed (a length shorter
// than the header or longer than kVrpnMaxMessageSize).
int32_t ReadVrpnMessage(const uint8_t* data, uint32_t size, VrpnMessage& message);
// A sender or type description's name (payload: a big-endian length with the
// terminator, then the name and its terminator); false when it does not fit.
bool ReadVrpnName(const VrpnMessage& message, const char*& name, uint32_t& length);

// What a device message reports, decoded; numbers come as sent (unchecked).
struct VrpnReport
{
    VrpnDeviceKind kind;
    // Button or sensor number.
    int32_t number;
    int32_t state;
    // Analog channels present (0 when the sent count is negative or not a number).
    int32_t channelCount;
    double channels[kVrpnMaxAnalogChannels];
    double position[3];
    double rotation[4];
};
// Decodes a device message of the kind; false when the payload is too short.
bool DecodeVrpnReport(VrpnDeviceKind kind, const uint8_t* payload, uint32_t size, VrpnReport& report);

// Appends one message in the wire form; the bytes written, 0 when it does not fit.
uint32_t WriteVrpnMessage(uint8_t* out, uint32_t capacity, int32_t sender, int32_t type, const void* payload,
                          uint32_t payloadSize);
// A description message (sender or type) naming id.
uint32_t WriteVrpnDescription(uint8_t* out, uint32_t capacity, int32_t kind, int32_t id, const char* name);

// Reads "device@host[:port]" into the device name and the server's address
// (numeric IPv4 or "localhost"; the default port when none is given); false
// for anything else.
bool ParseVrpnAddress(const char* text, char* device, uint32_t deviceCapacity, NetAddress& server);

using VrpnChangeHandler = void (*)(void* data, const VrpnReport& report);

// One device of one kind on one server. Its main loop connects without
// waiting, tries again at most once a second, reads only what has arrived
// and calls the change handler for every message of its device.
class VrpnRemote
{
public:
    VrpnRemote(VrpnDeviceKind kind, const char* address);
    VrpnRemote(const VrpnRemote&) = delete;
    VrpnRemote& operator=(const VrpnRemote&) = delete;

    void SetChangeHandler(VrpnChangeHandler handler, void* data);
    void MainLoop();
    // Connected and the server's cookie accepted.
    bool IsConnected() const { return m_Stream.IsConnected() && m_CookieRead; }
    VrpnDeviceKind Kind() const { return m_Kind; }
    // Connection attempts made so far.
    uint32_t AttemptCount() const { return m_Attempts; }

    // Where the remote takes the time in milliseconds (the tests move it).
    using Clock = uint64_t (*)();
    static void SetClock(Clock clock);

private:
    void StartConnection(uint64_t now);
    void Drop(uint64_t now);
    bool Flush();
    bool ReadArrived();
    bool HandleMessage(const VrpnMessage& message);

    static constexpr int32_t kNameSlots = 32;
    static constexpr uint32_t kNameSize = 64;
    static constexpr uint32_t kReceiveSize = 2 * kVrpnMaxMessageSize;
    static constexpr uint32_t kSendSize = 512;

    VrpnDeviceKind m_Kind;
    bool m_AddressValid = false;
    bool m_CookieRead = false;
    NetAddress m_Server;
    char m_Device[kNameSize] = {};
    TcpStream m_Stream;
    uint64_t m_NextAttempt = 0;
    uint32_t m_Attempts = 0;
    VrpnChangeHandler m_Handler = nullptr;
    void* m_HandlerData = nullptr;
    // The server's ids of our device and of the message type we read; -1 until named.
    int32_t m_ServerSender = -1;
    int32_t m_ServerType = -1;
    uint32_t m_Received = 0;
    uint32_t m_Pending = 0;
    uint8_t m_ReceiveBuffer[kReceiveSize];
    uint8_t m_SendBuffer[kSendSize];
};
