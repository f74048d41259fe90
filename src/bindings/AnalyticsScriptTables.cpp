/*
 * Connects script method names to native analytics functions. Each binding list is a macro that is
 * expanded twice, once for the names and once for the function pointers, so that entry i of one
 * array belongs to entry i of the other. The resulting arrays are wrapped in ScriptBindingTable
 * objects, and InstallAnalyticsScriptBindings assigns each to its table slot. The accessors
 * defined here look their manager up on every call and fall back to a neutral result when it is
 * absent.
 */
#include "bindings/AnalyticsScriptTables.h"

#include "object/ManagerTable.h"
#include "web/analytics/AnalyticsClientScripts.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsModule.h"
#include "web/analytics/AnalyticsSettings.h"

uint8_t AnalyticsGetCaptureEnabled()
{
    // The cast is unchecked, so this slot must hold an AnalyticsSettings or null.
    const auto* settings = static_cast<const AnalyticsSettings*>(GetManager(kAnalyticsSettingsSlot));
    return ScriptBoolResult(settings && settings->GetCaptureEnabled());
}

void AnalyticsSetCaptureEnabled(uint8_t value)
{
    if (auto* settings = static_cast<AnalyticsSettings*>(GetManager(kAnalyticsSettingsSlot)))
        settings->SetCaptureEnabled(ScriptBoolArgument(value));
}

ScriptObject* AnalyticsGetInstallId()
{
    AnalyticsManager* manager = GetAnalyticsManager();
    // The fallback is an empty String and not null, so both cases pass through the same conversion
    // to a script string.
    return ScriptStringResult(manager ? manager->GetInstallId() : String());
}

