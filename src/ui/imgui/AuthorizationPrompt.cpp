/*
 * Keeps the authorization prompt in step with the open request. GetAuthorizationPrompt does all
 * the work when called: it finds, makes or replaces the prompt entity while a request is open, and
 * destroys it on the first call after the request ends. The entity is remembered by instance id in
 * the shared authorization record.
 */
#include "ui/imgui/AuthorizationPrompt.h"

#include "app/UserAuthorization.h"
#include "core/containers/String.h"
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/serialize/ObjectFile.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/script/ScriptComponent.h"
#include "ui/imgui/GuiScriptMethods.h"

namespace
{

// The request whose prompt could not be made was reported already.
const AsyncOperation* s_ReportedRequest = nullptr;

ScriptClass* FindPromptClass()
{
    return IsScriptRuntimeLoaded()
               ? FindScriptClassByPath(kEngineAssemblyFileName, kGuiScriptNamespace, kAuthorizationPromptClassName)
               : nullptr;
}

// Compares class pointers for equality, so a script of a derived class does not count as the
// prompt.
ScriptComponent* FindPromptComponent(const Entity* entity, ScriptClass* promptClass)
{
    if (entity == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        if (script != nullptr && script->GetScriptClass() == promptClass)
            return script;
    }
    return nullptr;
}

void ReportMissingPrompt(const UserAuthorization& record, const String& reason)
{
    // The request serves only as an identity here; its address is compared and never followed.
    if (s_ReportedRequest == record.pending)
        return;
    s_ReportedRequest = record.pending;
    String message("The user cannot be asked for the capture devices: ");
    message += reason;
    LogMessage(message.c_str(), 0, __FILE__, kAuthorizationPromptMissingLine, 1);
}

} // namespace

ScriptComponent* GetAuthorizationPrompt()
{
    UserAuthorization& record = GetUserAuthorization();
    if (IsUserAuthorizationIdle())
    {
        // Forgotten while idle, since a later request could get the same address and its failure
        // would then go unlogged.
        s_ReportedRequest = nullptr;
        if (record.prompt != 0)
        {
            const int32_t id = record.prompt;
            // Cleared before the destruction, so code running during it finds no prompt in the
            // record.
            record.prompt = 0;
            DestroyObjectWithChecks(FindLiveObject(id), false);
        }
        return nullptr;
    }
    ScriptClass* promptClass = FindPromptClass();
    if (promptClass == nullptr)
    {
        ReportMissingPrompt(record, String("the prompt's script class is not loaded."));
        return nullptr;
    }
    // Looked up by id on each call, because the entity may have been destroyed elsewhere since.
    Entity* entity = record.prompt != 0 ? FindLiveEntity(record.prompt) : nullptr;
    if (ScriptComponent* existing = FindPromptComponent(entity, promptClass))
        return existing;
    // A prompt entity that lost its behaviour (or whose class was reloaded)
    // goes; a new one takes its place.
    if (entity != nullptr)
        DestroyObjectWithChecks(entity, false);
    record.prompt = 0;
    entity = CreateEntityWithComponentsEx("", true, kAuthorizationPromptVisibility, "Transform", nullptr);
    if (entity == nullptr)
    {
        ReportMissingPrompt(record, String("its entity could not be made."));
        return nullptr;
    }
    // Stored before the script is added: if that fails, the next call finds this entity without
    // its behaviour, destroys it and tries again.
    record.prompt = entity->GetInstanceId();
    String message;
    Component* added = AddComponentWithRequirements(entity, kScriptComponentClassId, promptClass, &message);
    ScriptComponent* prompt = added ? AsScriptComponent(added) : nullptr;
    if (prompt == nullptr)
        ReportMissingPrompt(record, message);
    return prompt;
}

void* GetAuthorizationPromptBehaviour()
{
    ScriptComponent* prompt = GetAuthorizationPrompt();
    // Goes through Component first, so that the untyped pointer holds the Component address even
    // if the base lies at an offset.
    return prompt ? static_cast<void*>(static_cast<Component*>(prompt)) : nullptr;
}
