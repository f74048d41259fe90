/*
 * Resolves a code address to the managed method that contains it, for call-stack walkers that know
 * just raw addresses. GetScriptFrameInfo does the work through the runtime's function table;
 * LookupScriptFrameFromRuntime adapts its signature, and the install and remove functions switch
 * that adapter on and off.
 */
#include "object/managed/ScriptFrameLookup.h"

#include "platform/windows/CallStackReporter.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "core/script/ScriptRuntimeApi.h"

namespace
{
const char* OrEmpty(const char* text)
{
    return text ? text : "";
}
} // namespace

bool GetScriptFrameInfo(const void* address, ScriptFrameInfo& info)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    // The early returns all come before the first write to info, which is what leaves it unchanged
    // on failure.
    if (!ScriptManagerExists() || !api.GetCurrentDomain)
        return false;
    ScriptDomain* domain = api.GetCurrentDomain();
    if (!domain)
        return false;
    const ScriptCodeRecord* code = api.FindMethodByCodeAddress(domain, address);
    if (!code || !code->method)
        return false;
    ScriptMethod* method = code->method;
    info.methodName = OrEmpty(api.GetMethodName(method));
    char* fullName = api.GetMethodFullName(method, 1);
    info.fullMethodName = OrEmpty(fullName);
    // The full name is runtime memory, released once info has been given the text.
    api.FreeRuntimeMemory(fullName);
    info.imageName = OrEmpty(GetScriptClassImageName(api.GetMethodClass(method)));
    // The source lookup wants an offset into the method: code starting at 0x1000 and address
    // 0x1024 give 0x24.
    const uint32_t offset = uint32_t(static_cast<const char*>(address) - static_cast<const char*>(code->codeStart));
    if (ScriptSourceLocation* location = api.GetSourceLocation(method, offset, domain))
    {
        info.sourceFile = OrEmpty(location->sourceFile);
        info.line = location->line;
        api.FreeRuntimeMemory(location);
    }
    return true;
}

bool LookupScriptFrameFromRuntime(uint64_t address, ScriptFrameInfo& info)
{
    return GetScriptFrameInfo(reinterpret_cast<const void*>(uintptr_t(address)), info);
}

void InstallScriptFrameLookup()
{
    SetScriptFrameLookup(&LookupScriptFrameFromRuntime);
}

void RemoveScriptFrameLookup()
{
    SetScriptFrameLookup(nullptr);
}
