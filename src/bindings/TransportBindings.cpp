/*
 * Connects scripts to the transport manager: starting and stopping it, opening hosts, connecting,
 * sending and polling messages, discovery and relay sessions. Settings objects in scripts each
 * hold a pointer to a native record, which a Make function allocates and attaches and a Destroy
 * function frees and detaches; helpers fetch the record and raise when there is none. Manager
 * calls turn script text into native strings, check byte counts against the array's real length,
 * and narrow ids and ports. One macro list yields both halves of the binding table, whose
 * registration RegisterModule_UdpTransport sets up as a callback.
 */
#include "bindings/TransportBindings.h"

#include "app/ModuleCallbacks.h"
#include "bindings/ObjectJsonBindings.h"
#include "app/transport/TransportManager.h"
#include "app/transport/TransportPacket.h"
#include "app/transport/TransportServices.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptStrings.h"

#include <cstring>

namespace transport_bindings_detail
{
// The next id to give out: TransportTakeNextId returns it and then adds one, so untouched it
// yields 1, 2, 3.
int32_t g_IdCounter = 1;

// Reads the native pointer that a Make function stored in the script object. The cast checks
// nothing, so T must fit the record that was made; what only names the object in the error text. A
// null object and one already destroyed both raise, and the last line relies on the raise not
// returning.
template <class T> T& Record(ScriptObject* self, const char* what)
{
    void* native = self ? GetScriptWrapperTarget(self) : nullptr;
    if (!native)
        RaiseScriptException("The %s object has no native record (made and not yet destroyed)", what);
    return *static_cast<T*>(native);
}

// Profile, Options and Layout differ only in record type and error name. A call can also serve
// just for its check, as in TransportProfileText.
ConnectionProfile& Profile(ScriptObject* self)
{
    return Record<ConnectionProfile>(self, "connection profile");
}
TransportOptions& Options(ScriptObject* self)
{
    return Record<TransportOptions>(self, "transport options");
}
HostLayout& Layout(ScriptObject* self)
{
    return Record<HostLayout>(self, "host layout");
}
// A layout argument of a manager call: null stays null.
HostLayout* LayoutOrNull(ScriptObject* layout)
{
    // A destroyed layout also gives null here, because Destroy clears the target, so callers cover
    // both cases with one test.
    return layout ? static_cast<HostLayout*>(GetScriptWrapperTarget(layout)) : nullptr;
}

// A null script string gives a default-constructed String, so callers pass on a text and not a
// null pointer.
String Text(ScriptObject* text)
{
    String out;
    if (text)
        ScriptStringArg(text).ToString(out);
    return out;
}

// LogMessage gets the file and line of this function, so messages from all callers show the same
// place; the text has to tell them apart.
void LogBinding(const char* what)
{
    LogMessage(what, 0, __FILE__, __LINE__, 1);
}

// The bytes of a managed byte array and its length (0 for null).
uint8_t* Bytes(ScriptObject* array, uint32_t& length)
{
    length = GetScriptArrayLength(array);
    // An empty array has no element 0 to take the address of. The pointer leads into the array
    // itself, so the manager works on the script's bytes without a copy in between.
    return length ? static_cast<uint8_t*>(ScriptArrayElementAddress(array, 0, 1)) : nullptr;
}

// A receive size the script gives, held to what its array can take.
uint32_t ReceiveCapacity(ScriptObject* array, int32_t size, uint8_t*& bytes)
{
    uint32_t length = 0;
    // bytes is set even when the size turns out negative; the capacity of 0 is what tells the
    // manager there is no room.
    bytes = Bytes(array, length);
    if (size < 0)
        return 0;
    // The smaller of the two wins: a size of 1024 with a 512-byte array gives 512, and 100 with
    // the same array gives 100.
    return uint32_t(size) < length ? uint32_t(size) : length;
}

// A send size the script gives: negative or past the array sends nothing.
bool SendSize(ScriptObject* array, int32_t size, uint8_t* error, const uint8_t*& bytes)
{
    // A size of 0 passes, even with a null array, and bytes is then null. error is written only on
    // a refusal; otherwise it is left for the manager.
    uint32_t length = 0;
    bytes = Bytes(array, length);
    if (size < 0)
    {
        if (error)
            *error = kTransportMalformedMessage;
        return false;
    }
    // The size cannot be negative by now, so the cast to unsigned keeps its value. Asking for 10
    // bytes from an 8-byte array is refused and not shortened, since a cut message would reach the
    // peer as a different one.
    if (uint32_t(size) > length)
    {
        if (error)
            *error = kTransportMessageTooLarge;
        return false;
    }
    return true;
}

// bind is null when the script gave no address to listen on. A missing layout is logged and
// answered with -1, while OpenWebSocketOn raises for the same case, so scripts must look at the
// result here.
int32_t OpenHostOn(ScriptObject* layout, const char* bind, int32_t port, int32_t reservedA, int32_t reservedB)
{
    TransportManager& manager = GetTransportManager();
    HostLayout* native = LayoutOrNull(layout);
    if (!native)
    {
        LogBinding("Transport: a host needs a layout");
        return -1;
    }
    return manager.OpenHost(*native, bind, uint16_t(port), reservedA, reservedB);
}

int32_t OpenWebSocketOn(ScriptObject* layout, const char* bind, int32_t port)
{
    TransportManager& manager = GetTransportManager();
    HostLayout* native = LayoutOrNull(layout);
    if (!native)
        RaiseScriptException("A WebSocket host needs a layout");
    return manager.OpenWebSocketHost(*native, bind, uint16_t(port));
}

// Serves both poll calls. The manager writes into locals of its own widths and the values are
// widened to int32_t afterwards, because a pointer to a script's 32-bit output cannot stand in for
// one to a 16-bit or 8-bit value. Each of the copied outputs may be null. The kind of event is the
// return value.
int32_t PollInto(bool anyHost, int32_t host, int32_t* hostOut, int32_t* connection, int32_t* channel,
                 ScriptObject* bytes, int32_t bufferSize, int32_t* receivedSize, uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    uint8_t* buffer = nullptr;
    const uint32_t capacity = ReceiveCapacity(bytes, bufferSize, buffer);
    int32_t hostId = 0;
    uint16_t connectionId = 0;
    uint8_t channelId = 0;
    uint32_t size = 0;
    // Only the any-host poll learns a host id. For a single host hostId stays 0, which goes
    // nowhere because TransportPollHostEvent passes a null hostOut.
    const TransportEventKind kind =
        anyHost ? manager.PollEvent(&hostId, &connectionId, &channelId, buffer, capacity, &size, error)
                : manager.PollHostEvent(host, &connectionId, &channelId, buffer, capacity, &size, error);
    // Without an event these outputs keep the values the script had in them, so a script must look
    // at the returned kind before it reads them.
    if (kind != kEventNone)
    {
        if (hostOut)
            *hostOut = hostId;
        if (connection)
            *connection = connectionId;
        if (channel)
            *channel = channelId;
        if (receivedSize)
            *receivedSize = int32_t(size);
    }
    return int32_t(kind);
}
} // namespace transport_bindings_detail

