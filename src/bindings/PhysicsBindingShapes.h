#pragma once

#include "bindings/ScriptBindingSupport.h"

#include <type_traits>
#include <utility>

// The shapes that the 3D physics bindings come in. Each family lists its
// bindings as X(shape, Class, Method, extra...): the managed name is
// "GannetCore.Class::Method", the native function Class_Method (the world
// functions of the Physics class: ScriptMethod). From one list come the
// declarations, the definitions of the plain shapes and the registration
// table, so the three cannot drift apart.
//
//   GET      value getter of Class::Method          SET(T)   value setter taking T
//   GETB     bool getter, answered as one byte      SETB     bool setter, any non-zero byte true
//   GETR     record getter into the caller's place  SETR(T)  record setter reading the caller's T
//   FLD(f)   reads the stored field f               FLDB(f)  the same for a bool field
//   FLDR(f)  copies the stored record field f out   FSETR(f) stores the caller's record in f
//   OWN(R, (params))    a member written by hand, of that signature
//   WORLD(R, (params))  a world function written by hand: ScriptMethod
//   QUERY               a scene query entry point: ScriptMethod, declared by the queries

template <class T> T* PhysicsSelf(ScriptObject* self)
{
    return GetNativeReceiver<T>(self);
}

#define GANNET_PHYSICS_VALUE_OF(C, M) std::decay_t<decltype(std::declval<const C&>().M())>
#define GANNET_PHYSICS_FIELD_OF(C, f) std::remove_cv_t<decltype(C::f)>

// ---- declarations ----
#define GANNET_PB_DECLARE(shape, C, M, ...) GANNET_PB_DECLARE_##shape(C, M __VA_OPT__(, ) __VA_ARGS__)
#define GANNET_PB_DECLARE_GET(C, M) GANNET_PHYSICS_VALUE_OF(C, M) C##_##M(ScriptObject* self);
#define GANNET_PB_DECLARE_GETB(C, M) uint8_t C##_##M(ScriptObject* self);
#define GANNET_PB_DECLARE_GETR(C, M) void C##_##M(ScriptObject* self, GANNET_PHYSICS_VALUE_OF(C, M) * out);
#define GANNET_PB_DECLARE_FLD(C, M, f) GANNET_PHYSICS_FIELD_OF(C, f) C##_##M(ScriptObject* self);
#define GANNET_PB_DECLARE_FLDB(C, M, f) uint8_t C##_##M(ScriptObject* self);
#define GANNET_PB_DECLARE_FLDR(C, M, f) void C##_##M(ScriptObject* self, GANNET_PHYSICS_FIELD_OF(C, f) * out);
#define GANNET_PB_DECLARE_FSETR(C, M, f)                                                                     \
    void C##_##M(ScriptObject* self, const GANNET_PHYSICS_FIELD_OF(C, f) * value);
#define GANNET_PB_DECLARE_SET(C, M, T) void C##_##M(ScriptObject* self, T value);
#define GANNET_PB_DECLARE_SETB(C, M) void C##_##M(ScriptObject* self, uint8_t value);
#define GANNET_PB_DECLARE_SETR(C, M, T) void C##_##M(ScriptObject* self, const T* value);
#define GANNET_PB_DECLARE_OWN(C, M, R, P) R C##_##M P;
#define GANNET_PB_DECLARE_WORLD(C, M, R, P) R Script##M P;
#define GANNET_PB_DECLARE_QUERY(C, M)

// ---- definitions of the plain shapes ----
#define GANNET_PB_DEFINE(shape, C, M, ...) GANNET_PB_DEFINE_##shape(C, M __VA_OPT__(, ) __VA_ARGS__)
#define GANNET_PB_DEFINE_GET(C, M)                                                                           \
    GANNET_PHYSICS_VALUE_OF(C, M) C##_##M(ScriptObject* self)                                                \
    {                                                                                                        \
        return PhysicsSelf<C>(self)->M();                                                                    \
    }
#define GANNET_PB_DEFINE_GETB(C, M)                                                                          \
    uint8_t C##_##M(ScriptObject* self)                                                                      \
    {                                                                                                        \
        return ScriptBoolResult(PhysicsSelf<C>(self)->M());                                                  \
    }
