#include "input/KeyNames.h"

#include "core/containers/StringArray.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr const char* kJoystickButtonPattern = "joystick %d button %d";
constexpr const char* kMergedJoystickButtonPattern = "joystick button %d";

// Name to code: scripts ask by name every frame, so the look-up is one hash
// over the name's bytes and, almost always, one comparison. Open addressing
// over a power-of-two table a few times larger than the names; a slot holds
// code + 1, 0 is empty, and the names themselves stay in the name table.
constexpr uint32_t kKeyNameSlotCount = 2048;
static_assert(kKeyNameSlotCount >= 2 * kKeyCodeCount && (kKeyNameSlotCount & (kKeyNameSlotCount - 1)) == 0);

struct KeyNameMap
{
    uint16_t slots[kKeyNameSlotCount];
};

KeyNameMap* s_KeyNameMap = nullptr;

// FNV-1a over the bytes.
inline uint32_t HashKeyName(const char* name, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ uint8_t(name[i])) * 16777619u;
    return hash;
}

struct NamedCode
{
    int32_t code;
    const char* name;
};

// Keys whose name is not the character they type. 316 is never produced by
// the keyboard table; it shares its name with 317, the code that the print
// key gives, so a stored "print screen" reads back as the key that exists.
constexpr NamedCode kNamedKeys[] = {
    {8, "backspace"},      {9, "tab"},          {12, "clear"},        {13, "return"},
    {19, "pause"},         {27, "escape"},      {32, "space"},        {127, "delete"},
    {266, "[.]"},          {267, "[/]"},        {268, "[*]"},         {269, "[-]"},
    {270, "[+]"},          {271, "enter"},      {272, "equals"},      {273, "up"},
    {274, "down"},         {275, "right"},      {276, "left"},        {277, "insert"},
    {278, "home"},         {279, "end"},        {280, "page up"},     {281, "page down"},
    {300, "numlock"},      {301, "caps lock"},  {302, "scroll lock"}, {303, "right shift"},
    {304, "left shift"},   {305, "right ctrl"}, {306, "left ctrl"},   {307, "right alt"},
    {308, "left alt"},     {309, "right win"},  {310, "left win"},    {311, "left cmd"},
    {312, "right cmd"},    {313, "alt gr"},     {315, "help"},        {316, "print screen"},
    {317, "print screen"}, {318, "break"},      {319, "menu"},
};

// The 570 names, each at most 31 characters and its terminator.
struct KeyNameTable
{
    char names[kKeyCodeCount][32] = {};

    KeyNameTable()
    {
        // Printable ASCII keys are named by their character; letters in lower case.
        for (int32_t code = 33; code < 127; ++code)
        {
            if (code < 'A' || code > 'Z')
                names[code][0] = char(code);
        }
        for (int32_t digit = 0; digit < 10; ++digit)
            std::snprintf(names[256 + digit], 32, "[%d]", digit);
        for (int32_t f = 1; f <= 15; ++f)
            std::snprintf(names[281 + f], 32, "f%d", f);
        for (const NamedCode& key : kNamedKeys)
            std::snprintf(names[key.code], 32, "%s", key.name);
        for (int32_t b = 0; b < kMouseButtonKeyCodeCount; ++b)
            std::snprintf(names[kFirstMouseButtonKeyCode + b], 32, "mouse %d", b);
        for (int32_t b = 0; b < kJoystickButtonsPerJoystick; ++b)
            std::snprintf(names[kFirstJoystickButtonKeyCode + b], 32, kMergedJoystickButtonPattern, b);
        for (int32_t j = 1; j <= kNamedJoystickCount; ++j)
        {
            for (int32_t b = 0; b < kJoystickButtonsPerJoystick; ++b)
                std::snprintf(names[kFirstJoystickButtonKeyCode + j * kJoystickButtonsPerJoystick + b], 32,
                              kJoystickButtonPattern, j, b);
        }
    }
};

const KeyNameTable& Names()
{
    static const KeyNameTable table;
    return table;
}

// The length is below a row's size, so the row's terminator takes part in the compare.
bool NameIs(int32_t code, const char* name, size_t length)
{
    const char* stored = Names().names[code];
    return std::memcmp(stored, name, length) == 0 && stored[length] == '\0';
}

int32_t LookupHashed(const char* name, size_t length, uint32_t hash)
{
    // No name is longer than a table row.
    if (length == 0 || length >= sizeof Names().names[0] || !s_KeyNameMap)
        return 0;
    for (uint32_t slot = hash;; ++slot)
    {
        const uint16_t entry = s_KeyNameMap->slots[slot & (kKeyNameSlotCount - 1)];
        if (entry == 0)
            return 0;
        if (NameIs(entry - 1, name, length))
            return entry - 1;
    }
}

} // namespace

const char* GetKeyName(int32_t keyCode)
{
    if (uint32_t(keyCode) >= uint32_t(kKeyCodeCount))
        return "";
    return Names().names[keyCode];
}

int32_t GetKeyCodeFromName(const char* name)
{
    if (!name)
        return 0;
    // Length and hash in one pass; a name too long for any row stops early.
    uint32_t hash = 2166136261u;
    size_t length = 0;
    for (; name[length] && length < sizeof Names().names[0]; ++length)
        hash = (hash ^ uint8_t(name[length])) * 16777619u;
    return LookupHashed(name, length, hash);
}

int32_t GetKeyCodeFromName(const String& name)
{
    return LookupHashed(name.data(), name.size(), HashKeyName(name.data(), name.size()));
}

int32_t GetJoystickButtonKeyCode(int32_t joystickNumber, int32_t button)
{
    char name[100];
    if (joystickNumber != 0)
        std::snprintf(name, sizeof(name), kJoystickButtonPattern, joystickNumber, button);
    else
        std::snprintf(name, sizeof(name), kMergedJoystickButtonPattern, button);
    return GetKeyCodeFromName(name);
}

void BuildKeyNameMap()
{
    if (s_KeyNameMap)
        return;
    s_KeyNameMap =
        new (AllocateTagged(sizeof(KeyNameMap), MemoryCategory::String, 16, __FILE__, __LINE__)) KeyNameMap();
    std::memset(s_KeyNameMap->slots, 0, sizeof s_KeyNameMap->slots);
    // Ascending codes, a later code replacing an earlier one of the same
    // name: a name gives its highest code.
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
    {
        const char* name = Names().names[code];
        const size_t length = std::strlen(name);
        if (length == 0)
            continue;
        for (uint32_t slot = HashKeyName(name, length);; ++slot)
        {
            uint16_t& entry = s_KeyNameMap->slots[slot & (kKeyNameSlotCount - 1)];
            if (entry == 0 || NameIs(entry - 1, name, length))
            {
                entry = uint16_t(code + 1);
                break;
            }
        }
    }
}

void FreeKeyNameMap()
{
    if (!s_KeyNameMap)
        return;
    s_KeyNameMap->~KeyNameMap();
    FreeTagged(s_KeyNameMap, MemoryCategory::String);
    s_KeyNameMap = nullptr;
}