using namespace transport_bindings_detail;

// --------------------------------------------------------------------------- life cycle and manager

void TransportInitialiseDefaults()
{
    InitTransport(nullptr);
}

void TransportInitialise(ScriptObject* options)
{
    // A null object means the defaults, but an options object already destroyed raises in Options
    // instead of falling back to them.
    InitTransport(options ? &Options(options) : nullptr);
}

void TransportShutdown()
{
    ShutdownTransport();
}

uint8_t TransportIsReady()
{
    return ScriptBoolResult(IsTransportReady());
}

int32_t TransportPacketBufferSize()
{
    return GetTransportManager().Options().packetBufferSize;
}

int32_t TransportClockValue()
{
    return int32_t(GetTransportClock());
}

int32_t TransportThreadPassTime()
{
    // Scaled by 1000 before the cast, which then drops the fraction: 0.0125 gives 12. Casting
    // first would turn every value below 1 into 0.
    return int32_t(GetTransportManager().GetNetworkPassTime() * 1000.0);
}

int32_t TransportSentMessageCount()
{
    return GetTransportManager().SentMessageCount();
}

// The last parameter is accepted and ignored. value arrives signed and goes on unsigned, so -1
// reaches the manager as 4294967295.
int32_t TransportSetValueTableEntry(int32_t table, int32_t index, int32_t value, int32_t)
{
    return GetTransportManager().SetValueTableEntry(table, index, uint32_t(value));
}

int32_t TransportRaiseIdCounter(int32_t value)
{
    if (value > g_IdCounter)
    {
        g_IdCounter = value + 1;
        return value + 1;
    }
    return value;
}

int32_t TransportTakeNextId()
{
    return g_IdCounter++;
}

// --------------------------------------------------------------------------- hosts

int32_t TransportOpenHost(ScriptObject* layout, int32_t port, int32_t reservedA, int32_t reservedB)
{
    return OpenHostOn(layout, nullptr, port, reservedA, reservedB);
}

int32_t TransportOpenHostOnAddress(ScriptObject* layout, ScriptObject* address, int32_t port, int32_t reservedA,
                                   int32_t reservedB)
{
    // bind keeps the characters alive until the host call returns. A null script address arrives
    // as a text made by Text, not as the null pointer that TransportOpenHost passes.
    const String bind = Text(address);
    return OpenHostOn(layout, bind.c_str(), port, reservedA, reservedB);
}

int32_t TransportOpenWebSocketHost(ScriptObject* layout, int32_t port)
{
    return OpenWebSocketOn(layout, nullptr, port);
}

int32_t TransportOpenWebSocketHostOnAddress(ScriptObject* layout, ScriptObject* address, int32_t port)
{
    const String bind = Text(address);
    return OpenWebSocketOn(layout, bind.c_str(), port);
}

