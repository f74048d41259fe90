#pragma once

#include <cstdint>

// The scene manager of the loading subsystem. So far it only hears that the entities of
// the loaded scenes were destroyed.
class SceneManager
{
public:
    void NotifyScenesUnloaded() { ++m_UnloadNotifications; }
    uint32_t GetUnloadNotificationCount() const { return m_UnloadNotifications; }

private:
    uint32_t m_UnloadNotifications = 0;
};

SceneManager* GetSceneManager();
