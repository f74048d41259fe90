#pragma once

// Fills the cached query result's script hooks (a start-up record does it
// once this file is linked in).
void InstallCachedQueryScriptCalls();
