#pragma once

#include "core/containers/String.h"

// The start-up question whether the current device is good enough to run on:
// the refusal text, empty when it is, or when no device was made at all.
String CheckGraphicsDeviceSupported();
// Hands the check to the start-up stages; a start-up record calls it.
void InstallGraphicsDeviceCheck();
