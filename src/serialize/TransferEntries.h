#pragma once

#include "object/SceneObject.h"
#include "serialize/BinaryReader.h"
#include "serialize/BinaryWriter.h"
#include "serialize/SwappedBinaryReader.h"
#include "serialize/TypeLayoutBuilder.h"
#include "serialize/ValueTransfers.h"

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

#define GANNET_TRANSFER_ENTRIES()                                                                            \
public:                                                                                                      \
    void TransferReadSwapped(SwappedBinaryReader& pass) override;                                            \
    void TransferRead(BinaryReader& pass) override;                                                          \
    void TransferWrite(BinaryWriter& pass) override;                                                         \
    void TransferLayout(TypeLayoutBuilder& pass) override;                                                   \
                                                                                                             \
private:

#define GANNET_DEFINE_TRANSFER_ENTRIES(Class)                                                                \
    void Class::TransferReadSwapped(SwappedBinaryReader& pass) { Transfer(pass); }                           \
    void Class::TransferRead(BinaryReader& pass) { Transfer(pass); }                                         \
    void Class::TransferWrite(BinaryWriter& pass) { Transfer(pass); }                                        \
    void Class::TransferLayout(TypeLayoutBuilder& pass)                                                      \
    {                                                                                                        \
        TransferLayoutEntry(*this, pass);                                                                    \
    }

// The current layout of an object's class.
void BuildLayoutTree(SceneObject& object, LayoutTree& tree, uint32_t transferFlags);
