#pragma once

#include "bindings/PhysicsBindingShapes.h"

// The shapes the 2D physics bindings come in. Each family lists its bindings
// as X(shape, Class, Method, extra...): the managed name is
// "GannetCore.Class::Method", the native function Class_Method (the world
// functions of the Physics2D class: Script2DMethod). From one list come the
// declarations, the definitions of the plain shapes and the registration
// table. Value types are spelled out, so the managed declarations follow from
// the list as well.
//
//   GET(T)      value getter of Class::Method    GETB        bool getter, answered as one byte
//   GETR(T)     record getter into the caller's place, copied out whole
//   FLD(T, f)   reads the stored field f          FLDB(f)     the same for a bool field
//   FLDR(T, f)  copies the stored record field f out
//   SET(T)      value setter                      SETB        bool setter, any non-zero byte true
//   SETR(T)     record setter: the caller's record is copied into a local first
//   OWN(R, (params))      a member written by hand, of that signature
//   WORLD(R, (params))    a world function written by hand: Script2DMethod

#define GANNET_P2B_DECLARE(shape, C, M, ...) GANNET_P2B_DECLARE_##shape(C, M __VA_OPT__(, ) __VA_ARGS__)
#define GANNET_P2B_DECLARE_GET(C, M, T) T C##_##M(ScriptObject* self);
#define GANNET_P2B_DECLARE_GETB(C, M) uint8_t C##_##M(ScriptObject* self);
#define GANNET_P2B_DECLARE_GETR(C, M, T) void C##_##M(ScriptObject* self, T* out);
#define GANNET_P2B_DECLARE_FLD(C, M, T, f) T C##_##M(ScriptObject* self);
#define GANNET_P2B_DECLARE_FLDB(C, M, f) uint8_t C##_##M(ScriptObject* self);
#define GANNET_P2B_DECLARE_FLDR(C, M, T, f) void C##_##M(ScriptObject* self, T* out);
#define GANNET_P2B_DECLARE_SET(C, M, T) void C##_##M(ScriptObject* self, T value);
#define GANNET_P2B_DECLARE_SETB(C, M) void C##_##M(ScriptObject* self, uint8_t value);
#define GANNET_P2B_DECLARE_SETR(C, M, T) void C##_##M(ScriptObject* self, const T* value);
#define GANNET_P2B_DECLARE_OWN(C, M, R, P) R C##_##M P;
#define GANNET_P2B_DECLARE_WORLD(C, M, R, P) R Script2D##M P;

#define GANNET_P2B_DEFINE(shape, C, M, ...) GANNET_P2B_DEFINE_##shape(C, M __VA_OPT__(, ) __VA_ARGS__)
#define GANNET_P2B_DEFINE_GET(C, M, T)                                                                       \
    T C##_##M(ScriptObject* self)                                                                            \
    {                                                                                                        \
        return T(PhysicsSelf<C>(self)->M());                                                                 \
    }
#define GANNET_P2B_DEFINE_GETB(C, M)                                                                         \
    uint8_t C##_##M(ScriptObject* self)                                                                      \
    {                                                                                                        \
        return ScriptBoolResult(PhysicsSelf<C>(self)->M());                                                  \
    }
#define GANNET_P2B_DEFINE_GETR(C, M, T)                                                                      \
    void C##_##M(ScriptObject* self, T* out)                                                                 \
    {                                                                                                        \
        const T value = PhysicsSelf<C>(self)->M();                                                           \
        *out = value;                                                                                        \
    }
#define GANNET_P2B_DEFINE_FLD(C, M, T, f)                                                                    \
    T C##_##M(ScriptObject* self)                                                                            \
    {                                                                                                        \
        return T(PhysicsSelf<C>(self)->f);                                                                   \
    }
#define GANNET_P2B_DEFINE_FLDB(C, M, f)                                                                      \
    uint8_t C##_##M(ScriptObject* self)                                                                      \
    {                                                                                                        \
        return ScriptBoolResult(PhysicsSelf<C>(self)->f);                                                    \
    }
#define GANNET_P2B_DEFINE_FLDR(C, M, T, f)                                                                   \
    void C##_##M(ScriptObject* self, T* out)                                                                 \
    {                                                                                                        \
        const T value = PhysicsSelf<C>(self)->f;                                                             \
        *out = value;                                                                                        \
    }
#define GANNET_P2B_DEFINE_SET(C, M, T)                                                                       \
    void C##_##M(ScriptObject* self, T value)                                                                \
    {                                                                                                        \
        PhysicsSelf<C>(self)->M(value);                                                                      \
    }
#define GANNET_P2B_DEFINE_SETB(C, M)                                                                         \
    void C##_##M(ScriptObject* self, uint8_t value)                                                          \
    {                                                                                                        \
        PhysicsSelf<C>(self)->M(ScriptBoolArgument(value));                                                  \
    }
#define GANNET_P2B_DEFINE_SETR(C, M, T)                                                                      \
    void C##_##M(ScriptObject* self, const T* value)                                                         \
    {                                                                                                        \
        C* object = PhysicsSelf<C>(self);                                                                    \
        const T local = *value;                                                                              \
        object->M(local);                                                                                    \
    }
#define GANNET_P2B_DEFINE_OWN(C, M, R, P)
#define GANNET_P2B_DEFINE_WORLD(C, M, R, P)

#define GANNET_P2B_NAME(shape, C, M, ...) "GannetCore." #C "::" #M,
#define GANNET_P2B_FUNCTION(shape, C, M, ...) ScriptNativeMethod<&GANNET_P2B_FUNCTION_##shape(C, M)>(),
#define GANNET_P2B_FUNCTION_GET(C, M) C##_##M
#define GANNET_P2B_FUNCTION_GETB(C, M) C##_##M
#define GANNET_P2B_FUNCTION_GETR(C, M) C##_##M
#define GANNET_P2B_FUNCTION_FLD(C, M) C##_##M
#define GANNET_P2B_FUNCTION_FLDB(C, M) C##_##M
#define GANNET_P2B_FUNCTION_FLDR(C, M) C##_##M
#define GANNET_P2B_FUNCTION_SET(C, M) C##_##M
#define GANNET_P2B_FUNCTION_SETB(C, M) C##_##M
#define GANNET_P2B_FUNCTION_SETR(C, M) C##_##M
#define GANNET_P2B_FUNCTION_OWN(C, M) C##_##M
#define GANNET_P2B_FUNCTION_WORLD(C, M) Script2D##M
