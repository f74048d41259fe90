#pragma once

#include "gfx/opengl/GLApi.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

// A test double of the entry-point table: every call of an installed API is
// recorded with its thread, then goes on to the driver's function, unless the
// script answers it. One table is active at a time.
class RecordingGLTable
{
public:
    struct Call
    {
        std::string name;
        std::thread::id thread;
        std::vector<double> arguments;
    };

    RecordingGLTable();
    ~RecordingGLTable();

    // Wraps every slot of the API (a null slot is recorded and answered by the script).
    void Install(GLApi& api);
    void Uninstall();

    // The script: answers by function name (the driver is then not called),
    // integer queries by name, strings by name, and the extension list.
    std::map<std::string, double> answers;
    std::map<GLenum, GLint> integers;
    std::map<GLenum, std::string> strings;
    std::vector<std::string> extensions;
    bool useExtensionScript = false;
    // Names the look-up finds (besides the scripted queries); each gets a token address of its own.
    std::vector<std::string> exported;
    // A window-system look-up over the script, for loading tests.
    static void* LookUp(const char* name);

    std::vector<Call> Calls() const;
    std::vector<Call> Named(const char* name) const;
    int Count(const char* name) const;
    void Clear();
    // Names of the calls, in order.
    std::vector<std::string> Names() const;

    template <class Result, class Function, class... T>
    static Result Dispatch(const char* name, Function real, std::tuple<T...> arguments);

private:
    template <class V> static double Word(V value)
    {
        if constexpr (std::is_pointer_v<V>)
            return double(reinterpret_cast<uintptr_t>(value));
        else
            return double(value);
    }
    bool Answer(const char* name, double& value);
    void Record(const char* name, std::vector<double> arguments);

    mutable std::mutex m_Lock;
    std::vector<Call> m_Calls;
    GLApi* m_Api = nullptr;
    GLFunctions m_Saved;
};

RecordingGLTable* GetRecordingGLTable();
GLFunctions& GetRecordedRealFunctions();
// The scripted answers of the queries when no driver stands behind them.
const GLubyte* ScriptedGetString(GLenum name);
const GLubyte* ScriptedGetStringi(GLenum name, GLuint index);
void ScriptedGetIntegerv(GLenum name, GLint* data);

template <class Result, class Function, class... T>
Result RecordingGLTable::Dispatch(const char* name, Function real, std::tuple<T...> arguments)
{
    RecordingGLTable* table = GetRecordingGLTable();
    if (table)
    {
        std::vector<double> words;
        std::apply([&words](auto... a) { (words.push_back(Word(a)), ...); }, arguments);
        table->Record(name, std::move(words));
        double value = 0;
        if (table->Answer(name, value))
        {
            if constexpr (std::is_void_v<Result>)
                return;
            else if constexpr (std::is_pointer_v<Result>)
                return reinterpret_cast<Result>(uintptr_t(value));
            else
                return Result(value);
        }
    }
    if (!real)
    {
        if constexpr (std::is_void_v<Result>)
            return;
        else
            return Result();
    }
    return std::apply(real, arguments);
}
