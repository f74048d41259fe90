#include "platform/windows/ImeContext.h"

namespace {

ImeContextSource* s_Source = nullptr;

} // namespace

void SetImeContextSource(ImeContextSource* source)
{
    s_Source = source;
}

ImeContextSource* GetImeContextSource()
{
    return s_Source;
}
