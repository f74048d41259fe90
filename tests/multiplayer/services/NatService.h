/*
 * Answers path requests over a real peer on behalf of the tests. A test must call Pump regularly,
 * because messages are read and answered only there; the ids seen and the number of requests stay
 * behind for checks.
 */
#pragma once

#include "../../network/peer/PeerTestSupport.h"
#include "network/peer/NatPunchthrough.h"

#include <vector>

// The NAT punch-through service as the tests stand it in: a path request
// for a GUID it has a connection of tells both sides to punch towards each
// other (72), or answers 69 with the GUID.
struct NatService
{
    NatService()
    {
        EXPECT_TRUE(peer.peer.Startup(8, 1, 0));
        peer.peer.SetMaximumIncomingConnections(8);
    }

    SystemAddress Address() const { return peer.Address(); }

    // Sent once to each side with the other's GUID and address. The flag is true for the side that
    // asked and false for the target.
    void TellToPunch(const SystemAddress& to, const PeerGuid& other, const SystemAddress& otherAddress, bool asked)
    {
        BitStream message;
        message.Write(kIdNatConnectAt);
        message.Write(other.g);
        message.Write(otherAddress);
        message.Write(asked);
        peer.peer.Send(message, Priority::High, Reliability::ReliableOrdered, 0, to, false);
    }

    void Pump()
    {
        while (Packet* packet = peer.peer.ReceiveIgnoreRemoteCalls())
        {
            const uint8_t id = packet->length ? packet->data[0] : 0;
            // Noted for every packet, whether it is answered or not; an empty packet counts as id
            // 0.
            ids.push_back(id);
            // Nine bytes are the id and the 8-byte GUID; a shorter request is neither counted nor
            // answered.
            if (id == kIdNatOpenPathRequest && packet->length >= 9)
            {
                ++pathRequests;
                BitStream request(packet->data, packet->length);
                request.IgnoreBits(8);
                PeerGuid target;
                request.Read(target.g);
                // Stays unassigned when no connection has the wanted GUID, which selects the
                // refusal below.
                SystemAddress targetAddress;
                for (const SystemAddress& address : peer.peer.GetConnectionList())
                    if (peer.peer.GetGuidFromAddress(address) == target)
                        targetAddress = address;
                if (targetAddress.IsAssigned())
                {
                    TellToPunch(packet->systemAddress, target, targetAddress, true);
                    TellToPunch(targetAddress, packet->guid, packet->systemAddress, false);
                }
                else
                {
                    BitStream answer;
                    answer.Write(uint8_t(kIdNatTargetNotConnected));
                    answer.Write(target.g);
                    peer.peer.Send(answer, Priority::High, Reliability::ReliableOrdered, 0, packet->systemAddress,
                                   false);
                }
            }
            // Each received packet goes back to the peer, and only after its data and address have
            // been used above.
            peer.peer.DeallocatePacket(packet);
        }
    }

    TestPeer peer;
    std::vector<uint8_t> ids;
    int pathRequests = 0;
};