#define GANNET_PB_DEFINE_GETR(C, M)                                                                          \
    void C##_##M(ScriptObject* self, GANNET_PHYSICS_VALUE_OF(C, M) * out)                                    \
    {                                                                                                        \
        const GANNET_PHYSICS_VALUE_OF(C, M) value = PhysicsSelf<C>(self)->M();                               \
        *out = value;                                                                                        \
    }
#define GANNET_PB_DEFINE_FLD(C, M, f)                                                                        \
    GANNET_PHYSICS_FIELD_OF(C, f) C##_##M(ScriptObject* self)                                                \
    {                                                                                                        \
        return PhysicsSelf<C>(self)->f;                                                                      \
    }
#define GANNET_PB_DEFINE_FLDB(C, M, f)                                                                       \
    uint8_t C##_##M(ScriptObject* self)                                                                      \
    {                                                                                                        \
        return ScriptBoolResult(PhysicsSelf<C>(self)->f);                                                    \
    }
#define GANNET_PB_DEFINE_FLDR(C, M, f)                                                                       \
    void C##_##M(ScriptObject* self, GANNET_PHYSICS_FIELD_OF(C, f) * out)                                    \
    {                                                                                                        \
        const GANNET_PHYSICS_FIELD_OF(C, f) value = PhysicsSelf<C>(self)->f;                                 \
        *out = value;                                                                                        \
    }
#define GANNET_PB_DEFINE_FSETR(C, M, f)                                                                      \
    void C##_##M(ScriptObject* self, const GANNET_PHYSICS_FIELD_OF(C, f) * value)                            \
    {                                                                                                        \
        C* object = PhysicsSelf<C>(self);                                                                    \
        object->f = *value;                                                                                  \
    }
#define GANNET_PB_DEFINE_SET(C, M, T)                                                                        \
    void C##_##M(ScriptObject* self, T value)                                                                \
    {                                                                                                        \
        PhysicsSelf<C>(self)->M(value);                                                                      \
    }
#define GANNET_PB_DEFINE_SETB(C, M)                                                                          \
    void C##_##M(ScriptObject* self, uint8_t value)                                                          \
    {                                                                                                        \
        PhysicsSelf<C>(self)->M(ScriptBoolArgument(value));                                                  \
    }
#define GANNET_PB_DEFINE_SETR(C, M, T)                                                                       \
    void C##_##M(ScriptObject* self, const T* value)                                                         \
    {                                                                                                        \
        C* object = PhysicsSelf<C>(self);                                                                    \
        object->M(*value);                                                                                   \
    }
#define GANNET_PB_DEFINE_OWN(C, M, R, P)
#define GANNET_PB_DEFINE_WORLD(C, M, R, P)
#define GANNET_PB_DEFINE_QUERY(C, M)

// ---- the registration table ----
#define GANNET_PB_NAME(shape, C, M, ...) "GannetCore." #C "::" #M,
#define GANNET_PB_FUNCTION(shape, C, M, ...) ScriptNativeMethod<&GANNET_PB_FUNCTION_##shape(C, M)>(),
#define GANNET_PB_FUNCTION_GET(C, M) C##_##M
#define GANNET_PB_FUNCTION_GETB(C, M) C##_##M
#define GANNET_PB_FUNCTION_GETR(C, M) C##_##M
#define GANNET_PB_FUNCTION_FLD(C, M) C##_##M
#define GANNET_PB_FUNCTION_FLDB(C, M) C##_##M
#define GANNET_PB_FUNCTION_FLDR(C, M) C##_##M
#define GANNET_PB_FUNCTION_FSETR(C, M) C##_##M
#define GANNET_PB_FUNCTION_SET(C, M) C##_##M
#define GANNET_PB_FUNCTION_SETB(C, M) C##_##M
#define GANNET_PB_FUNCTION_SETR(C, M) C##_##M
#define GANNET_PB_FUNCTION_OWN(C, M) C##_##M
#define GANNET_PB_FUNCTION_WORLD(C, M) Script##M
#define GANNET_PB_FUNCTION_QUERY(C, M) Script##M
