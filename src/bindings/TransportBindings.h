#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

// The UDP transport and its WebSocket host to scripts: the global manager's
// entries and the configuration objects, whose native pointers hold the
// records the manager copies.
extern const ScriptBindingTable kTransportScriptBindings;
void RegisterTransportBindings();
// The transport's module initialiser: the bindings and two empty life-cycle callbacks.
void RegisterModule_UdpTransport();

// The five values nothing in the transport reads.
struct TransportTestSettings
{
    int32_t values[4] = {};
    float factor = 0.0f;
};

// Entries tests reach directly (each raises as the others do).
int32_t TransportRaiseIdCounter(int32_t value);
int32_t TransportTakeNextId();
void TransportMakeProfile(ScriptObject* self);
void TransportDestroyProfile(ScriptObject* self);
uint8_t TransportAddChannel(ScriptObject* self, int32_t kind);
int32_t TransportGetChannel(ScriptObject* self, int32_t index);
uint8_t TransportSetDatagramSize(ScriptObject* self, int32_t size);
void TransportSetKeepAliveDelay(ScriptObject* self, uint32_t value);
void TransportSetWebSocketReceiveBuffer(ScriptObject* self, int32_t value);
void TransportMakeOptions(ScriptObject* self);
void TransportSetThreadingMode(ScriptObject* self, int32_t value);
void TransportSetPacketBufferSize(ScriptObject* self, int32_t value);
void TransportDestroyPlainRecord(ScriptObject* self);
void TransportMakeLayout(ScriptObject* self, ScriptObject* profile, int32_t generalCount);
void TransportDestroyLayout(ScriptObject* self);
int32_t TransportAddSpecialProfile(ScriptObject* self, ScriptObject* profile);
void TransportInitialise(ScriptObject* options);
void TransportShutdown();
int32_t TransportOpenHost(ScriptObject* layout, int32_t port, int32_t reservedA, int32_t reservedB);
int32_t TransportOpenWebSocketHost(ScriptObject* layout, int32_t port);
uint8_t TransportCloseHost(int32_t host);
int32_t TransportConnectWithTestSettings(int32_t host, ScriptObject* address, int32_t port, int32_t requestedId,
                                         uint8_t* error, ScriptObject* settings);
uint8_t TransportQueueMessage(int32_t host, int32_t connection, int32_t channel, ScriptObject* bytes, int32_t size,
                              uint8_t* error);
ScriptObject* TransportDescribeConnection(int32_t host, int32_t connection, int32_t* port, int64_t* relayValue,
                                          int32_t* relayIdB, uint8_t* error);
ScriptObject* TransportDiscoverySender(int32_t host, int32_t* port, uint8_t* error);
int32_t TransportReceivedMessageCount();
int32_t TransportPollHostEvent(int32_t host, int32_t* connection, int32_t* channel, ScriptObject* bytes,
                               int32_t bufferSize, int32_t* receivedSize, uint8_t* error);
