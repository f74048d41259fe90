/*
 * Answers character queries against a font's sorted look-up table. MakeCharacterKey turns a
 * request into a record holding just the key fields, and FindCharacterRecord searches the table
 * for it by halving. Rectangles, advances and the presence test build on that search. Measuring a
 * text requests its glyphs first, because a dynamic font's table fills as characters are asked
 * for.
 */
#include "text/fonts/Font.h"

#include "app/TimeManager.h"
#include "text/fonts/FontTexture.h"

namespace
{
int32_t CurrentFrameCount()
{
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameCount() : 0;
}
} // namespace

GlyphRecord FontData::MakeCharacterKey(uint32_t code, int32_t size, int32_t requestStyle, float scale,
                                       int32_t* flags) const
{
    int32_t folded = int32_t(code);
    if (characterMode == 1 || characterMode == 2)
    {
        // These modes know only one byte of each character, in one letter case.
        folded = int8_t(uint8_t(code));
        // In mode 1 with first character 32, 'a' (97) folds to 65 and gets index 33. Bytes from
        // 128 up are negative here and fall in neither letter range.
        if (characterMode == 1 && folded >= 'a' && folded <= 'z')
            folded -= 'a' - 'A';
        else if (characterMode == 2 && folded >= 'A' && folded <= 'Z')
            folded += 'a' - 'A';
    }
    GlyphRecord key;
    // Unsigned subtraction wraps where a signed one could overflow; the key order compares the
    // index as unsigned too.
    key.index = int32_t(uint32_t(folded) - uint32_t(firstCharacter));
    key.size = size == 0 ? owner->fontSize : size;
    key.size = std::min(key.size, kMaxFontSize);
    key.style = requestStyle;
    key.scale = scale;
    if (!IsDynamic())
    {
        if (key.size != owner->fontSize)
        {
            if (flags != nullptr)
                *flags |= kCharacterSizeNotSupported;
            key.size = 0;
        }
        // Stored glyphs carry no style and load with 0, so a styled request falls back to the
        // plain glyph. The bit is OR-ed in, so the caller must clear the flags beforehand.
        if (key.style != 0)
        {
            if (flags != nullptr)
                *flags |= kCharacterStyleNotSupported;
            key.style = 0;
        }
    }
    return key;
}

GlyphRecord* FontData::FindCharacterRecord(uint32_t code, int32_t size, int32_t requestStyle, float scale,
                                           int32_t* flags)
{
    auto it = FindCharacter(characterLookup, MakeCharacterKey(code, size, requestStyle, scale, flags));
    // Points into the look-up vector, so it holds only until the table is next inserted into or
    // rebuilt.
    return it != characterLookup.end() ? &*it : nullptr;
}

void FontData::GetCharacterRects(uint32_t code, int32_t size, int32_t requestStyle, float scale, Rect& vertexRect,
                                 Rect& textureRect, uint8_t& flipped, int32_t* flags)
{
    if (const GlyphRecord* record = FindCharacterRecord(code, size, requestStyle, scale, flags))
    {
        vertexRect = record->vertexRect;
        textureRect = record->textureRect;
        flipped = record->flipped;
        return;
    }
    vertexRect = Rect(0, 0, 0, 0);
    textureRect = Rect(0, 0, 0, 0);
    flipped = 0;
}

bool FontData::HasCharacterInTable(uint32_t code, int32_t size, int32_t requestStyle, float scale, int32_t* flags)
{
    GlyphRecord* record = FindCharacterRecord(code, size, requestStyle, scale, flags);
    if (record == nullptr)
        return false;
    // The frame is no part of the key, so stamping the record in place keeps the table sorted.
    record->lastUsedFrame = CurrentFrameCount();
    return true;
}

bool FontData::HasCharacter(uint32_t code, int32_t size, int32_t requestStyle)
{
    // A dynamic font renders on request, so the table is not consulted: size and style play no
    // part in the answer.
    if (IsDynamic())
        return IsPrintableCharacter(code);
    return HasCharacterInTable(code, size, requestStyle, kFontDefaultScale, nullptr);
}

float FontData::GetCharacterAdvance(uint32_t code, int32_t size, int32_t requestStyle, float scale, int32_t* flags)
{
    const GlyphRecord* record = FindCharacterRecord(code, size, requestStyle, scale, flags);
    return record != nullptr ? record->advance * advanceScale : 0.0f;
}

int32_t FontData::CountCharactersInWidth(const uint16_t* text, int32_t count, float width, int32_t size,
                                         int32_t requestStyle)
{
    // The glyphs are made at the size and style whose advances are read
    // next: made at the font's own size alone, a dynamic font would answer
    // "no character" for every other size or style.
    RequestCharacters(text, count, size, kFontDefaultScale, requestStyle, nullptr, 0);
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const float advance = GetCharacterAdvance(text[i], size, requestStyle, kFontDefaultScale);
        // An advance of 0 is taken as a missing record and ends the count.
        if (advance == 0.0f)
            return -1;
        sum += advance;
        // Advances 6, 6, 6 in width 13 sum to 6, 12, 18: the third goes over and 2 is returned. A
        // sum equal to the width still fits.
        if (sum > width)
            return i;
    }
    return count;
}
