/*
 * Puts recording wrappers into a GL function table and supplies the scripted queries that a
 * loading test finds by name. A generated wrapper passes its name, the driver's pointer and its
 * arguments to Dispatch, which records the call and asks the script before it turns to the driver.
 * The wrappers are plain functions without an object, so they reach the active table and the
 * driver's pointers through s_Table and s_Real.
 */
#include "RecordingGLTable.h"

#include <algorithm>
#include <cstring>

namespace
{

RecordingGLTable* s_Table = nullptr;
GLFunctions s_Real;
char s_Tokens[1024];

#define GL_FUNCTION(Result, Name, Parameters, Arguments, Desktop, Embedded, Optional)                        \
    Result Record_##Name Parameters                                                                          \
    {                                                                                                        \
        return RecordingGLTable::Dispatch<Result>(#Name, s_Real.Name, std::make_tuple Arguments);            \
    }
#include "gfx/opengl/GLEntryPoints.h"
#undef GL_FUNCTION

} // namespace

RecordingGLTable* GetRecordingGLTable()
{
    return s_Table;
}

GLFunctions& GetRecordedRealFunctions()
{
    return s_Real;
}

RecordingGLTable::RecordingGLTable()
{
    s_Table = this;
}

RecordingGLTable::~RecordingGLTable()
{
    Uninstall();
    // A table constructed later has taken over s_Table and must stay active when this one goes.
    if (s_Table == this)
        s_Table = nullptr;
}

void RecordingGLTable::Install(GLApi& api)
{
    m_Api = &api;
    // Both copies come before the slots are overwritten: the wrappers call through s_Real, and
    // Uninstall restores m_Saved. Uninstall before installing again, or s_Real would hold the
    // wrappers and an unanswered call would call itself.
    m_Saved = api.gl;
    s_Real = api.gl;
#define GL_FUNCTION(Result, Name, Parameters, Arguments, Desktop, Embedded, Optional)                        \
    api.gl.Name = &Record_##Name;
#include "gfx/opengl/GLEntryPoints.h"
#undef GL_FUNCTION
}

void RecordingGLTable::Uninstall()
{
    if (m_Api)
        m_Api->gl = m_Saved;
    m_Api = nullptr;
}

void RecordingGLTable::Record(const char* name, std::vector<double> arguments)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Calls.push_back({name, std::this_thread::get_id(), std::move(arguments)});
}

bool RecordingGLTable::Answer(const char* name, double& value)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    auto it = answers.find(name);
    if (it == answers.end())
        return false;
    value = it->second;
    return true;
}

std::vector<RecordingGLTable::Call> RecordingGLTable::Calls() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Calls;
}

std::vector<RecordingGLTable::Call> RecordingGLTable::Named(const char* name) const
{
    // Calls() takes the lock and returns a copy, so this must not hold the non-recursive m_Lock
    // itself.
    std::vector<Call> out;
    for (const Call& call : Calls())
        if (call.name == name)
            out.push_back(call);
    return out;
}

int RecordingGLTable::Count(const char* name) const
{
    return int(Named(name).size());
}

std::vector<std::string> RecordingGLTable::Names() const
{
    std::vector<std::string> names;
    for (const Call& call : Calls())
        names.push_back(call.name);
    return names;
}

void RecordingGLTable::Clear()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Calls.clear();
}

const GLubyte* ScriptedGetString(GLenum name)
{
    RecordingGLTable* table = s_Table;
    if (!table)
        return nullptr;
    if (name == gl::kExtensions && table->useExtensionScript)
    {
        // Static, so the returned pointer outlives the call; the next extension query rewrites it.
        // The extensions "A" and "B" give "A B".
        static std::string joined;
        joined.clear();
        for (const std::string& e : table->extensions)
            joined += (joined.empty() ? "" : " ") + e;
        return reinterpret_cast<const GLubyte*>(joined.c_str());
    }
    auto it = table->strings.find(name);
    return it == table->strings.end() ? nullptr : reinterpret_cast<const GLubyte*>(it->second.c_str());
}

const GLubyte* ScriptedGetStringi(GLenum name, GLuint index)
{
    RecordingGLTable* table = s_Table;
    if (!table || name != gl::kExtensions || index >= table->extensions.size())
        return nullptr;
    return reinterpret_cast<const GLubyte*>(table->extensions[index].c_str());
}

void ScriptedGetIntegerv(GLenum name, GLint* data)
{
    RecordingGLTable* table = s_Table;
    if (!table)
        return;
    if (name == gl::kNumExtensions && table->useExtensionScript)
    {
        *data = GLint(table->extensions.size());
        return;
    }
    // A name without a script entry leaves *data as the caller set it.
    auto it = table->integers.find(name);
    if (it != table->integers.end())
        *data = it->second;
}

void* RecordingGLTable::LookUp(const char* name)
{
    if (!s_Table)
        return nullptr;
    if (std::strcmp(name, "glGetString") == 0)
        return reinterpret_cast<void*>(&ScriptedGetString);
    if (std::strcmp(name, "glGetStringi") == 0)
        return reinterpret_cast<void*>(&ScriptedGetStringi);
    if (std::strcmp(name, "glGetIntegerv") == 0)
        return reinterpret_cast<void*>(&ScriptedGetIntegerv);
    const auto& names = s_Table->exported;
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        return nullptr;
    // Tokens are addresses to compare, not functions to call. The name at index 3 gets
    // &s_Tokens[3]; addresses are distinct for the first 1024 names, and index 1024 wraps round to
    // the first.
    return &s_Tokens[size_t(it - names.begin()) % sizeof(s_Tokens)];
}
