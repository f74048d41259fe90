#pragma once

#include "object/graph/GraphNode.h"
#include "bindings/ScriptBindingSupport.h"

// Scripts build and drive graph nodes through handles: a managed handle is
// the two words of a WeakHandle (tracker record, generation), passed by
// address. Every node operation checks its handle first; node state that
// forbids an operation is logged and changes nothing.
extern const ScriptBindingTable kNodeGraphBindings;
void RegisterNodeGraphBindings();

// Log lines of the refused operations.
constexpr int kNodeWeightsLockedLine = 1;
constexpr int kNodePortsLockedLine = 2;
constexpr int kNodeDestroyLockedLine = 3;

ScriptObject* NodeGraphCreateScriptNode(ScriptObject* type);
void NodeGraphCreateEmptyNode(WeakHandle* out);
ScriptObject* NodeGraphGetNodeObjectOfType(ScriptObject* type, WeakHandle* handle);
ScriptObject* NodeGraphGetNodeScriptInstance(WeakHandle* handle);
uint8_t NodeHandleIsValid(WeakHandle* handle);

uint8_t NodeCanChangePorts(WeakHandle* handle);
uint8_t NodeCanSetWeights(WeakHandle* handle);
uint8_t NodeCanDestroy(WeakHandle* handle);
int32_t NodeGetPlayState(WeakHandle* handle);
void NodeSetPlayState(WeakHandle* handle, int32_t state);
double NodeGetTime(WeakHandle* handle);
void NodeSetTime(WeakHandle* handle, double seconds);
double NodeGetDuration(WeakHandle* handle);
void NodeSetDuration(WeakHandle* handle, double seconds);
void NodeSetInputWeight(WeakHandle* handle, int32_t index, float weight);
void NodeSetInputWeightOfNode(WeakHandle* handle, WeakHandle* input, float weight);
float NodeGetInputWeight(WeakHandle* handle, int32_t index);
int32_t NodeGetInputCount(WeakHandle* handle);
int32_t NodeGetOutputCount(WeakHandle* handle);
void NodeGetInput(WeakHandle* handle, int32_t index, WeakHandle* out);
void NodeGetOutput(WeakHandle* handle, int32_t index, WeakHandle* out);
uint8_t NodeConnect(WeakHandle* source, WeakHandle* destination, int32_t sourcePort, int32_t destinationPort);
void NodeDisconnectInput(WeakHandle* handle, int32_t index);
void NodeDestroy(WeakHandle* handle);
void NodeSetScriptFlag(WeakHandle* handle, uint8_t value);

// The component that plays a graph (the Animator): the time and the update
// mode of its graph, forwarded to the graph it plays (0 without one).
void GraphHostSetTime(ScriptObject* self, double seconds);
double GraphHostGetTime(ScriptObject* self);
void GraphHostSetUpdateMode(ScriptObject* self, int32_t mode);
int32_t GraphHostGetUpdateMode(ScriptObject* self);
