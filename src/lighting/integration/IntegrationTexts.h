/*
 * Keeps the integration's messages and a thread name as compile-time constants, several of them
 * printf patterns whose arguments must agree with the text in number, order and type.
 */
#pragma once

// The lighting integration's log texts, each written once.
namespace integration_texts
{
constexpr const char* kWorkerPoolStarting = "Lighting: starting %d worker threads\n";
// The pattern reads an unsigned value, whereas the other worker messages read a signed one.
constexpr const char* kWorkerThreadStarted = "Lighting: worker thread %u started\n";
constexpr const char* kWorkerThreadName = "Lighting Worker";
constexpr const char* kWorkerSlotFailed =
    "Lighting: worker %d could not be made; its work runs on the calling thread";
constexpr const char* kInputHandOverFailed = "Lighting: the input of a system could not be handed over";
constexpr const char* kCompleteUpdateUnfinished =
    "Lighting: a complete update stopped at its step limit with systems still busy";
constexpr const char* kCaptureNeedsDevice =
    "Lighting: albedo and emission can only be captured on a graphics device that draws";
// Takes two C strings, the material's name first.
constexpr const char* kCaptureNoMetaPass =
    "Lighting: material '%s' of '%s' has no meta pass, nor has the default material; it is left out\n";
} // namespace integration_texts
