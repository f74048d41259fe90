#include "platform/windows/InputWindowSystem.h"

namespace
{

const InputWindowSystem s_NoWindowSystem;
const InputWindowSystem* s_WindowSystem = &s_NoWindowSystem;

} // namespace

void SetInputWindowSystem(const InputWindowSystem* system)
{
    s_WindowSystem = system ? system : &s_NoWindowSystem;
}

const InputWindowSystem& GetInputWindowSystem()
{
    return *s_WindowSystem;
}