uint8_t TransportCloseHost(int32_t host)
{
    return ScriptBoolResult(GetTransportManager().CloseHost(host));
}

// --------------------------------------------------------------------------- connections

int32_t TransportConnect(int32_t host, ScriptObject* address, int32_t port, int32_t requestedId, uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    const String text = Text(address);
    // Connection ids are 16 bits wide in the manager's calls, so the requested id is narrowed here
    // along with the port.
    return manager.ConnectTo(host, text.c_str(), uint16_t(port), uint16_t(requestedId), error);
}

int32_t TransportConnectToSocketAddress(int32_t host, ScriptObject* address, int32_t length, int32_t requestedId,
                                        uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    uint32_t arrayLength = 0;
    const uint8_t* bytes = Bytes(address, arrayLength);
    // The manager reads as many bytes as the script names: no more than the array has.
    if (length < 0 || uint32_t(length) > arrayLength)
        length = -1;
    // A length that does not fit has become -1 by now: 128 bytes claimed from a 16-byte array go
    // on as -1, not as 128. What to make of -1 is left to the manager.
    return manager.ConnectToSocketAddress(host, bytes, length, uint16_t(requestedId), error);
}

// The parameters are unnamed because none is used; they keep the signature that scripts call with.
// Nothing is attempted beyond the log line.
int32_t TransportConnectWithTestSettings(int32_t, ScriptObject*, int32_t, int32_t, uint8_t*, ScriptObject*)
{
    LogBinding("Transport: connecting with test settings is not supported");
    return 0;
}

uint8_t TransportCloseConnection(int32_t host, int32_t connection, uint8_t* error)
{
    return ScriptBoolResult(GetTransportManager().CloseConnection(host, uint16_t(connection), error));
}

// --------------------------------------------------------------------------- messages

uint8_t TransportQueueMessage(int32_t host, int32_t connection, int32_t channel, ScriptObject* bytes, int32_t size,
                              uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    const uint8_t* data = nullptr;
    // A refused size ends the call before the manager is reached, with the reason already in
    // error. Past this check size is not negative, so the cast to unsigned below keeps its value.
    if (!SendSize(bytes, size, error, data))
        return ScriptBoolResult(false);
    return ScriptBoolResult(
        manager.QueueMessage(host, uint16_t(connection), uint8_t(channel), data, uint32_t(size), error));
}

int32_t TransportPollEvent(int32_t* host, int32_t* connection, int32_t* channel, ScriptObject* bytes,
                           int32_t bufferSize, int32_t* receivedSize, uint8_t* error)
{
    // The 0 fills the host argument, which PollInto leaves unread when any host will do.
    return PollInto(true, 0, host, connection, channel, bytes, bufferSize, receivedSize, error);
}

int32_t TransportPollHostEvent(int32_t host, int32_t* connection, int32_t* channel, ScriptObject* bytes,
                               int32_t bufferSize, int32_t* receivedSize, uint8_t* error)
{
    // The caller already knows the host, so there is no host output to fill.
    return PollInto(false, host, nullptr, connection, channel, bytes, bufferSize, receivedSize, error);
}

// --------------------------------------------------------------------------- discovery

int32_t TransportSetDiscoveryCredentials(int32_t host, int32_t key, int32_t version, int32_t subVersion,
                                         uint8_t* error)
{
    // The script gets 0 whatever happens; what became of the call can show only in error.
    GetTransportManager().SetDiscoveryCredentials(host, key, version, subVersion, error);
    return 0;
}

uint8_t TransportStartDiscoveryBroadcast(int32_t host, int32_t port, int32_t key, int32_t version,
                                         int32_t subVersion, int32_t interval, uint8_t* error)
{
    // A broadcast without a payload is the same manager call with a null pointer and a size of 0.
    return ScriptBoolResult(GetTransportManager().StartDiscoveryBroadcast(host, port, key, version, subVersion,
                                                                          nullptr, 0, interval, error));
}

uint8_t TransportStartDiscoveryBroadcastWithPayload(int32_t host, int32_t port, int32_t key, int32_t version,
                                                    int32_t subVersion, ScriptObject* bytes, int32_t size,
                                                    int32_t interval, uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    const uint8_t* data = nullptr;
    if (!SendSize(bytes, size, error, data))
        return ScriptBoolResult(false);
    return ScriptBoolResult(
        manager.StartDiscoveryBroadcast(host, port, key, version, subVersion, data, uint32_t(size), interval, error));
}

void TransportStopDiscoveryBroadcast()
{
    GetTransportManager().StopDiscoveryBroadcast();
}

uint8_t TransportIsDiscoveryBroadcasting()
{
    return ScriptBoolResult(GetTransportManager().IsDiscoveryBroadcasting());
}

// --------------------------------------------------------------------------- relay, information, prepared messages

int32_t TransportReceivedMessageCount()
{
    return GetTransportManager().ReceivedMessageCount();
}

