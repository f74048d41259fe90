// The application side of a UDP host's messages beyond single records:
// fragmented sends and their reassembly, the prepared shared message,
// connection information, the discovery event's sender and payload, and the
// host's relay session.
#include "app/transport/HostEngine.h"
#include "app/transport/TransportManager.h"
#include "app/transport/TransportRefusal.h"
#include "core/memory/NewTagged.h"

#include <cstdio>
#include <cstring>
#include <new>

// Fragments of one incoming message, by index.
struct TransportFragmentTable
{
    // Set once when PollOne creates the table and kept by DropFragments, because
    // DeliverReassembled reports the connection and channel from here.
    uint16_t connectionId = 0;
    uint8_t channel = 0;
    uint8_t incomingId = 0; // 0: none in progress
    // Counts the filled entries of parts; a repeated index does not raise it, so received == count
    // means that no part is missing.
    uint8_t received = 0;
    uint8_t count = 0;
    // The table owns these records until DropFragments releases them.
    TransportMessage* parts[kMostMessageFragments] = {};
};

using transport_refusal::LogRefusal;
using transport_refusal::SetError;

namespace transport_host_messages_detail
{
// Empties the table but keeps its block, connection and channel, so the next message of the
// channel can use it again.
void DropFragments(TransportFragmentTable& table)
{
    for (TransportMessage*& part : table.parts)
        if (part)
        {
            part->Release();
            part = nullptr;
        }
    table.incomingId = table.received = table.count = 0;
}

// The largest part of a fragmented message one record of the connection carries.
uint32_t FragmentPiece(const ConnectionProfile& profile, uint32_t header, uint32_t recordCapacity)
{
    // A reliable fragmented header is 3 + 2 + 3 = 8 bytes, so the overhead is 2 x 8 + 28 = 44 and
    // a datagram of 1500 leaves 1456. The default payload of 500 is below that and stays.
    const uint32_t overhead = 2 * header + kMinimumDatagramSize;
    // A payload of 0 counts as 1, since callers divide by the piece size.
    uint32_t piece = profile.FragmentPayload ? profile.FragmentPayload : 1;
    if (profile.MaxDatagramSize > overhead && piece > profile.MaxDatagramSize - overhead)
        piece = profile.MaxDatagramSize - overhead;
    if (piece > recordCapacity)
        piece = recordCapacity;
    return piece ? piece : 1;
}

// True when the table now holds the whole message; the record is kept by the
// table or released.
bool AcceptFragment(TransportFragmentTable& table, TransportMessage* message)
{
    const uint8_t id = message->fragmentId;
    const uint8_t index = message->fragmentIndex;
    // Id 0 marks an empty table and so cannot name a message, and a count above
    // kMostMessageFragments would index past parts.
    if (id == 0 || message->fragmentCount == 0 || message->fragmentCount > kMostMessageFragments)
    {
        message->Release();
        return false;
    }
    if (table.incomingId != 0 && !IsSequenceNewer8(id, table.incomingId))
    {
        // An older message's fragment, a duplicate or an index outside the message.
        if (id != table.incomingId || index >= table.count || table.parts[index])
        {
            message->Release();
            return false;
        }
        table.parts[index] = message;
        // The count comes from the first fragment taken for this id. With 3 parts the call that
        // stores the third one answers true, whatever order they arrived in.
        return ++table.received == table.count;
    }
    // A newer message discards the incomplete one.
    DropFragments(table);
    // The index is tested against the new message's own count, because the table was just emptied
    // and its count is 0.
    if (index >= message->fragmentCount)
    {
        message->Release();
        return false;
    }
    table.incomingId = id;
    table.count = message->fragmentCount;
    table.received = 1;
    table.parts[index] = message;
    // A message of one fragment is complete at once; a larger one waits for the branch above.
    return table.count == 1;
}
} // namespace transport_host_messages_detail

// Lays the channels of all connections in one array, with channelBase holding the index where a
// connection's channels start. With one special profile of 3 channels and a default profile of 2,
// ids 1, 2 and 3 start at 0, 3 and 5. A false answer can leave channelBase allocated, which
// FreeHostChannels then frees.
bool MakeHostChannels(TransportHost& host)
{
    const uint32_t records = host.engine->ConnectionCount();
    host.channelBase = static_cast<uint32_t*>(TransportAllocate(uint32_t(sizeof(uint32_t)) * records));
    if (!host.channelBase)
        return false;
    uint32_t total = 0;
    for (uint32_t id = 0; id < records; ++id)
    {
        host.channelBase[id] = total;
        // Record 0 is no connection and has no profile to ask, so it adds nothing.
        total += id ? host.layout->ProfileOfConnection(id).GetChannelCount() : 0;
    }
    // Without channels the array stays null and this still counts as success; code that walks the
    // channels has to allow for that.
    if (total == 0)
        return true;
    host.channels =
        static_cast<TransportHostChannel*>(TransportAllocate(uint32_t(sizeof(TransportHostChannel)) * total));
    if (!host.channels)
        return false;
    // The block is raw memory, so the entries are constructed in place before their fragments
    // pointers are read.
    for (uint32_t i = 0; i < total; ++i)
        new (&host.channels[i]) TransportHostChannel();
    return true;
}

