#include "platform/windows/FileVersionInfo.h"

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr MemoryCategory kVersionCategory = MemoryCategory::Default;

uint32_t NoResourceSize(const uint16_t*)
{
    return 0;
}

bool NoResourceRead(const uint16_t*, uint32_t, void*)
{
    return false;
}

bool NoResourceQuery(const void*, const uint16_t*, const void**, uint32_t*)
{
    return false;
}

const VersionResourceSource kNoResources = {NoResourceSize, NoResourceRead, NoResourceQuery};
std::atomic<const VersionResourceSource*> s_Source{&kNoResources};

void AsciiToWide(const char* text, uint16_t* out, size_t capacity)
{
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i)
        out[i] = uint16_t(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

} // namespace

void SetVersionResourceSource(const VersionResourceSource* source)
{
    s_Source.store(source ? source : &kNoResources);
}

FileVersionInfo::FileVersionInfo(const uint16_t* path)
{
    std::memset(m_Path, 0, sizeof(m_Path));
    std::memset(m_Texts, 0, sizeof(m_Texts));
    if (path && path[0])
    {
        for (uint32_t i = 0; i < kVersionInfoPathSize && path[i]; ++i)
            m_Path[i] = path[i];
    }
    // The copy may fill the whole buffer; the system is handed a terminated one.
    uint16_t terminated[kVersionInfoPathSize + 1];
    std::memcpy(terminated, m_Path, sizeof(m_Path));
    terminated[kVersionInfoPathSize] = 0;

    const VersionResourceSource* source = s_Source.load();
    const uint32_t size = source->getSize(terminated);
    if (size == 0 || size == UINT32_MAX)
        return;
    m_Data = AllocateTaggedWithFlags(size + 1, 16, kVersionCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
    if (!m_Data)
        return;
    std::memset(m_Data, 0, size + 1);
    if (!source->read(terminated, size, m_Data))
        return;
    const void* value = nullptr;
    uint32_t length = 0;
    const uint16_t root[] = {'\\', 0};
    if (!source->query(m_Data, root, &value, &length) || !value || length < sizeof(FixedVersionRecord))
        return;
    FixedVersionRecord record;
    std::memcpy(&record, value, sizeof(record));
    m_FileVersion[0] = uint16_t(record.fileVersionMS >> 16);
    m_FileVersion[1] = uint16_t(record.fileVersionMS);
    m_FileVersion[2] = uint16_t(record.fileVersionLS >> 16);
    m_FileVersion[3] = uint16_t(record.fileVersionLS);
    m_ProductVersion[0] = uint16_t(record.productVersionMS >> 16);
    m_ProductVersion[1] = uint16_t(record.productVersionMS);
    m_ProductVersion[2] = uint16_t(record.productVersionLS >> 16);
    m_ProductVersion[3] = uint16_t(record.productVersionLS);
    m_FileFlags = record.fileFlags;
    m_FileOs = record.fileOs;
    m_FileType = record.fileType;
    m_FileSubtype = record.fileSubtype;
    QueryText(kVersionTextNames[0], m_Texts[0]);
    QueryText(kVersionTextNames[2], m_Texts[2]);
    QueryText(kVersionTextNames[1], m_Texts[1]);
    m_Valid = true;
}

FileVersionInfo::~FileVersionInfo()
{
    if (m_Data)
        FreeTagged(m_Data, kVersionCategory);
}

void FileVersionInfo::GetFileVersion(uint16_t out[4]) const
{
    std::memcpy(out, m_FileVersion, sizeof(m_FileVersion));
}

void FileVersionInfo::GetProductVersion(uint16_t out[4]) const
{
    std::memcpy(out, m_ProductVersion, sizeof(m_ProductVersion));
}

int FileVersionInfo::CopyText(const uint16_t* text, uint16_t* buffer, uint32_t size) const
{
    if (!buffer)
        return 0;
    std::memset(buffer, 0, size_t(size) * sizeof(uint16_t));
    if (!m_Valid)
        return 0;
    for (uint32_t i = 0; i + 1 < size && text[i]; ++i)
        buffer[i] = text[i];
    return 1;
}

int FileVersionInfo::GetText1(uint16_t* buffer, uint32_t size) const
{
    return CopyText(m_Texts[0], buffer, size);
}

int FileVersionInfo::GetText2(uint16_t* buffer, uint32_t size) const
{
    return CopyText(m_Texts[1], buffer, size);
}

int FileVersionInfo::GetText3(uint16_t* buffer, uint32_t size) const
{
    return CopyText(m_Texts[2], buffer, size);
}

int FileVersionInfo::QueryText(const char* name, uint16_t* out) const
{
    if (!m_Data || !out)
        return 0;
    out[0] = 0;
    const VersionResourceSource* source = s_Source.load();
    uint16_t query[128];
    AsciiToWide("\\VarFileInfo\\Translation", query, 128);
    const void* value = nullptr;
    uint32_t length = 0;
    if (!source->query(m_Data, query, &value, &length) || !value || length < 4)
        return 0;
    uint16_t translation[2];
    std::memcpy(translation, value, sizeof(translation));
    char path[128];
    std::snprintf(path, sizeof(path), "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
    AsciiToWide(path, query, 128);
    if (!source->query(m_Data, query, &value, &length) || !value)
        return 0;
    const uint16_t* text = static_cast<const uint16_t*>(value);
    uint32_t i = 0;
    for (; i + 1 < kVersionInfoTextSize && i < length && text[i]; ++i)
        out[i] = text[i];
    out[i] = 0;
    return 1;
}
