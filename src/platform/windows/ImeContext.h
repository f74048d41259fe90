#pragma once

#include <cstdint>
#include <vector>

// The input-method context of a window: the text being composed and the text
// it committed, and its open state. The X input method drives the real one;
// tests use FakeImeContext.

// Which of the context's strings to read.
constexpr uint32_t kImeCompositionString = 8;
constexpr uint32_t kImeResultString = 0x800;

class ImeContext
{
public:
    virtual ~ImeContext() = default;
    virtual std::vector<uint16_t> GetString(uint32_t which) = 0;
    virtual void SetCompositionString(const std::vector<uint16_t>& text) = 0;
    virtual void SetOpenStatus(bool open) = 0;
    // The conversion mode word (bit 0: native characters).
    virtual uint32_t GetConversionMode() = 0;
};

// The contexts of windows. A window may have none until the default context
// is associated with it.
class ImeContextSource
{
public:
    virtual ~ImeContextSource() = default;
    virtual ImeContext* GetContext(void* window) = 0;
    virtual void AssociateDefaultContext(void* window) = 0;
    virtual void ReleaseContext(void* window, ImeContext* context) = 0;
};

// Null: no input method (every window answers no context).
void SetImeContextSource(ImeContextSource* source);
ImeContextSource* GetImeContextSource();

class FakeImeContext : public ImeContext
{
public:
    std::vector<uint16_t> GetString(uint32_t which) override
    {
        return which == kImeResultString ? result : composition;
    }
    void SetCompositionString(const std::vector<uint16_t>& text) override { composition = text; }
    void SetOpenStatus(bool open) override { isOpen = open; }
    uint32_t GetConversionMode() override { return conversionMode; }

    std::vector<uint16_t> composition;
    std::vector<uint16_t> result;
    bool isOpen = true;
    uint32_t conversionMode = 0;
};

// One fake context shared by every window, associated on request.
class FakeImeContextSource : public ImeContextSource
{
public:
    ImeContext* GetContext(void*) override
    {
        if (associated)
            ++held;
        return associated ? &context : nullptr;
    }
    void AssociateDefaultContext(void*) override { associated = true; }
    void ReleaseContext(void*, ImeContext*) override { --held; }

    FakeImeContext context;
    bool associated = false;
    int held = 0;
};
