#pragma once

#include "web/json/JsonAllocator.h"

#include <rapidjson/document.h>

// The headers hand JSON values around as the opaque JsonNode; inside the
// reader, the writer and the printer each one is a RapidJSON value in its
// document's pool. One set of casts serves all three.
struct JsonNode;

using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonPoolAllocator>;
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonPoolAllocator, JsonAllocator>;

inline const JsonValue* AsValue(const JsonNode* node)
{
    return reinterpret_cast<const JsonValue*>(node);
}

inline JsonValue* AsValue(JsonNode* node)
{
    return reinterpret_cast<JsonValue*>(node);
}

inline const JsonNode* AsNode(const JsonValue* value)
{
    return reinterpret_cast<const JsonNode*>(value);
}

inline JsonNode* AsNode(JsonValue* value)
{
    return reinterpret_cast<JsonNode*>(value);
}
