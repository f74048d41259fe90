#include "resources/SceneManager.h"

SceneManager* GetSceneManager()
{
    static SceneManager manager;
    return &manager;
}
