/*
 * Builds a binary settings block in either byte order. Each setting appends its header and value
 * to the body and raises the count, and Bytes then puts a 12-byte head in front, which it can only
 * fill in once the count is final.
 */
#pragma once

// A desktop settings block as an X settings manager publishes it, built
// setting by setting for the tests.

#include <cstdint>
#include <string>
#include <vector>

struct XSettingsBlock
{
    explicit XSettingsBlock(bool mostSignificantFirst = false) : bigEndian(mostSignificantFirst) {}

    bool bigEndian;
    std::vector<uint8_t> bytes;
    uint32_t count = 0;

    void Card32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    void Card16(uint16_t v)
    {
        bytes.push_back(uint8_t(bigEndian ? v >> 8 : v));
        bytes.push_back(uint8_t(bigEndian ? v : v >> 8));
    }
    // Pads to a multiple of four counted from the start of the body, which works because each
    // setting begins on such a boundary. "abc" takes four bytes, while its stored length stays 3.
    void Padded(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    void Head(uint8_t type, const std::string& name)
    {
        bytes.push_back(type);
        bytes.push_back(0);
        Card16(uint16_t(name.size()));
        Padded(name);
        Card32(7); // last change
        ++count;
    }
    XSettingsBlock& Integer(const std::string& name, uint32_t value)
    {
        Head(0, name);
        Card32(value);
        return *this;
    }
    XSettingsBlock& Text(const std::string& name, const std::string& value)
    {
        Head(1, name);
        Card32(uint32_t(value.size()));
        Padded(value);
        return *this;
    }
    XSettingsBlock& Colour(const std::string& name)
    {
        Head(2, name);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(0xAB);
        return *this;
    }
    // Leaves the body unchanged, so settings can still be added afterwards.
    std::vector<uint8_t> Bytes() const
    {
        XSettingsBlock head(bigEndian);
        head.bytes = {uint8_t(bigEndian ? 1 : 0), 0, 0, 0};
        head.Card32(3); // serial
        head.Card32(count);
        head.bytes.insert(head.bytes.end(), bytes.begin(), bytes.end());
        return head.bytes;
    }
};
