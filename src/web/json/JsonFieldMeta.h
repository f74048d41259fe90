#pragma once

#include <cstdint>

// Field meta flags that change a value's JSON form.
enum JsonFieldMeta : uint32_t
{
    // An 8-bit unsigned value is a JSON boolean.
    kJsonMetaByteAsBool = 0x100,
    // Left out when the pass carries kJsonTransferSkipMarked (tested on the field's own flags).
    kJsonMetaSkippable = 0x80000,
    // A 64-bit value is 16 hexadecimal digits, least significant byte first.
    kJsonMetaHex64 = 0x1000000,
};

// Transfer flags the JSON passes test.
constexpr uint32_t kJsonTransferObjectRefs = 0x1;
constexpr uint32_t kJsonTransferSkipMarked = 0x2;
// Added by the text entry point: bodies leave out the owner reference.
constexpr uint32_t kJsonTransferKeepOwner = 0x4000;

// Shared by the writer and the reader.
inline constexpr const char* kJsonVersionMemberName = "serializedVersion";
inline constexpr const char* kJsonTrueWord = "true";
inline constexpr const char* kJsonFalseWord = "false";
// Deeper texts are refused before a document is built: documents are freed,
// copied and printed by recursion, one call per level.
constexpr uint32_t kJsonMaxDepth = 512;

// Opaque handle of a value inside a pass's document.
struct JsonNode;