void FreeHostChannels(TransportHost& host)
{
    // Finding the tables takes the engine's connection count and the layout's profiles, so both
    // must still exist here. Without the engine the walk is skipped and just the blocks themselves
    // are freed.
    if (host.channels && host.channelBase && host.engine)
    {
        const uint32_t records = host.engine->ConnectionCount();
        for (uint32_t id = 1; id < records; ++id)
        {
            const uint32_t count = host.layout->ProfileOfConnection(id).GetChannelCount();
            for (uint32_t k = 0; k < count; ++k)
                if (TransportFragmentTable* table = host.channels[host.channelBase[id] + k].fragments)
                {
                    transport_host_messages_detail::DropFragments(*table);
                    // PollOne built the table with placement new in a transport block, so it is
                    // destroyed and freed in two steps, after its records were released.
                    table->~TransportFragmentTable();
                    TransportFree(table);
                }
        }
    }
    TransportFree(host.channels);
    TransportFree(host.channelBase);
    TransportFree(host.prepared);
    host.channels = nullptr;
    host.channelBase = nullptr;
    host.prepared = nullptr;
    // This pointed into one of the tables just freed.
    host.reassembled = nullptr;
}

// Copies a message into pool records and pushes them on the host's outgoing queue. True means
// queued, not sent. The bytes are copied before the return, so the caller may reuse its buffer.
// The error is written on refusal alone, and waking the network thread is left to the caller.
bool TransportManager::QueueOnHost(TransportHost& host, uint16_t connectionId, uint8_t channelId,
                                   const void* bytes, uint32_t size, uint8_t* error, bool fromPrepared)
{
    // While a message is prepared, sends are accepted from SendPreparedMessage alone, which passes
    // fromPrepared.
    if (host.prepared && !fromPrepared)
    {
        LogRefusal("the host holds a prepared message: release it before sending others");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    HostEngine& engine = *host.engine;
    // The id is checked first because it indexes the slots. A connection whose open event has not
    // been polled yet is still kStateConnectedUnreported and is refused here too.
    if (connectionId == 0 || connectionId >= engine.ConnectionCount() ||
        engine.Slot(connectionId).state.load(std::memory_order_acquire) != kStateConnected)
    {
        SetError(error, kTransportInvalidConnection);
        return false;
    }
    const ConnectionProfile& profile = host.layout->ProfileOfConnection(connectionId);
    if (channelId >= profile.GetChannelCount())
    {
        LogRefusal("the channel is not one of the connection's");
        SetError(error, kTransportInvalidChannel);
        return false;
    }
    const ChannelKindInfo& info = GetChannelKindInfo(profile.GetChannels()[channelId]);
    const uint32_t header = info.headerSize;
    if (!(info.flags & kChannelFragmented))
    {
        // One record per message: what a datagram holds beside its headers.
        if (size + 2 * header + kMinimumDatagramSize > profile.MaxDatagramSize ||
            size > host.outgoingPool->Capacity())
        {
            // With a 3-byte header and a datagram of 1500, the largest size is 1500 - 28 - 6 =
            // 1466, provided that a pool record holds as much.
            LogRefusal("the message does not fit one datagram of its connection",
                       transport_refusal::kWarningMode);
            SetError(error, kTransportMessageTooLarge);
            return false;
        }
        TransportMessage* record = host.outgoingPool->Take();
        if (!record)
        {
            LogRefusal("no message record is free");
            SetError(error, kTransportOutOfResources);
            return false;
        }
        record->connectionId = connectionId;
        record->channel = channelId;
        // MaxDatagramSize has 16 bits, so a size that passed the datagram test fits the cast.
        record->length = uint16_t(size);
        std::memcpy(record->Data(), bytes, size);
        if (!host.outgoing->Push(record))
        {
            // A record that was not queued still belongs to this call and has to go back.
            record->Release();
            SetError(error, kTransportOutOfResources);
            return false;
        }
        return true;
    }

    const uint32_t piece =
        transport_host_messages_detail::FragmentPiece(profile, header, host.outgoingPool->Capacity());
    // Rounds up: 1200 bytes in pieces of 500 give (1200 + 499) / 500 = 3 parts of 500, 500 and 200
    // bytes.
    const uint32_t count = (size + piece - 1) / piece;
    // The free count is tested up front, so a message that clearly cannot fit is refused before a
    // record is taken.
    if (count > kMostMessageFragments || count > profile.SendQueueLimit || host.outgoingPool->FreeCount() < count)
    {
        LogRefusal("the message needs more fragments than the connection has room for",
                   transport_refusal::kWarningMode);
        SetError(error, kTransportOutOfResources);
        return false;
    }
    // The records are gathered before the first is queued. Running out halfway then gives them
    // back without a partial message in the queue and without using up a fragment id.
    TransportMessage* records[kMostMessageFragments];
    for (uint32_t i = 0; i < count; ++i)
    {
        records[i] = host.outgoingPool->Take();
        if (!records[i])
        {
            for (uint32_t k = 0; k < i; ++k)
                records[k]->Release();
            LogRefusal("no message record is free for a fragment", transport_refusal::kWarningMode);
            SetError(error, kTransportOutOfResources);
            return false;
        }
    }
    TransportHostChannel& channel = host.channels[host.channelBase[connectionId] + channelId];
    // Ids run from 1 to 255 and skip 0, which the receiving table reads as no message in progress.
    channel.outgoingFragmentId = channel.outgoingFragmentId == 255 ? 1 : uint8_t(channel.outgoingFragmentId + 1);
    const auto* from = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i)
    {
        TransportMessage* record = records[i];
        // The last part carries the remainder; the parts before it are full pieces, which is why
        // part i starts at i * piece.
        const uint32_t part = size - i * piece < piece ? size - i * piece : piece;
        record->connectionId = connectionId;
        record->channel = channelId;
        record->length = uint16_t(part);
        record->fragmentId = channel.outgoingFragmentId;
        record->fragmentIndex = uint8_t(i);
        record->fragmentCount = uint8_t(count);
        std::memcpy(record->Data(), from + i * piece, part);
        if (!host.outgoing->Push(record))
        {
            // The queue grows by a node when it has none spare; a failure here leaves the message incomplete.
            for (uint32_t k = i; k < count; ++k)
                records[k]->Release();
            LogRefusal("a fragment could not be queued; the message is incomplete");
            SetError(error, kTransportOutOfResources);
            return false;
        }
    }
    return true;
}