namespace analyticstables_detail
{

// These two pick one half of a row each. Both end in a comma, which lets the closing nullptr
// follow the last row directly.
#define ANALYTICS_NAME(name, function) name,
#define ANALYTICS_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The list macro is passed by name and expanded once per array. ANALYTICS_TABLE(MANAGER_BINDINGS,
// kManager), for instance, makes kManagerNames and kManagerFunctions with two elements each: the
// single binding and the null that marks the end. No count is passed along with the arrays, so
// that null must stay.
#define ANALYTICS_TABLE(list, table)                                                   \
    const char* const table##Names[] = {list(ANALYTICS_NAME) nullptr};                 \
    const void* const table##Functions[] = {list(ANALYTICS_FUNCTION) nullptr};         \
    static_assert(sizeof table##Names == sizeof table##Functions, "parallel tables");

// To add a binding, add one row here; both arrays then grow together. The script name and the
// native name need not match: SendEvent is served by AnalyticsClientSendNamedEvent. Every row but
// the last needs its trailing backslash, or the list ends early.
#define CLIENT_BINDINGS(X)                                                                              \
    X("GannetEngine.Analytics.AnalyticsClient::Attach", AnalyticsClientAttach)                          \
    X("GannetEngine.Analytics.AnalyticsClient::Release", AnalyticsClientRelease)                        \
    X("GannetEngine.Analytics.AnalyticsClient::Flush", AnalyticsClientFlush)                            \
    X("GannetEngine.Analytics.AnalyticsClient::SendCustomEvent", AnalyticsClientSendCustomEvent)        \
    X("GannetEngine.Analytics.AnalyticsClient::SendEvent", AnalyticsClientSendNamedEvent)               \
    X("GannetEngine.Analytics.AnalyticsClient::Transaction", AnalyticsClientTransaction)                \
    X("GannetEngine.Analytics.AnalyticsClient::TransactionWithReceipt", AnalyticsClientTransactionWithReceipt) \
    X("GannetEngine.Analytics.AnalyticsClient::SetUserGender", AnalyticsClientUserGender)               \
    X("GannetEngine.Analytics.AnalyticsClient::SetUserBirthYear", AnalyticsClientUserBirthYear)         \
    X("GannetEngine.Analytics.AnalyticsClient::SetUserId", AnalyticsClientUserId)

// One entry per value type, because each name is bound to exactly one native function; AddString
// goes to CustomEventAddText.
#define CUSTOM_EVENT_BINDINGS(X)                                                \
    X("GannetEngine.Analytics.CustomEvent::Create", CustomEventCreate)          \
    X("GannetEngine.Analytics.CustomEvent::Destroy", CustomEventDestroy)        \
    X("GannetEngine.Analytics.CustomEvent::AddBool", CustomEventAddBool)        \
    X("GannetEngine.Analytics.CustomEvent::AddChar", CustomEventAddChar)        \
    X("GannetEngine.Analytics.CustomEvent::AddByte", CustomEventAddByte)        \
    X("GannetEngine.Analytics.CustomEvent::AddSByte", CustomEventAddSByte)      \
    X("GannetEngine.Analytics.CustomEvent::AddShort", CustomEventAddShort)      \
    X("GannetEngine.Analytics.CustomEvent::AddInt", CustomEventAddInt)          \
    X("GannetEngine.Analytics.CustomEvent::AddUInt", CustomEventAddUInt)        \
    X("GannetEngine.Analytics.CustomEvent::AddUInt64", CustomEventAddUInt64)    \
    X("GannetEngine.Analytics.CustomEvent::AddDouble", CustomEventAddDouble)    \
    X("GannetEngine.Analytics.CustomEvent::AddString", CustomEventAddText)

// The get_ and set_ names are the two accessors of one script property, captureEnabled.
#define SETTINGS_BINDINGS(X)                                                                 \
    X("GannetEngine.Analytics.ErrorReports::get_captureEnabled", AnalyticsGetCaptureEnabled) \
    X("GannetEngine.Analytics.ErrorReports::set_captureEnabled", AnalyticsSetCaptureEnabled)

// The script class is called AnalyticsSettings, but the value comes from the AnalyticsManager, so
// this row has a list and table apart from the settings' own.
#define MANAGER_BINDINGS(X) X("GannetEngine.Analytics.AnalyticsSettings::get_installId", AnalyticsGetInstallId)

// The lists are expanded only here, inside the namespace; the accessors above are still found
// because they are declared in the enclosing global scope.
ANALYTICS_TABLE(CLIENT_BINDINGS, kClient)
ANALYTICS_TABLE(CUSTOM_EVENT_BINDINGS, kCustomEvent)
ANALYTICS_TABLE(SETTINGS_BINDINGS, kSettings)
ANALYTICS_TABLE(MANAGER_BINDINGS, kManager)

} // namespace analyticstables_detail

// The tables hold only pointers to the arrays. Their extern declarations in the header give these
// constants external linkage, which a namespace-scope const would otherwise lack.
const ScriptBindingTable kAnalyticsClientScriptBindings = {analyticstables_detail::kClientNames,
                                                          analyticstables_detail::kClientFunctions};
const ScriptBindingTable kCustomEventScriptBindings = {analyticstables_detail::kCustomEventNames,
                                                      analyticstables_detail::kCustomEventFunctions};
const ScriptBindingTable kAnalyticsSettingsScriptBindings = {analyticstables_detail::kSettingsNames,
                                                            analyticstables_detail::kSettingsFunctions};
const ScriptBindingTable kAnalyticsManagerScriptBindings = {analyticstables_detail::kManagerNames,
                                                           analyticstables_detail::kManagerFunctions};

void InstallAnalyticsScriptBindings()
{
    // Pairs each slot with its table. The local array goes away on return, but what is handed over
    // are pointers to the namespace-scope arrays, which last as long as the program.
    const struct
    {
        AnalyticsScriptTable table;
        const ScriptBindingTable& bindings;
    } tables[] = {
        {kWebServiceScriptTableA, kAnalyticsClientScriptBindings},
        {kWebServiceScriptTableB, kCustomEventScriptBindings},
        {kAnalyticsSettingsScriptTable, kAnalyticsSettingsScriptBindings},
        {kAnalyticsManagerScriptTable, kAnalyticsManagerScriptBindings},
    };
    for (const auto& entry : tables)
        SetAnalyticsScriptTable(entry.table, entry.bindings.names, entry.bindings.functions);
}