int32_t TransportConnectThroughRelay(int32_t host, ScriptObject* address, int32_t port, int32_t requestedId,
                                     int32_t relayIdB, uint32_t credential0, uint32_t credential1,
                                     uint32_t credential2, uint32_t credential3, int32_t nodeNumber, int32_t rate,
                                     float burstFactor, uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    const String text = Text(address);
    // Scripts pass four separate 32-bit values, while the manager takes one array, so their order
    // here matters. The array lives on the stack and is gone once this function returns.
    const uint32_t credentials[4] = {credential0, credential1, credential2, credential3};
    return manager.ConnectThroughRelay(host, text.c_str(), uint16_t(port), uint16_t(requestedId), uint16_t(relayIdB),
                                       credentials, uint16_t(nodeNumber), uint32_t(rate), burstFactor, error);
}

void TransportOpenRelaySession(int32_t host, ScriptObject* address, int32_t port, uint32_t credential0,
                               uint32_t credential1, uint32_t credential2, uint32_t credential3, int32_t nodeNumber,
                               uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    const String text = Text(address);
    const uint32_t credentials[4] = {credential0, credential1, credential2, credential3};
    manager.OpenRelaySession(host, text.c_str(), uint16_t(port), credentials, uint16_t(nodeNumber), error);
}

void TransportCloseRelaySession(int32_t host, uint8_t* error)
{
    GetTransportManager().CloseRelaySession(host, error);
}

int32_t TransportPollRelaySession(int32_t host, uint8_t* error)
{
    return int32_t(GetTransportManager().PollRelaySession(host, error));
}

ScriptObject* TransportDescribeConnection(int32_t host, int32_t connection, int32_t* port, int64_t* relayValue,
                                          int32_t* relayIdB, uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    // Zero-filled, so the buffer holds a terminated text even if nothing is written to it. Its
    // size goes along to tell the manager the limit of 256 bytes.
    char text[256] = {};
    int32_t portValue = 0;
    uint64_t value = 0;
    uint16_t idB = 0;
    // On failure port, relayValue and relayIdB stay untouched, so a script must not read them
    // without looking at error first.
    if (!manager.DescribeConnection(host, uint16_t(connection), text, sizeof(text), &portValue, &value, &idB, error))
        return NewScriptString("");
    if (port)
        *port = portValue;
    if (relayValue)
        *relayValue = int64_t(value);
    if (relayIdB)
        *relayIdB = idB;
    return NewScriptString(text);
}

// A prepared message is used in three steps: prepare it here, send it with
// TransportSendPreparedMessage to each connection that should get it, then let it go with
// TransportReleasePreparedMessage. The later calls carry no bytes, so they depend on what this one
// gave the manager for the host.
uint8_t TransportPrepareSharedMessage(int32_t host, int32_t channel, ScriptObject* bytes, int32_t size,
                                      uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    const uint8_t* data = nullptr;
    if (!SendSize(bytes, size, error, data))
        return ScriptBoolResult(false);
    return ScriptBoolResult(manager.PrepareSharedMessage(host, uint8_t(channel), data, uint32_t(size), error));
}

uint8_t TransportSendPreparedMessage(int32_t host, int32_t connection, uint8_t* error)
{
    return ScriptBoolResult(GetTransportManager().SendPreparedMessage(host, uint16_t(connection), error));
}

uint8_t TransportReleasePreparedMessage(int32_t host, uint8_t* error)
{
    return ScriptBoolResult(GetTransportManager().ReleasePreparedMessage(host, error));
}

int32_t TransportRoundTripTime(int32_t host, int32_t connection, uint8_t* error)
{
    return int32_t(GetTransportManager().GetRoundTripTime(host, uint16_t(connection), error));
}

int32_t TransportLostPackets(int32_t host, int32_t connection, uint8_t* error)
{
    return int32_t(GetTransportManager().GetLostPackets(host, uint16_t(connection), error));
}

// Two script names lead here, GetOutgoingPacketRate and GetSentPacketRate, so a change shows under
// both.
int32_t TransportOutgoingPacketRate(int32_t host, int32_t connection, uint8_t* error)
{
    return int32_t(GetTransportManager().GetOutgoingPacketRate(host, uint16_t(connection), error));
}

int32_t TransportIncomingPacketRate(int32_t host, int32_t connection, uint8_t* error)
{
    return int32_t(GetTransportManager().GetIncomingPacketRate(host, uint16_t(connection), error));
}

// peerClock travels as int32_t, the type TransportClockValue returns. The cast back to unsigned
// restores the same 32 bits, so a reading that looks negative to the script, such as -1, goes on
// as 4294967295.
int32_t TransportRemoteDelay(int32_t host, int32_t connection, int32_t peerClock, uint8_t* error)
{
    return int32_t(GetTransportManager().GetRemoteDelay(host, uint16_t(connection), uint32_t(peerClock), error));
}

ScriptObject* TransportDiscoverySender(int32_t host, int32_t* port, uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    char text[256] = {};
    int32_t portValue = 0;
    // As in TransportDescribeConnection, port is written only on success, so a script checks error
    // before it trusts the value.
    if (!manager.GetDiscoverySender(host, text, sizeof(text), &portValue, error))
        return NewScriptString("");
    if (port)
        *port = portValue;
    return NewScriptString(text);
}

