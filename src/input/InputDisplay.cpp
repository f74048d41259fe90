/*
 * Passes each question input has about the view on to one installed table of function pointers.
 * Every getter tests the table and then its own entry before calling, so a null table or a null
 * entry gives the fallback value.
 */
#include "input/InputDisplay.h"

static const InputDisplayQueries* s_DisplayQueries = nullptr;

void SetInputDisplayQueries(const InputDisplayQueries* queries)
{
    // Keeps the pointer, not a copy, so the table must outlive its use here. Passing null brings
    // the fallbacks back.
    s_DisplayQueries = queries;
}

int32_t GetInputDisplayHeight()
{
    return s_DisplayQueries && s_DisplayQueries->getHeight ? s_DisplayQueries->getHeight() : 0;
}

int32_t GetInputDisplayWidth()
{
    return s_DisplayQueries && s_DisplayQueries->getWidth ? s_DisplayQueries->getWidth() : 0;
}

float GetInputDisplayDotsPerInch()
{
    return s_DisplayQueries && s_DisplayQueries->getDotsPerInch ? s_DisplayQueries->getDotsPerInch() : 0.0f;
}

void GetInputDisplayViewOffset(int32_t& x, int32_t& y)
{
    x = y = 0;
    if (s_DisplayQueries && s_DisplayQueries->getViewOffset)
        s_DisplayQueries->getViewOffset(x, y);
}

void GetInputDisplayViewScale(float& x, float& y)
{
    x = y = 1.0f;
    if (s_DisplayQueries && s_DisplayQueries->getViewScale)
        s_DisplayQueries->getViewScale(x, y);
}

bool ShouldApplyInputCursor()
{
    return s_DisplayQueries && s_DisplayQueries->shouldApplyCursor && s_DisplayQueries->shouldApplyCursor();
}

void* GetInputDisplayWindow()
{
    return s_DisplayQueries && s_DisplayQueries->getWindow ? s_DisplayQueries->getWindow() : nullptr;
}
