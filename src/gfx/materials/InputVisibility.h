#pragma once

#include "gfx/materials/GeneratedMaterial.h"

#include <cstdint>

// The visibility expressions of material inputs: tokens, the conversion to
// postfix order and the evaluation. Every error is logged and answers true.

enum VisibilityTokenKind : int32_t
{
    kVisibilityBoolean = 0,
    kVisibilityNumber = 1,
    kVisibilityInput = 2,
    kVisibilityOperator = 3,
};

enum VisibilityOperator : int32_t
{
    kVisOr = 0,
    kVisAnd = 1,
    kVisEqual = 2,
    kVisNotEqual = 3,
    kVisGreater = 4,
    kVisGreaterEqual = 5,
    kVisLess = 6,
    kVisLessEqual = 7,
    kVisAdd = 8,
    kVisSubtract = 9,
    kVisMultiply = 10,
    kVisDivide = 11,
    kVisNegate = 12,
    kVisUnaryPlus = 13,
    kVisNot = 14,
    kVisOpen = 15,
    kVisClose = 16,
};

// Component codes of an input reference.
constexpr int32_t kVisComponentX = 17;
constexpr int32_t kVisComponentW = 20;

// A number is false when it equals this constant; true reads as kInputTrueValue.
constexpr float kVisibilityFalseValue = 0.0f;
// Binding strengths by operator code 0 to 14.
inline constexpr int32_t kVisibilityBindingStrength[15] = {1, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 7};
// The two keywords and the two-character operators, in the order they are tried.
inline constexpr const char* kVisibilityTrueKeyword = "true";
inline constexpr const char* kVisibilityFalseKeyword = "false";
inline constexpr const char* kVisibilityTwoCharOperators[6] = {"||", "&&", "==", "!=", ">=", "<="};
inline constexpr int32_t kVisibilityTwoCharCodes[6] = {kVisOr, kVisAnd, kVisEqual, kVisNotEqual, kVisGreaterEqual,
                                                       kVisLessEqual};
// Names are read up to this many characters; error texts are cut at the other.
constexpr uint32_t kVisibilityNameLength = 127;
constexpr uint32_t kVisibilityErrorTextLength = 1023;

struct VisibilityToken
{
    int32_t kind = kVisibilityBoolean;
    int32_t code = 0;
    union
    {
        bool boolean;
        float number;
        const MaterialInput* input;
    };

    VisibilityToken() : input(nullptr) {}
    static VisibilityToken Boolean(bool value);
    static VisibilityToken Number(float value);
    static VisibilityToken Operator(int32_t code);

    bool ToBool() const;
    float ToNumber() const;
};

using VisibilitySequence = std::vector<VisibilityToken, HashMapAllocator<VisibilityToken, kProceduralRecordCategory>>;

// One token at the start of text: true with the token and the characters it
// took; false at the end of the expression or on an error (error set).
bool ReadVisibilityToken(const char* text, GeneratedMaterial& material, VisibilityToken& token, uint32_t& consumed,
                         bool& error);
// The postfix sequence; empty after any error.
VisibilitySequence ParseVisibilityExpression(const char* text, GeneratedMaterial& material);
bool EvaluateVisibilityExpression(const VisibilitySequence& sequence);