// Stores one copy of a message in the host so that SendPreparedMessage can queue it for several
// connections. Success puts the host in a special mode: ordinary sends and PollOne are refused
// until ReleasePreparedMessage is called.
bool TransportManager::PrepareSharedMessage(int32_t hostId, uint8_t channelId, const void* bytes, uint32_t size,
                                            uint8_t* error)
{
    SetError(error, kTransportOk);
    if (size >= kLargestQueuedMessage)
    {
        LogRefusal("the message is too large to prepare");
        SetError(error, kTransportMessageTooLarge);
        return false;
    }
    if (size == 0)
    {
        LogRefusal("an empty message cannot be prepared");
        SetError(error, kTransportMalformedMessage);
        return false;
    }
    TransportHost* const entered = EnterHost(hostId, error);
    if (!entered)
        return false;
    TransportHost& host = *entered;
    if (host.prepared)
    {
        LogRefusal("the host holds a prepared message already");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    // The default profile decides channel and limits, because a prepared message goes to general
    // connections and those share this profile.
    const ConnectionProfile& profile = host.layout->defaultProfile;
    if (channelId >= profile.GetChannelCount())
    {
        LogRefusal("the channel is not one of the default profile's");
        SetError(error, kTransportInvalidChannel);
        return false;
    }
    if (!bytes)
    {
        LogRefusal("a prepared message needs its bytes");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    const ChannelKindInfo& info = GetChannelKindInfo(profile.GetChannels()[channelId]);
    if (info.flags & kChannelFragmented)
    {
        const uint32_t piece =
            transport_host_messages_detail::FragmentPiece(profile, info.headerSize, host.outgoingPool->Capacity());
        // Uses the same piece size as QueueOnHost, so the part count tested here is the one a
        // later send produces.
        if ((size + piece - 1) / piece > kMostPreparedPieces)
        {
            LogRefusal("a prepared message takes at most 32 fragments", transport_refusal::kWarningMode);
            SetError(error, kTransportMessageTooLarge);
            return false;
        }
    }
    else if (size + 2 * info.headerSize + kMinimumDatagramSize > profile.MaxDatagramSize ||
             size > host.outgoingPool->Capacity())
    {
        LogRefusal("the prepared message does not fit one datagram");
        SetError(error, kTransportMessageTooLarge);
        return false;
    }
    // The host keeps its own copy, so the caller's bytes need not outlive this call.
    host.prepared = static_cast<uint8_t*>(TransportAllocate(size));
    if (!host.prepared)
    {
        SetError(error, kTransportOutOfResources);
        return false;
    }
    std::memcpy(host.prepared, bytes, size);
    host.preparedSize = size;
    host.preparedChannel = channelId;
    return true;
}

// Queues the prepared message for one connection and leaves it prepared, so the same bytes can go
// to the next connection with another call.
bool TransportManager::SendPreparedMessage(int32_t hostId, uint16_t connectionId, uint8_t* error)
{
    TransportHost* const entered = EnterHost(hostId, error);
    if (!entered)
        return false;
    TransportHost& host = *entered;
    // Ids start with the special connections: with 2 of them, ids 1 and 2 are refused and 3 is the
    // first general one. Special profiles may have other channels and sizes than those the message
    // was checked against.
    if (connectionId <= host.layout->GetSpecialCount() || connectionId >= host.engine->ConnectionCount())
    {
        LogRefusal("a prepared message goes to general connections only",
                   transport_refusal::kWarningMode);
        SetError(error, kTransportInvalidConnection);
        return false;
    }
    if (!host.prepared)
    {
        LogRefusal("the host holds no prepared message");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    if (!QueueOnHost(host, connectionId, host.preparedChannel, host.prepared, host.preparedSize, error, true))
        return false;
    // The thread is notified once the records are in the queue, and m_Sent counts queued messages,
    // not refused ones.
    m_Thread.NotifyQueued();
    ++m_Sent;
    return true;
}

bool TransportManager::ReleasePreparedMessage(int32_t hostId, uint8_t* error)
{
    TransportHost* const entered = EnterHost(hostId, error);
    if (!entered)
        return false;
    TransportHost& host = *entered;
    if (!host.prepared)
    {
        LogRefusal("the host holds no prepared message");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    // Messages queued earlier are unaffected, since QueueOnHost copied the bytes into their
    // records.
    TransportFree(host.prepared);
    host.prepared = nullptr;
    host.preparedSize = 0;
    return true;
}

// Hands one whole record to the caller. The record either is released here or goes back to
// host.current, so the caller of this method must not touch it afterwards.
TransportEventKind TransportManager::DeliverData(TransportHost& host, TransportMessage* message,
                                                 uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                                 uint32_t bufferSize, uint32_t* receivedSize, uint8_t* error)
{
    // Connection, channel and size are filled in before the buffer is tested, so a caller with too
    // small a buffer learns how much room to bring.
    if (connectionId)
        *connectionId = message->connectionId;
    if (channelId)
        *channelId = message->channel;
    if (receivedSize)
        *receivedSize = message->length;
    if (message->length > bufferSize || (message->length && !buffer))
    {
        // Nothing is lost: the message waits for a larger buffer.
        SetError(error, kTransportMessageTooLarge);
        // The next PollOne starts with this record. The event kind is the same as on success, so
        // the error is what tells the two apart.
        host.current = message;
        return kEventDataReceived;
    }
    if (message->length)
        std::memcpy(buffer, message->Data(), message->length);
    message->Release();
    return kEventDataReceived;
}

// Joins the parts in index order into the caller's buffer. The table must be complete, since
// entries below count are read without a null test.
TransportEventKind TransportManager::DeliverReassembled(TransportHost& host, TransportFragmentTable& table,
                                                        uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                                        uint32_t bufferSize, uint32_t* receivedSize,
                                                        uint8_t* error)
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < table.count; ++i)
        total += table.parts[i]->length;
    if (connectionId)
        *connectionId = table.connectionId;
    if (channelId)
        *channelId = table.channel;
    if (receivedSize)
        *receivedSize = total;
    if (total > bufferSize || (total && !buffer))
    {
        SetError(error, kTransportMessageTooLarge);
        // PollOne returns to this table before it reads another record, so no newer fragment can
        // empty it while the message waits.
        host.reassembled = &table;
        return kEventDataReceived;
    }
    auto* to = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < table.count; ++i)
    {
        std::memcpy(to, table.parts[i]->Data(), table.parts[i]->length);
        to += table.parts[i]->length;
    }
    transport_host_messages_detail::DropFragments(table);
    // Left set, it would make the next poll deliver the emptied table as a message of 0 bytes.
    host.reassembled = nullptr;
    return kEventDataReceived;
}

// Removes what the application side still holds of a closed connection, so that a later connection
// with the same id does not inherit a kept message or half a fragmented one.
void TransportManager::CleanUpClosedConnection(TransportHost& host, uint16_t connectionId)
{
    if (host.current && host.current->connectionId == connectionId && host.current->eventKind == kEventDataReceived)
    {
        host.current->Release();
        host.current = nullptr;
    }
    if (!host.channels || connectionId == 0 || connectionId >= host.engine->ConnectionCount())
        return;
    const uint32_t count = host.layout->ProfileOfConnection(connectionId).GetChannelCount();
    for (uint32_t k = 0; k < count; ++k)
    {
        TransportHostChannel& channel = host.channels[host.channelBase[connectionId] + k];
        // The next connection with this id numbers its fragmented messages from 1 again.
        channel.outgoingFragmentId = 0;
        if (channel.fragments)
        {
            // A complete message that waited for a larger buffer is dropped with the connection;
            // its pointer goes before the parts do.
            if (host.reassembled == channel.fragments)
                host.reassembled = nullptr;
            transport_host_messages_detail::DropFragments(*channel.fragments);
        }
    }
}

// Answers at most one event per call. What an earlier call left behind comes first: a reassembled
// message, then the current record. After that the received queue is read until a record yields an
// event or the queue is empty. For a closed connection the error carries the close reason, so a
// nonzero error does not by itself mean that the call failed.
TransportEventKind TransportManager::PollOne(TransportHost* hostPointer, uint16_t* connectionId, uint8_t* channelId,
                                             void* buffer, uint32_t bufferSize, uint32_t* receivedSize,
                                             uint8_t* error)
{
    TransportHost& host = *hostPointer;
    HostEngine& engine = *host.engine;
    // Refused without reading the queue, so received records stay there until the prepared message
    // is released.
    if (host.prepared)
    {
        LogRefusal("the host holds a prepared message: release it before receiving");
        SetError(error, kTransportInvalidOperation);
        return kEventNone;
    }
    if (host.reassembled)
        return DeliverReassembled(host, *host.reassembled, connectionId, channelId, buffer, bufferSize,
                                  receivedSize, error);
    TransportMessage* message = host.current;
    // Ownership moves to this call; DeliverData stores the record back if the buffer is still too
    // small.
    host.current = nullptr;
    if (message && message->eventKind != kEventDataReceived)
    {
        // A broadcast event stays current only until the next call.
        message->Release();
        message = nullptr;
    }
    if (message)
    {
        // A newer message of a sequenced channel replaces the one kept.
        if (TransportMessage* newer = engine.TakeHeldMessage(message->connectionId, message->channel))
        {
            // The notice of the newer message is still in the queue. When it comes up, its held
            // message is gone and the loop below skips it.
            message->Release();
            message = newer;
        }
        return DeliverData(host, message, connectionId, channelId, buffer, bufferSize, receivedSize, error);
    }
    for (;;)
    {
        message = engine.PopReceived();
        if (!message)
            return kEventNone;
        const auto kind = TransportEventKind(message->eventKind);
        if (kind == kEventBroadcastReceived)
        {
            // Its sender and payload are read while it is current.
            host.current = message;
            if (connectionId)
                *connectionId = 0;
            if (channelId)
                *channelId = 0;
            if (receivedSize)
                *receivedSize = message->length;
            // Too small a buffer sets no error here. The payload can still be fetched with
            // GetDiscoveryPayload, because the record stays current.
            if (buffer && message->length <= bufferSize)
                std::memcpy(buffer, message->Data(), message->length);
            return kind;
        }
        if (kind == kEventConnectionOpened || kind == kEventConnectionClosed)
        {
            if (connectionId)
                *connectionId = message->connectionId;
            if (channelId)
                *channelId = 0;
            if (receivedSize)
                *receivedSize = 0;
            std::atomic<uint32_t>& state = engine.Slot(message->connectionId).state;
            // The slot becomes kStateConnected when the application is told, and sends are refused
            // before that. The test leaves a connection alone that has moved on to another state
            // since the event was queued.
            if (kind == kEventConnectionOpened && state.load(std::memory_order_acquire) == kStateConnectedUnreported)
                StoreConnectionState(state, kStateConnected);
            if (kind == kEventConnectionClosed)
            {
                // Cleaning comes before the store of kStateFree, because from then on the slot may
                // be claimed for a new connection with this id.
                CleanUpClosedConnection(host, message->connectionId);
                SetError(error, message->closeReason);
                if (state.load(std::memory_order_acquire) == kStateDisconnectedUnreported)
                    StoreConnectionState(state, kStateFree);
            }
            message->Release();
            return kind;
        }
        // A sequenced channel queues notices and holds just its newest message, so several notices
        // can lead to one message; the later ones find nothing held and are skipped.
        if (message->flags & kMessageSequencedMarker)
        {
            // The notice of a sequenced channel: its newest message is taken now.
            TransportMessage* held = engine.TakeHeldMessage(message->connectionId, message->channel);
            message->Release();
            if (!held)
                continue;
            message = held;
        }
        const uint16_t id = message->connectionId;
        // The id and channel index the profile and the channel array below, so a record outside
        // either range is dropped and the loop goes on.
        if (id == 0 || id >= engine.ConnectionCount() ||
            message->channel >= host.layout->ProfileOfConnection(id).GetChannelCount())
        {
            message->Release();
            continue;
        }
        const uint8_t flags =
            GetChannelKindInfo(host.layout->ProfileOfConnection(id).GetChannels()[message->channel]).flags;
        if (!(flags & kChannelFragmented))
            return DeliverData(host, message, connectionId, channelId, buffer, bufferSize, receivedSize, error);
        TransportHostChannel& channel = host.channels[host.channelBase[id] + message->channel];
        // The table is made on a channel's first fragment and then kept until FreeHostChannels, so
        // channels without fragmented traffic cost no table.
        if (!channel.fragments)
        {
            void* block = TransportAllocate(uint32_t(sizeof(TransportFragmentTable)));
            if (!block)
            {
                LogRefusal("no memory for a fragmented message; its fragment is dropped");
                message->Release();
                continue;
            }
            channel.fragments = new (block) TransportFragmentTable();
            channel.fragments->connectionId = id;
            channel.fragments->channel = message->channel;
        }
        // False means that the message is incomplete or the fragment was refused. Either way the
        // record is no longer ours, and the loop reads the next one.
        if (transport_host_messages_detail::AcceptFragment(*channel.fragments, message))
            return DeliverReassembled(host, *channel.fragments, connectionId, channelId, buffer, bufferSize,
                                      receivedSize, error);
    }
}

// The common gate of the connection queries: null unless the id is in range and its state is
// kStateConnected. The acquire load pairs with the release in StoreConnectionState, so fields
// written before the state was stored are visible to the caller.
TransportConnection* TransportManager::ConnectedConnection(int32_t hostId, uint16_t connectionId, uint8_t* error)
{
    TransportHost* const entered = EnterHost(hostId, error);
    if (!entered)
        return nullptr;
    HostEngine& engine = *entered->engine;
    if (connectionId == 0 || connectionId >= engine.ConnectionCount() ||
        engine.Slot(connectionId).state.load(std::memory_order_acquire) != kStateConnected)
    {
        SetError(error, kTransportInvalidConnection);
        return nullptr;
    }
    return &engine.Connection(connectionId);
}

bool TransportManager::DescribeConnection(int32_t hostId, uint16_t connectionId, char* text, uint32_t textCapacity,
                                          int32_t* port, uint64_t* relayValue, uint16_t* relayIdB, uint8_t* error)
{
    // Emptied before the checks, so a refused call leaves an empty string and not old text.
    if (text && textCapacity)
        text[0] = 0;
    if (hostId == kWebSocketHostId)
    {
        SetError(error, kTransportOk);
        LogRefusal("the WebSocket host does not describe its connections");
        SetError(error, kTransportInvalidOperation);
        return false;
    }
    const TransportConnection* c = ConnectedConnection(hostId, connectionId, error);
    if (!c)
        return false;
    // The address does not change while the connection is connected.
    const String address = AddressToText(c->peerAddress, false);
    // A short buffer gets a shortened text that is still terminated.
    if (text && textCapacity)
        std::snprintf(text, textCapacity, "%s", address.c_str());
    if (port)
        *port = c->peerAddress.port;
    // Takes the first 8 of the 16 credential bytes; memcpy avoids an unaligned read from the byte
    // array.
    if (relayValue)
        std::memcpy(relayValue, c->relayCredentials, sizeof(uint64_t));
    if (relayIdB)
        *relayIdB = c->relayIdB;
    return true;
}

uint32_t TransportManager::GetRoundTripTime(int32_t hostId, uint16_t connectionId, uint8_t* error)
{
    const TransportConnection* c = ConnectedConnection(hostId, connectionId, error);
    // The network thread writes the statistics while this reads them. Relaxed order is enough
    // because the value stands alone. An answer of 0 can also be a real measurement, so callers
    // tell failure by the error.
    return c ? c->statistics.roundTrip.load(std::memory_order_relaxed) : 0;
}

uint32_t TransportManager::GetLostPackets(int32_t hostId, uint16_t connectionId, uint8_t* error)
{
    const TransportConnection* c = ConnectedConnection(hostId, connectionId, error);
    return c ? c->statistics.lostTotal.load(std::memory_order_relaxed) : 0;
}

namespace transport_host_messages_detail
{
uint32_t PerSecond(uint32_t packets, const TransportConnection& c)
{
    const uint32_t delay = c.profile ? c.profile->KeepAliveDelay : 0;
    // Scales a count per ping interval to a second: 25 packets at a delay of 500 ms give 25 x 1000
    // / 500 = 50. The product has 64 bits so that it cannot overflow, and a delay of 0 answers 0
    // instead of dividing.
    return delay ? uint32_t(uint64_t(packets) * 1000u / delay) : 0;
}
} // namespace transport_host_messages_detail

uint32_t TransportManager::GetOutgoingPacketRate(int32_t hostId, uint16_t connectionId, uint8_t* error)
{
    const TransportConnection* c = ConnectedConnection(hostId, connectionId, error);
    return c ? transport_host_messages_detail::PerSecond(
                   c->statistics.sentInPingInterval.load(std::memory_order_relaxed), *c)
             : 0;
}

uint32_t TransportManager::GetIncomingPacketRate(int32_t hostId, uint16_t connectionId, uint8_t* error)
{
    const TransportConnection* c = ConnectedConnection(hostId, connectionId, error);
    return c ? transport_host_messages_detail::PerSecond(
                   c->statistics.receivedInPingInterval.load(std::memory_order_relaxed), *c)
             : 0;
}

// Estimates how long ago the peer read peerClock. With an offset of -2000, a peer clock of 5000 is
// local time 3000, and at local time 3040 the answer is 40.
uint32_t TransportManager::GetRemoteDelay(int32_t hostId, uint16_t connectionId, uint32_t peerClock, uint8_t* error)
{
    const TransportConnection* c = ConnectedConnection(hostId, connectionId, error);
    if (!c)
        return 0;
    // Before the first ping the offset is still 0, which would pass for a real one.
    if (!c->statistics.peerClockKnown.load(std::memory_order_relaxed))
    {
        LogRefusal("the peer's clock is not known before its first ping");
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    const uint32_t now = m_Hosts[hostId]->engine->Now();
    // The negative offset is added as unsigned, so the sum wraps just as the 32-bit clocks do.
    const uint32_t local = peerClock + uint32_t(c->statistics.clockOffset.load(std::memory_order_relaxed));
    // The offset is an estimate and can put the peer's time slightly ahead of now; the answer is
    // then 0 and not a huge wrapped difference.
    return IsTimeAfter(now, local) ? now - local : 0;
}

// The record belongs to the host and lasts until the next PollOne that gets past its first checks,
// which releases it. Callers copy what they need before they poll again.
const TransportMessage* TransportManager::CurrentBroadcastEvent(int32_t hostId, uint8_t* error) const
{
    const TransportHost* const host = CheckedHost(hostId, error);
    if (!host)
        return nullptr;
    if (host->current && host->current->eventKind == kEventBroadcastReceived)
        return host->current;
    LogRefusal("no broadcast event was just returned by the host");
    SetError(error, kTransportInvalidOperation);
    return nullptr;
}

bool TransportManager::GetDiscoverySender(int32_t hostId, char* text, uint32_t textCapacity, int32_t* port,
                                          uint8_t* error)
{
    if (text && textCapacity)
        text[0] = 0;
    const TransportMessage* event = CurrentBroadcastEvent(hostId, error);
    if (!event)
        return false;
    const String address = AddressToText(event->address, false);
    if (text && textCapacity)
        std::snprintf(text, textCapacity, "%s", address.c_str());
    if (port)
        *port = event->address.port;
    return true;
}

bool TransportManager::GetDiscoveryPayload(int32_t hostId, void* buffer, uint32_t bufferSize, uint32_t* size,
                                           uint8_t* error)
{
    const TransportMessage* event = CurrentBroadcastEvent(hostId, error);
    if (!event)
        return false;
    // The size is written before the buffer is tested. After a refusal the event is still current,
    // so the call can be repeated with a larger buffer.
    if (size)
        *size = event->length;
    if (event->length > bufferSize || (event->length && !buffer))
    {
        SetError(error, kTransportMessageTooLarge);
        return false;
    }
    if (event->length)
        std::memcpy(buffer, event->Data(), event->length);
    return true;
}

uint16_t TransportManager::ConnectThroughRelay(int32_t hostId, const char* relayText, uint16_t port,
                                               uint16_t requestedId, uint16_t relayIdB,
                                               const uint32_t credentials[4], uint16_t nodeNumber, uint32_t rate,
                                               float burstFactor, uint8_t* error)
{
    TransportHost* const entered = EnterHost(hostId, error);
    if (!entered)
        return 0;
    NetAddress server;
    // A requested id may be 0 or that of a special connection, so with 2 special profiles 0 to 2
    // pass and 3 is refused.
    if (!relayText || !*relayText || requestedId > entered->layout->GetSpecialCount() ||
        !AddressFromText(relayText, server))
    {
        LogRefusal("a relayed connection needs a numeric relay address and a usable requested id");
        SetError(error, kTransportInvalidOperation);
        return 0;
    }
    // Set after the parse, which is given the address text without the port.
    server.port = port;
    RelayConnectSetup setup;
    std::memcpy(setup.credentials, credentials, sizeof(setup.credentials));
    setup.nodeNumber = nodeNumber;
    setup.relayIdB = relayIdB;
    setup.rate = rate;
    setup.burstFactor = burstFactor;
    return ClaimAndConnect(hostId, server, requestedId, error, &setup, true);
}

// Fills the host's relay session and asks the network thread to join. It returns before the join
// is done; PollRelaySession reports the outcome.
void TransportManager::OpenRelaySession(int32_t hostId, const char* relayText, uint16_t port,
                                        const uint32_t credentials[4], uint16_t nodeNumber, uint8_t* error)
{
    // This entry reports a bad host as 3.
    TransportHost* const entered = EnterHost(hostId, error, kTransportInvalidChannel);
    if (!entered)
        return;
    TransportHost& host = *entered;
    RelaySession& session = *host.relay;
    // A closed session counts as in use until PollRelaySession has reported the closing and put it
    // back to kRelayIdle.
    if (session.state.load(std::memory_order_acquire) != kRelayIdle)
    {
        LogRefusal("the host's relay session is in use", transport_refusal::kWarningMode);
        SetError(error, kTransportOutOfResources);
        return;
    }
    NetAddress server;
    if (!relayText || !AddressFromText(relayText, server))
    {
        LogRefusal("the relay server's address is not numeric");
        session.serverAddress = NetAddress();
        SetError(error, kTransportInvalidOperation);
        return;
    }
    server.port = port;
    const ConnectionProfile& profile = host.layout->defaultProfile;
    std::memcpy(session.credentials, credentials, sizeof(session.credentials));
    session.nodeNumber = nodeNumber;
    session.joinAttempts = profile.HandshakeAttempts;
    session.sessionId = 0;
    session.hasAlternative = false;
    session.alternativeUsed = false;
    session.serverAddress = server;
    // The first join goes out on the thread's next update.
    session.lastPacketTime = host.engine->Now() - profile.RelayJoinRetryDelay - 1;
    // The state is stored last because it hands the session over: the fields above have to be
    // complete before kRelayJoining can be seen.
    StoreRelayState(session, kRelayJoining);
}

void TransportManager::CloseRelaySession(int32_t hostId, uint8_t* error)
{
    TransportHost* const entered = EnterHost(hostId, error);
    if (!entered)
        return;
    RelaySession& session = *entered->relay;
    // A session in another state sets the error, yet the leave request below is still stored, so
    // an error here does not mean that nothing happened.
    if (session.state.load(std::memory_order_acquire) != kRelayJoinedReported)
    {
        LogRefusal("the host's relay session was not joined; it is asked to leave all the same",
                   transport_refusal::kWarningMode);
        SetError(error, kTransportInvalidOperation);
    }
    StoreRelayState(session, kRelayLeaveRequested);
}

// Reports a change of the session once. The exchange tests and marks the state in one step, so a
// change that the network thread makes in between is not overwritten.
TransportEventKind TransportManager::PollRelaySession(int32_t hostId, uint8_t* error)
{
    TransportHost* const entered = EnterHost(hostId, error);
    if (!entered)
        return kEventNone;
    RelaySession& session = *entered->relay;
    uint32_t expected = kRelayJoined;
    if (session.state.compare_exchange_strong(expected, kRelayJoinedReported, std::memory_order_acq_rel))
        return kEventConnectionOpened;
    // A failed exchange writes the state it found into expected, so the value must be set again
    // before the second try.
    expected = kRelayClosed;
    if (session.state.compare_exchange_strong(expected, kRelayIdle, std::memory_order_acq_rel))
        return kEventConnectionClosed;
    return kEventNone;
}
