#pragma once

#include <cstdint>

// The version resource of an executable or library: file and product version
// numbers and three named texts. ELF files carry no such resource, so on Linux
// every file reads as having none unless a resource source is installed
// (tests install their own).

constexpr uint32_t kVersionInfoPathSize = 1040;
constexpr uint32_t kVersionInfoTextSize = 520;

// The resource's fixed root record.
struct FixedVersionRecord
{
    uint32_t signature;
    uint32_t structVersion;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOs;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
static_assert(sizeof(FixedVersionRecord) == 52, "the fixed version record is 52 bytes");

// Where version resources come from: the resource's size (0 for none), its
// bytes, and a value inside it by query path ("\\" the fixed record,
// "\\VarFileInfo\\Translation" the language and code-page pairs,
// "\\StringFileInfo\\<language><code page>\\<name>" a zero-terminated text).
struct VersionResourceSource
{
    uint32_t (*getSize)(const uint16_t* path);
    bool (*read)(const uint16_t* path, uint32_t size, void* data);
    bool (*query)(const void* data, const uint16_t* subBlock, const void** value, uint32_t* length);
};
// Null restores the system's source, which finds no resources.
void SetVersionResourceSource(const VersionResourceSource* source);

// The three text values, in buffer order.
constexpr const char* kVersionTextNames[3] = {"CompanyName", "ProductName", "FileDescription"};

class FileVersionInfo
{
public:
    explicit FileVersionInfo(const uint16_t* path);
    ~FileVersionInfo();
    FileVersionInfo(const FileVersionInfo&) = delete;
    FileVersionInfo& operator=(const FileVersionInfo&) = delete;

    void GetFileVersion(uint16_t out[4]) const;
    void GetProductVersion(uint16_t out[4]) const;
    // Zero the buffer; 0 for a null buffer or a file without resource, else
    // the text cut to size - 1 characters and 1.
    int GetText1(uint16_t* buffer, uint32_t size) const;
    int GetText2(uint16_t* buffer, uint32_t size) const;
    int GetText3(uint16_t* buffer, uint32_t size) const;
    // One string value of the resource into a 520-character buffer.
    int QueryText(const char* name, uint16_t* out) const;

    bool IsValid() const { return m_Valid; }
    uint32_t GetFileFlags() const { return m_FileFlags; }
    uint32_t GetFileOs() const { return m_FileOs; }
    uint32_t GetFileType() const { return m_FileType; }
    uint32_t GetFileSubtype() const { return m_FileSubtype; }
    const uint16_t* GetPath() const { return m_Path; }

private:
    int CopyText(const uint16_t* text, uint16_t* buffer, uint32_t size) const;

    void* m_Data = nullptr;
    uint16_t m_FileVersion[4] = {};
    uint16_t m_ProductVersion[4] = {};
    uint32_t m_FileFlags = 0;
    uint32_t m_FileOs = 0;
    uint32_t m_FileType = 0;
    uint32_t m_FileSubtype = 0;
    bool m_Valid = false;
    uint16_t m_Path[kVersionInfoPathSize];
    uint16_t m_Texts[3][kVersionInfoTextSize];
};
