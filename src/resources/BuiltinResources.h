#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/types/SceneObject.h"

#include <cstdint>

constexpr MemoryCategory kResourceTableCategory = MemoryCategory(51);
constexpr int kLineBuiltinResourceMissing = 1088;
constexpr int kBuiltinResourceCount = 77;
// The only name that resolves before registration (the Texture2D of local id 10001).
constexpr const char* kEarlyBuiltinTextureName = "Gray.png";

// One resource of the player's built-in file: name, class, local id and the instance id
// the object store assigned without reading it.
struct BuiltinResourceEntry
{
    const char* name;
    const TypeInfo* type;
    int64_t localId;
    InstanceId id;
};

// The resources that ship in one built-in serialized file, found by (name, class).
class BuiltinResourceTable
{
public:
    BuiltinResourceTable();

    // Fills the 63 entries and sorts them by name, then class (none first, then by id).
    void RegisterBuiltinResources();
    // The entry's id for exactly this class and name; 0 when there is none.
    InstanceId FindId(const TypeInfo* type, const char* name) const;
    // Read from the built-in file on first use; null with the line-1088 error when it is
    // missing or not of the class.
    SceneObject* GetResource(const TypeInfo* type, const char* name) const;
    // At shutdown: every loaded built-in object is destroyed.
    void DestroyResources();

    const DynamicArray<BuiltinResourceEntry>& GetEntries() const { return m_Entries; }
    const String& GetFilePath() const { return m_FilePath; }
    bool AllowsAnyName() const { return m_AllowAnyName != 0; }

private:
    DynamicArray<BuiltinResourceEntry> m_Entries{kResourceTableCategory};
    String m_FilePath;
    uint8_t m_AllowAnyName = 0;
};

void CreateBuiltinResourceTable();
// Registers the resources; once, during graphics start-up.
void BuildBuiltinResources();
bool AreBuiltinResourcesBuilt();
BuiltinResourceTable* GetBuiltinResourceTable();
void DestroyBuiltinResourceTable();
