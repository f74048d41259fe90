#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>
#include <string>
#include <string_view>

// Assembles a program written in a small text form into a DXBC container
// holding its input and output signatures ("ISGN", "OSGN") and its token
// stream ("SHDR" for shader model 4, "SHEX" for 5), checksum set.
//
// One statement a line; "//" starts a comment. The first statement names the
// kind and model: vs_4_0, vs_5_0, ps_4_0, ps_5_0 or cs_5_0. Declarations:
//   input v1.xy TEXCOORD0        an input register with its semantic (the
//                                digits at the end are the semantic index);
//                                SV_Position marks the position, read without
//                                perspective in a pixel program
//   input v4.xy BLENDINDICES uint  an input of unsigned integers
//   input v0.x SV_VertexID       the system values SV_VertexID and
//                                SV_InstanceID are unsigned integers
//   input v3.xy BLENDINDICES uint  other inputs are float unless named
//                                uint or int after the semantic
//   output o0.xyzw SV_Position   an output register (SV_Target<n> in pixel
//                                programs, written to render target n)
//   cbuffer cb0[4]               a constant buffer of four vectors
//   texture2d t0                 a float texture (texture1d, texture3d,
//                                texturecube, texture2darray too; buffer
//                                for a buffer of float4 elements)
//   sampler s0                   (sampler s1 comparison: for sample_c and
//                                sample_c_lz, which compare with a reference)
//   rwtexture2d u0               a float unordered-access texture (compute)
//   structuredbuffer t0 48       a buffer of 48-byte structures;
//   byteaddressbuffer t1         a buffer of bytes; rwstructuredbuffer u0 24
//                                and rwbyteaddressbuffer u1 the same for
//                                unordered access, in every kind of program
//   threads 8 8 1                the thread-group size (compute)
// Instructions take a destination then sources: mov, add, mul, div, mad, dp2,
// dp3, dp4, min, max, rsq, lt and ge (all bits set where true, else 0), and
// (bitwise), iadd, imad, ishl (integers), ftou and utof (conversions), ld
// (dest, element address, texture or buffer), movc (dest, condition, where set, where clear), sample (dest,
// coordinates, texture, sampler), sample_c and sample_c_lz (the same, then
// the reference; _lz reads level 0), sample_l (the same as sample, then the
// mip level to read, in any kind of program), sincos (the sine's
// destination, the cosine's, the angle; "null" for a result not kept),
// store_uav_typed (uav, address, value),
// the integer iadd, imad, ishl, ushr, or, xor, ieq, ine, ult, uge, umin,
// umax, the conversions utof, itof, ftou, ftoi, the buffer accesses
// ld_raw (dest, byte address, t), ld_structured (dest, structure, byte
// offset, t), store_raw (u, byte address, value) and store_structured (u,
// structure, byte offset, value), discard_nz (one source: the pixel is
// dropped where it is not 0), ret;
// "_sat" after the name clamps a float result. Operands: r<n>, v<n>, o<n>, cb<n>[<i>], t<n>, s<n>, u<n>,
// vThreadID, and l(a, b, c, d) for immediates (floats, or 0x hexadecimal
// words; in the integer instructions, the bitwise ones, the conversions
// from integers and the buffer accesses a whole decimal number is an
// integer); a destination may name a mask (.xy), a source a swizzle (.xyzx) or
// a single component (.y), and "-" in front negates a source. Temporary
// registers are counted from those used.
//
// On a fault, returns false with "line N: what" in error and out unchanged.
bool AssembleDxbc(std::string_view text, DynamicArray<uint8_t>& out, std::string& error);