void TransportDiscoveryPayload(int32_t host, ScriptObject* bytes, int32_t bufferSize, int32_t* receivedSize,
                               uint8_t* error)
{
    TransportManager& manager = GetTransportManager();
    uint8_t* buffer = nullptr;
    const uint32_t capacity = ReceiveCapacity(bytes, bufferSize, buffer);
    uint32_t size = 0;
    manager.GetDiscoveryPayload(host, buffer, capacity, &size, error);
    // Reported whatever the outcome, unlike in PollInto: size starts at 0, so the script reads 0
    // if the manager leaves it alone.
    if (receivedSize)
        *receivedSize = int32_t(size);
}

// --------------------------------------------------------------------------- options

void TransportMakeOptions(ScriptObject* self)
{
    // Checked before anything is allocated: without a script object nothing would hold the new
    // record, and it could not be freed later.
    if (!self)
        RaiseScriptException("Transport options need their script object");
    // From here on the script object holds the pointer to the record, and Destroy has to be called
    // through that object to free it. Make belongs once to each object.
    SetScriptWrapperTarget(self, NewTagged<TransportOptions>(kTransportCategory));
}

void TransportSetThreadingMode(ScriptObject* self, int32_t value)
{
    // This setter keeps 8 bits and the three below keep 16, so values up to 255 and up to 65535
    // pass unchanged.
    Options(self).threadingMode = uint8_t(value);
}

void TransportSetReceivePoolSize(ScriptObject* self, int32_t value)
{
    Options(self).receivePoolSize = uint16_t(value);
}

void TransportSetSendPoolSize(ScriptObject* self, int32_t value)
{
    Options(self).sendPoolSize = uint16_t(value);
}

void TransportSetPacketBufferSize(ScriptObject* self, int32_t value)
{
    Options(self).packetBufferSize = uint16_t(value);
}

void TransportMakeTestSettings(ScriptObject* self, int32_t a, int32_t b, int32_t c, int32_t d, float factor)
{
    if (!self)
        RaiseScriptException("Test settings need their script object");
    // The record is filled before it is attached, so the script object does not point at half-set
    // values. The last line hands it over, and TransportDestroyPlainRecord frees it later.
    auto* record = NewTagged<TransportTestSettings>(kTransportCategory);
    record->values[0] = a;
    record->values[1] = b;
    record->values[2] = c;
    record->values[3] = d;
    record->factor = factor;
    SetScriptWrapperTarget(self, record);
}

// Works on untyped memory and runs no destructor of the record, so it fits only the options and
// test settings; profiles and layouts have their own Destroy functions. The category is the one
// both records were allocated under.
void TransportDestroyPlainRecord(ScriptObject* self)
{
    // Both plain records hold no pointers: one free fits either.
    void* native = &Record<char>(self, "transport record");
    FreeTagged(native, kTransportCategory);
    // With the target cleared, a second Destroy raises in Record instead of freeing the same
    // memory again.
    SetScriptWrapperTarget(self, nullptr);
}

// --------------------------------------------------------------------------- profiles

void TransportMakeProfile(ScriptObject* self)
{
    if (!self)
        RaiseScriptException("A connection profile needs its script object");
    SetScriptWrapperTarget(self, NewTagged<ConnectionProfile>(kTransportCategory));
}

void TransportDestroyProfile(ScriptObject* self)
{
    DeleteTagged(&Profile(self), kTransportCategory);
    SetScriptWrapperTarget(self, nullptr);
}

ScriptObject* TransportProfileText(ScriptObject* self)
{
    // Called only for its check: an object without a record raises before any text is made. The
    // text itself takes nothing from the profile.
    Profile(self);
    return NewScriptString("");
}

uint8_t TransportAddChannel(ScriptObject* self, int32_t kind)
{
    return Profile(self).AddChannel(uint8_t(kind));
}

int32_t TransportGetChannel(ScriptObject* self, int32_t index)
{
    ConnectionProfile& profile = Profile(self);
    // An empty profile has no valid index at all, so it gets its own message before GetChannel is
    // asked.
    if (profile.GetChannelCount() == 0)
        RaiseOutOfRange("The profile has no channels");
    // The index goes on as unsigned: -1 becomes 4294967295, above any real channel count.
    return profile.GetChannel(uint32_t(index));
}

int32_t TransportChannelCount(ScriptObject* self)
{
    return uint8_t(Profile(self).GetChannelCount());
}

uint8_t TransportSetDatagramSize(ScriptObject* self, int32_t size)
{
    // A refusal raises, so a script that gets an answer from this function gets true.
    if (!Profile(self).SetMaxDatagramSize(uint16_t(size)))
        RaiseOutOfRange("A datagram size below 28 bytes cannot carry a packet");
    return ScriptBoolResult(true);
}

