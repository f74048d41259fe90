/*
 * Translates Windows virtual key numbers to key codes through a 256-entry table. The first lookup
 * builds the table, so no separate start-up call is required, and later lookups only index it.
 */
#include "platform/windows/KeyCodeTable.h"

#include "platform/windows/WindowMessages.h"

namespace
{

int32_t s_KeyCodeTable[256];
bool s_KeyCodeTableReady = false;

struct Entry
{
    int32_t virtualKey;
    int32_t keyCode;
};

// Several virtual keys share a code, so the mapping cannot be reversed: VK_CONTROL and VK_LCONTROL
// both give 306, VK_OEM_5 and VK_OEM_102 both give 92.
constexpr Entry kSingleEntries[] = {
    {VK_BACK, 8},      {VK_TAB, 9},        {VK_RETURN, 13},    {VK_CONTROL, 306},  {VK_PAUSE, 19},
    {VK_CAPITAL, 301}, {VK_ESCAPE, 27},    {VK_SPACE, 32},     {VK_PRIOR, 280},    {VK_NEXT, 281},
    {VK_END, 279},     {VK_HOME, 278},     {VK_LEFT, 276},     {VK_UP, 273},       {VK_RIGHT, 275},
    {VK_DOWN, 274},    {VK_SNAPSHOT, 317}, {VK_INSERT, 277},   {VK_DELETE, 127},   {VK_LWIN, 310},
    {VK_RWIN, 309},    {VK_APPS, 319},     {VK_MULTIPLY, 268}, {VK_ADD, 270},      {VK_SUBTRACT, 269},
    {VK_DECIMAL, 266}, {VK_DIVIDE, 267},   {VK_NUMLOCK, 300},  {VK_SCROLL, 302},   {VK_LSHIFT, 304},
    {VK_RSHIFT, 303},  {VK_LCONTROL, 306}, {VK_RCONTROL, 305}, {VK_LMENU, 308},    {VK_RMENU, 307},
    {VK_OEM_1, 59},    {VK_OEM_PLUS, 61},  {VK_OEM_COMMA, 44}, {VK_OEM_MINUS, 45}, {VK_OEM_PERIOD, 46},
    {VK_OEM_2, 47},    {VK_OEM_3, 96},     {VK_OEM_4, 91},     {VK_OEM_5, 92},     {VK_OEM_6, 93},
    {VK_OEM_7, 39},    {VK_OEM_8, 96},     {VK_OEM_102, 92},
};

} // namespace

void InitKeyCodeTable()
{
    if (s_KeyCodeTableReady)
        return;
    for (int32_t& code : s_KeyCodeTable)
        code = 0;
    for (int32_t i = 0; i < 10; ++i)
        s_KeyCodeTable[0x30 + i] = 48 + i;
    // Letters give lower-case character codes: 0x41 (A) becomes 97 and 0x5A (Z) becomes 122.
    for (int32_t i = 0; i < 26; ++i)
        s_KeyCodeTable[0x41 + i] = 97 + i;
    for (int32_t i = 0; i < 10; ++i)
        s_KeyCodeTable[VK_NUMPAD0 + i] = 256 + i;
    for (int32_t i = 0; i < 15; ++i)
        s_KeyCodeTable[VK_F1 + i] = 282 + i;
    for (const Entry& entry : kSingleEntries)
        s_KeyCodeTable[entry.virtualKey] = entry.keyCode;
    s_KeyCodeTableReady = true;
}

int32_t KeyCodeFromVirtualKey(int32_t virtualKey)
{
    InitKeyCodeTable();
    // The unsigned cast turns a negative number into a huge one, so one comparison rejects both
    // ends: -1 and 256 answer 0.
    return uint32_t(virtualKey) < 256 ? s_KeyCodeTable[virtualKey] : 0;
}
