#include "input/InputDisplay.h"

static const InputDisplayQueries* s_DisplayQueries = nullptr;

void SetInputDisplayQueries(const InputDisplayQueries* queries)
{
    s_DisplayQueries = queries;
}

int32_t GetInputDisplayHeight()
{
    return s_DisplayQueries && s_DisplayQueries->getHeight ? s_DisplayQueries->getHeight() : 0;
}

float GetInputDisplayDotsPerInch()
{
    return s_DisplayQueries && s_DisplayQueries->getDotsPerInch ? s_DisplayQueries->getDotsPerInch() : 0.0f;
}