// Stamps out one setter for each field below. Type is the width that is kept: a PeerLossLimit of
// 300 is stored as 44, its low 8 bits, while the uint32_t entries take every value whole. The
// binding list further down refers to the generated names, so renaming an entry here means
// changing it there too.
#define TRANSPORT_PROFILE_SETTER(Name, Field, Type)                                                          \
    void TransportSet##Name(ScriptObject* self, uint32_t value) { Profile(self).Field = Type(value); }
TRANSPORT_PROFILE_SETTER(ResendCeiling, ResendCeiling, uint32_t)
TRANSPORT_PROFILE_SETTER(HandshakeRetryDelay, HandshakeRetryDelay, uint32_t)
TRANSPORT_PROFILE_SETTER(KeepAliveDelay, KeepAliveDelay, uint32_t)
TRANSPORT_PROFILE_SETTER(QuickKeepAliveDelay, QuickKeepAliveDelay, uint32_t)
TRANSPORT_PROFILE_SETTER(UrgentResendDelay, UrgentResendDelay, uint32_t)
TRANSPORT_PROFILE_SETTER(AckSpacing, AckSpacing, uint32_t)
TRANSPORT_PROFILE_SETTER(TickLength, TickLength, uint32_t)
TRANSPORT_PROFILE_SETTER(PeerLossLimit, PeerLossLimit, uint8_t)
TRANSPORT_PROFILE_SETTER(PeerOverflowLimit, PeerOverflowLimit, uint8_t)
TRANSPORT_PROFILE_SETTER(HandshakeAttempts, HandshakeAttempts, uint8_t)
TRANSPORT_PROFILE_SETTER(BundleSizeLimit, BundleSizeLimit, uint16_t)
TRANSPORT_PROFILE_SETTER(BundleCountLimit, BundleCountLimit, uint16_t)
TRANSPORT_PROFILE_SETTER(SendQueueLimit, SendQueueLimit, uint16_t)
#undef TRANSPORT_PROFILE_SETTER

void TransportSetWebSocketReceiveBuffer(ScriptObject* self, int32_t value)
{
    Profile(self).WebSocketReceiveBuffer = uint16_t(value);
}

void TransportSetWideAcks(ScriptObject* self, uint8_t wide)
{
    Profile(self).SetWideAcks(wide != 0);
}

void TransportSetSecondFlag(ScriptObject* self, uint8_t value)
{
    // Any non-zero byte is stored as 1, so code that compares the field with 1 also works for a
    // script value of 5.
    Profile(self).SecondFlag = value != 0 ? 1 : 0;
}

// --------------------------------------------------------------------------- layouts

void TransportMakeLayout(ScriptObject* self, ScriptObject* profile, int32_t generalCount)
{
    if (!self)
        RaiseScriptException("A host layout needs its script object");
    // The profile is looked up before the layout is allocated: if it is null or destroyed, the
    // raise leaves no unattached layout behind.
    ConnectionProfile& source = Profile(profile);
    SetScriptWrapperTarget(self, NewTagged<HostLayout>(kTransportCategory, source, uint16_t(generalCount)));
}

void TransportDestroyLayout(ScriptObject* self)
{
    DeleteTagged(&Layout(self), kTransportCategory);
    SetScriptWrapperTarget(self, nullptr);
}

int32_t TransportAddSpecialProfile(ScriptObject* self, ScriptObject* profile)
{
    HostLayout& layout = Layout(self);
    if (!profile)
        RaiseScriptException("A special profile cannot be null");
    return uint16_t(layout.AddSpecialProfile(Profile(profile)));
}

void TransportSetFirstPoolSize(ScriptObject* self, int32_t value)
{
    Layout(self).poolSizeA = uint16_t(value);
}

void TransportSetSecondPoolSize(ScriptObject* self, int32_t value)
{
    Layout(self).poolSizeB = uint16_t(value);
}

void TransportSetLayoutFactor(ScriptObject* self, float value)
{
    Layout(self).factor = value;
}

// --------------------------------------------------------------------------- table and registration

