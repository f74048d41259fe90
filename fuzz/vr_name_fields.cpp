// The VR device registry over name fields from outside (a plug-in's device
// descriptors, whose 64-byte fields need not end in a NUL). The input: records
// of one operation byte and one 64-byte field. Whatever the fields hold, a
// field's text is its bytes up to the first NUL or the bound, a field written
// by the registry's writer reads back as its text cut to 63 bytes, name
// matching is symmetric and ignores ASCII case only, and the registry keeps at
// most one descriptor a name (ASCII case ignored) and finds exactly the names
// it holds.
#include "FuzzSupport.h"
#include "vr/VrDeviceRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Field = char[GANNET_VR_NAME_SIZE];

std::string Lowered(const char* text, size_t bound)
{
    std::string out(text, strnlen(text, bound));
    for (char& c : out)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
}

void CheckField(const Field& field)
{
    const String text = VrNameText(field);
    const size_t length = strnlen(field, GANNET_VR_NAME_SIZE);
    FUZZ_CHECK(text.size() == length);
    FUZZ_CHECK(std::memcmp(text.c_str(), field, length) == 0);
    FUZZ_CHECK(VrNamesEqual(field, GANNET_VR_NAME_SIZE, field, GANNET_VR_NAME_SIZE));
    FUZZ_CHECK(VrNamesEqual(field, GANNET_VR_NAME_SIZE, text.c_str(), text.size()));

    // Written again through the writer: the text cut to 63 bytes, the rest NUL.
    Field written;
    std::memset(written, 0x5A, sizeof written);
    SetVrNameText(written, text.c_str());
    const size_t kept = std::min<size_t>(length, GANNET_VR_NAME_SIZE - 1);
    FUZZ_CHECK(std::memcmp(written, field, kept) == 0);
    for (size_t i = kept; i < sizeof written; ++i)
        FUZZ_CHECK(written[i] == '\0');
    FUZZ_CHECK(VrNameText(written).size() == kept);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        return true;
    }();
    FUZZ_CHECK(ready);
    VrDeviceRegistry& registry = VrDeviceRegistry::Get();
    registry.Clear();
    // What the registry holds, in order: each name lowered.
    std::vector<std::string> model;
    std::vector<const VrDeviceDescriptor*> retained;
    FuzzInput input(data, size);
    Field previous = {};
    while (!input.Empty())
    {
        const uint8_t operation = input.Byte();
        Field field;
        for (char& c : field)
            c = char(input.Byte());
        CheckField(field);
        const std::string key = Lowered(field, sizeof field);
        FUZZ_CHECK(VrNamesEqual(field, sizeof field, previous, sizeof previous) ==
                   VrNamesEqual(previous, sizeof previous, field, sizeof field));
        FUZZ_CHECK(VrNamesEqual(field, sizeof field, previous, sizeof previous) ==
                   (key == Lowered(previous, sizeof previous)));
        const auto held = std::find(model.begin(), model.end(), key);
        switch (operation % 4)
        {
        case 0:
        {
            // A descriptor as a plug-in hands it over: every name field from the input.
            VrDeviceDescriptor descriptor;
            std::memset(&descriptor, 0, sizeof descriptor);
            std::memcpy(descriptor.name, field, sizeof field);
            std::memcpy(descriptor.secondName, previous, sizeof previous);
            std::memcpy(descriptor.libraryName, field, sizeof field);
            registry.Add(descriptor);
            if (held != model.end())
                model.erase(held);
            if (model.size() < 32)
                model.push_back(key);
            break;
        }
        case 1:
            registry.Remove(field);
            if (held != model.end())
                model.erase(held);
            break;
        case 2:
            // Held by a device while it is removed: freed by its last user.
            if (const VrDeviceDescriptor* found = registry.Find(field))
            {
                VrDeviceRegistry::Retain(found);
                retained.push_back(found);
            }
            break;
        default:
        {
            // A shorter bound reads a prefix of the field.
            const size_t bound = operation / 4 % GANNET_VR_NAME_SIZE;
            const VrDeviceDescriptor* found = registry.Find(field, bound);
            const std::string prefix = Lowered(field, bound);
            FUZZ_CHECK((found != nullptr) == (std::find(model.begin(), model.end(), prefix) != model.end()));
            break;
        }
        }
        FUZZ_CHECK(registry.GetCount() == int32_t(model.size()));
        for (int32_t i = 0; i < registry.GetCount(); ++i)
        {
            const VrDeviceDescriptor* at = registry.GetAt(i);
            FUZZ_CHECK(at != nullptr && Lowered(at->name, sizeof at->name) == model[size_t(i)]);
            FUZZ_CHECK(registry.Find(at->name) == registry.GetAt(int32_t(std::find(model.begin(), model.end(),
                                                                                     model[size_t(i)]) - model.begin())));
        }
        FUZZ_CHECK((registry.Find(field) != nullptr) == (std::find(model.begin(), model.end(), key) != model.end()));
        std::memcpy(previous, field, sizeof field);
    }
    FUZZ_CHECK(registry.GetAt(registry.GetCount()) == nullptr && registry.GetAt(-1) == nullptr);
    registry.Clear();
    for (const VrDeviceDescriptor* descriptor : retained)
        VrDeviceRegistry::Release(descriptor);
    return 0;
}
