// Dependency manifests from a stored object file: each manifest object read with
// the file's pass and with the layout-tree reader, then every query by name and
// key. Its tables must come out in strictly ascending key order, a stored name
// already in look-up form must be found by its own text, and dependency chains
// of any shape (cycles, self references, unknown keys) must end.
#include "ObjectFuzzSupport.h"

#include "resources/DependencyManifest.h"

#include <set>
#include <string>
#include <vector>

namespace
{

template <class T> bool StrictlyAscending(const std::vector<T>& items)
{
    for (size_t i = 1; i < items.size(); ++i)
    {
        if (!(items[i - 1].key < items[i].key))
            return false;
    }
    return true;
}

void QueryManifest(DependencyManifest& manifest)
{
    FUZZ_CHECK(StrictlyAscending(manifest.GetNames()));
    FUZZ_CHECK(StrictlyAscending(manifest.GetEntries()));
    DependencyManifest::StringList names;
    manifest.GetAllNames(names);
    FUZZ_CHECK(names.size() == manifest.GetNames().size());
    DependencyManifest::StringList listed;
    manifest.GetListedNames(listed);
    FUZZ_CHECK(listed.size() == manifest.GetListedKeys().size());
    names.push_back(String("no such name"));
    DependencyManifest::StringList out;
    for (const String& name : names)
    {
        const std::string text(name.c_str(), name.size());
        const int32_t key = manifest.FindKeyByName(text.c_str());
        // Key -1 is also the answer for an unknown name, so a name stored under it reads as unknown.
        if (IsLookupForm(text) && &name != &names.back())
        {
            const SharedString& found = manifest.NameOfKey(key);
            FUZZ_CHECK(text == (found.IsNull() ? "" : found.CStr()));
        }
        (void)manifest.GetHash(text.c_str());
        manifest.GetDirectDependencies(text.c_str(), out);
        manifest.GetAllDependencies(text.c_str(), out);
    }
    std::vector<int32_t> keys;
    for (const ManifestEntry& entry : manifest.GetEntries())
        keys.push_back(entry.key);
    for (int32_t key : keys)
    {
        std::set<int32_t> reached;
        manifest.CollectEntryDependencies(key, reached);
    }
    // Asking by name adds names for unknown keys, never out of order.
    FUZZ_CHECK(StrictlyAscending(manifest.GetNames()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzStoredObjectsOf<DependencyManifest>(data, size, QueryManifest);
}