namespace
{

// Adjacent string literals join at compile time, so the member Connect becomes
// GannetCore.Transport::Connect.
#define TRANSPORT_NAME(member) "GannetCore.Transport::" member
// The one list of bindings. Each X line holds a script name and its function, and the list is
// expanded twice below, so names and functions cannot drift apart and a new binding needs one
// line. Both plain-record Destroy entries share a function, and the last three lines register the
// ObjectJson functions along with the transport.
#define TRANSPORT_BINDINGS(X)                                                                                \
    X(TRANSPORT_NAME("InitialiseDefaults"), TransportInitialiseDefaults)                                    \
    X(TRANSPORT_NAME("Initialise"), TransportInitialise)                                                    \
    X(TRANSPORT_NAME("Shutdown"), TransportShutdown)                                                        \
    X(TRANSPORT_NAME("IsReady"), TransportIsReady)                                                          \
    X(TRANSPORT_NAME("GetPacketBufferSize"), TransportPacketBufferSize)                                     \
    X(TRANSPORT_NAME("GetClock"), TransportClockValue)                                                      \
    X(TRANSPORT_NAME("GetThreadPassTime"), TransportThreadPassTime)                                         \
    X(TRANSPORT_NAME("GetSentMessageCount"), TransportSentMessageCount)                                     \
    X(TRANSPORT_NAME("SetValueTableEntry"), TransportSetValueTableEntry)                                    \
    X(TRANSPORT_NAME("RaiseIdCounter"), TransportRaiseIdCounter)                                            \
    X(TRANSPORT_NAME("TakeNextId"), TransportTakeNextId)                                                    \
    X(TRANSPORT_NAME("OpenHost"), TransportOpenHost)                                                        \
    X(TRANSPORT_NAME("OpenHostOnAddress"), TransportOpenHostOnAddress)                                      \
    X(TRANSPORT_NAME("OpenWebSocketHost"), TransportOpenWebSocketHost)                                      \
    X(TRANSPORT_NAME("OpenWebSocketHostOnAddress"), TransportOpenWebSocketHostOnAddress)                    \
    X(TRANSPORT_NAME("CloseHost"), TransportCloseHost)                                                      \
    X(TRANSPORT_NAME("Connect"), TransportConnect)                                                          \
    X(TRANSPORT_NAME("ConnectToSocketAddress"), TransportConnectToSocketAddress)                            \
    X(TRANSPORT_NAME("ConnectWithTestSettings"), TransportConnectWithTestSettings)                          \
    X(TRANSPORT_NAME("CloseConnection"), TransportCloseConnection)                                          \
    X(TRANSPORT_NAME("QueueMessage"), TransportQueueMessage)                                                \
    X(TRANSPORT_NAME("PollEvent"), TransportPollEvent)                                                      \
    X(TRANSPORT_NAME("PollHostEvent"), TransportPollHostEvent)                                              \
    X(TRANSPORT_NAME("SetDiscoveryCredentials"), TransportSetDiscoveryCredentials)                          \
    X(TRANSPORT_NAME("StartDiscoveryBroadcast"), TransportStartDiscoveryBroadcast)                          \
    X(TRANSPORT_NAME("StartDiscoveryBroadcastWithPayload"), TransportStartDiscoveryBroadcastWithPayload)    \
    X(TRANSPORT_NAME("StopDiscoveryBroadcast"), TransportStopDiscoveryBroadcast)                            \
    X(TRANSPORT_NAME("IsDiscoveryBroadcasting"), TransportIsDiscoveryBroadcasting)                          \
    X(TRANSPORT_NAME("GetDiscoverySender"), TransportDiscoverySender)                                      \
    X(TRANSPORT_NAME("GetDiscoveryPayload"), TransportDiscoveryPayload)                                    \
    X(TRANSPORT_NAME("GetReceivedMessageCount"), TransportReceivedMessageCount)                            \
    X(TRANSPORT_NAME("ConnectThroughRelay"), TransportConnectThroughRelay)                                 \
    X(TRANSPORT_NAME("OpenRelaySession"), TransportOpenRelaySession)                                       \
    X(TRANSPORT_NAME("CloseRelaySession"), TransportCloseRelaySession)                                     \
    X(TRANSPORT_NAME("PollRelaySession"), TransportPollRelaySession)                                       \
    X(TRANSPORT_NAME("DescribeConnection"), TransportDescribeConnection)                                   \
    X(TRANSPORT_NAME("PrepareSharedMessage"), TransportPrepareSharedMessage)                               \
    X(TRANSPORT_NAME("SendPreparedMessage"), TransportSendPreparedMessage)                                 \
    X(TRANSPORT_NAME("ReleasePreparedMessage"), TransportReleasePreparedMessage)                           \
    X(TRANSPORT_NAME("GetRoundTripTime"), TransportRoundTripTime)                                          \
    X(TRANSPORT_NAME("GetLostPackets"), TransportLostPackets)                                              \
    X(TRANSPORT_NAME("GetOutgoingPacketRate"), TransportOutgoingPacketRate)                                \
    X(TRANSPORT_NAME("GetIncomingPacketRate"), TransportIncomingPacketRate)                                \
    X(TRANSPORT_NAME("GetSentPacketRate"), TransportOutgoingPacketRate)                                    \
    X(TRANSPORT_NAME("GetRemoteDelay"), TransportRemoteDelay)                                              \
    X("GannetCore.TransportOptions::Make", TransportMakeOptions)                                            \
    X("GannetCore.TransportOptions::SetThreadingMode", TransportSetThreadingMode)                           \
    X("GannetCore.TransportOptions::SetReceivePoolSize", TransportSetReceivePoolSize)                       \
    X("GannetCore.TransportOptions::SetSendPoolSize", TransportSetSendPoolSize)                             \
    X("GannetCore.TransportOptions::SetPacketBufferSize", TransportSetPacketBufferSize)                     \
    X("GannetCore.TransportOptions::Destroy", TransportDestroyPlainRecord)                                  \
    X("GannetCore.ConnectionProfile::Make", TransportMakeProfile)                                           \
    X("GannetCore.ConnectionProfile::Destroy", TransportDestroyProfile)                                     \
    X("GannetCore.ConnectionProfile::GetText", TransportProfileText)                                        \
    X("GannetCore.ConnectionProfile::AddChannel", TransportAddChannel)                                      \
    X("GannetCore.ConnectionProfile::GetChannel", TransportGetChannel)                                      \
    X("GannetCore.ConnectionProfile::GetChannelCount", TransportChannelCount)                               \
    X("GannetCore.ConnectionProfile::SetMaxDatagramSize", TransportSetDatagramSize)                         \
    X("GannetCore.ConnectionProfile::SetResendCeiling", TransportSetResendCeiling)                          \
    X("GannetCore.ConnectionProfile::SetHandshakeRetryDelay", TransportSetHandshakeRetryDelay)              \
    X("GannetCore.ConnectionProfile::SetKeepAliveDelay", TransportSetKeepAliveDelay)                        \
    X("GannetCore.ConnectionProfile::SetQuickKeepAliveDelay", TransportSetQuickKeepAliveDelay)              \
    X("GannetCore.ConnectionProfile::SetUrgentResendDelay", TransportSetUrgentResendDelay)                  \
    X("GannetCore.ConnectionProfile::SetAckSpacing", TransportSetAckSpacing)                                \
    X("GannetCore.ConnectionProfile::SetTickLength", TransportSetTickLength)                                \
    X("GannetCore.ConnectionProfile::SetPeerLossLimit", TransportSetPeerLossLimit)                          \
    X("GannetCore.ConnectionProfile::SetPeerOverflowLimit", TransportSetPeerOverflowLimit)                  \
    X("GannetCore.ConnectionProfile::SetHandshakeAttempts", TransportSetHandshakeAttempts)                  \
    X("GannetCore.ConnectionProfile::SetBundleSizeLimit", TransportSetBundleSizeLimit)                      \
    X("GannetCore.ConnectionProfile::SetBundleCountLimit", TransportSetBundleCountLimit)                    \
    X("GannetCore.ConnectionProfile::SetSendQueueLimit", TransportSetSendQueueLimit)                        \
    X("GannetCore.ConnectionProfile::SetWebSocketReceiveBuffer", TransportSetWebSocketReceiveBuffer)        \
    X("GannetCore.ConnectionProfile::SetWideAcks", TransportSetWideAcks)                                    \
    X("GannetCore.ConnectionProfile::SetSecondFlag", TransportSetSecondFlag)                                \
    X("GannetCore.HostLayout::Make", TransportMakeLayout)                                                   \
    X("GannetCore.HostLayout::Destroy", TransportDestroyLayout)                                             \
    X("GannetCore.HostLayout::AddSpecialProfile", TransportAddSpecialProfile)                               \
    X("GannetCore.HostLayout::SetFirstPoolSize", TransportSetFirstPoolSize)                                 \
    X("GannetCore.HostLayout::SetSecondPoolSize", TransportSetSecondPoolSize)                               \
    X("GannetCore.HostLayout::SetFactor", TransportSetLayoutFactor)                                         \
    X("GannetCore.TransportTestSettings::Make", TransportMakeTestSettings)                                  \
    X("GannetCore.TransportTestSettings::Destroy", TransportDestroyPlainRecord)                             \
    X("GannetCore.ObjectJson::Write", WriteScriptObjectJson)                                                \
    X("GannetCore.ObjectJson::Create", CreateScriptObjectFromJson)                                          \
    X("GannetCore.ObjectJson::Fill", FillScriptObjectFromJson)

#define TRANSPORT_BINDING_NAME(name, function) name,
#define TRANSPORT_BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Both arrays come from the same list in the same order, so equal positions belong together. The
// null entry closes each, since the table holds no count.
const char* const kTransportBindingNames[] = {TRANSPORT_BINDINGS(TRANSPORT_BINDING_NAME) nullptr};
const void* const kTransportBindingFunctions[] = {TRANSPORT_BINDINGS(TRANSPORT_BINDING_FUNCTION) nullptr};

// An empty callback: nothing is created or destroyed for the transport at these points, yet both
// slots get a function to call.
void NothingForTransportInterfaces()
{
}

} // namespace

const ScriptBindingTable kTransportScriptBindings = {kTransportBindingNames, kTransportBindingFunctions};

void RegisterTransportBindings()
{
    RegisterScriptBindingTable(kTransportScriptBindings);
}

// Only registers callbacks and binds nothing itself: RegisterTransportBindings is handed over by
// address and runs when the registerBindings callbacks are invoked. The create and destroy slots
// both get the empty function.
void RegisterModule_UdpTransport()
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterTransportBindings, nullptr);
    callbacks->createInterfaces.Register(&NothingForTransportInterfaces, nullptr);
    callbacks->destroyInterfaces.Register(&NothingForTransportInterfaces, nullptr);
}
