#pragma once

#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "object/serialize/ValueTransfers.h"
#include "object/types/SceneObject.h"

// The per-class entries of the serialization passes. A class declares them with
// GANNET_TRANSFER_ENTRIES() in its body and defines them with
// GANNET_DEFINE_TRANSFER_ENTRIES(Class) in its source file; its fields go in
//
//     template <class Pass> void Transfer(Pass& pass)
//
// which runs Super::Transfer first. A class without fields of its own declares
// no Transfer and so runs its base's body, under its own root type name.
//
// The tree passes open the shared root field, named after the class's
// registered type, around the body.
template <class T> void TransferLayoutEntry(T& object, TypeLayoutBuilder& pass)
{
    pass.BeginField(kTransferRootFieldName, T::GetClassTypeInfo()->name, &object, 0);
    object.Transfer(pass);
    pass.EndField();
}

// The layout-tree read opens the stored root whatever its name or type, and
// stops at once when there is none.
template <class T> void TransferLayoutTreeReadEntry(T& object, LayoutTreeReader& pass)
{
    if (pass.BeginField(kTransferRootFieldName, T::GetClassTypeInfo()->name, nullptr, true) == kFieldMissing)
        return;
    object.Transfer(pass);
    pass.EndField();
}

template <class T> void TransferReferencesEntry(T& object, ReferenceRemapper& pass)
{
    object.Transfer(pass);
}

#define GANNET_TRANSFER_ENTRIES()                                                                            \
public:                                                                                                      \
    void TransferLayoutTreeRead(LayoutTreeReader& pass) override;                                            \
    void TransferReferences(ReferenceRemapper& pass) override;                                               \
    void TransferReadSwapped(SwappedBinaryReader& pass) override;                                            \
    void TransferRead(BinaryReader& pass) override;                                                          \
    void TransferWrite(BinaryWriter& pass) override;                                                         \
    void TransferLayout(TypeLayoutBuilder& pass) override;                                                   \
                                                                                                             \
private:

#define GANNET_DEFINE_TRANSFER_ENTRIES(Class)                                                                \
    void Class::TransferLayoutTreeRead(LayoutTreeReader& pass)                                               \
    {                                                                                                        \
        TransferLayoutTreeReadEntry(*this, pass);                                                            \
    }                                                                                                        \
    void Class::TransferReferences(ReferenceRemapper& pass)                                                  \
    {                                                                                                        \
        TransferReferencesEntry(*this, pass);                                                                \
    }                                                                                                        \
    void Class::TransferReadSwapped(SwappedBinaryReader& pass) { Transfer(pass); }                           \
    void Class::TransferRead(BinaryReader& pass) { Transfer(pass); }                                         \
    void Class::TransferWrite(BinaryWriter& pass) { Transfer(pass); }                                        \
    void Class::TransferLayout(TypeLayoutBuilder& pass)                                                      \
    {                                                                                                        \
        TransferLayoutEntry(*this, pass);                                                                    \
    }

// The current layout of an object's class.
void BuildLayoutTree(SceneObject& object, LayoutTree& tree, uint32_t transferFlags);
