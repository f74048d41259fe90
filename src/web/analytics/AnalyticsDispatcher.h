#pragma once

// The process-wide analytics connection object, made on first use.
class AnalyticsDispatcher
{
public:
    AnalyticsDispatcher() = default;
    AnalyticsDispatcher(const AnalyticsDispatcher&) = delete;
    AnalyticsDispatcher& operator=(const AnalyticsDispatcher&) = delete;
};

// The singleton, created (analytics memory category, alignment 16) when absent.
AnalyticsDispatcher* GetAnalyticsDispatcher();
// The singleton or null; never creates it.
AnalyticsDispatcher* FindAnalyticsDispatcher();
// Destroys and frees the singleton; the next GetAnalyticsDispatcher makes a new one.
void DestroyAnalyticsDispatcher();
