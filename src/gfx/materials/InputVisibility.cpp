#include "gfx/materials/InputVisibility.h"

#include "core/log/LogMessage.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>

namespace input_visibility_detail
{

void VisibilityError(const std::string& text)
{
    LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, nullptr, 0);
}

void VisibilityWarning(const char* text)
{
    LogMessage(text, 0, __FILE__, __LINE__, 0x200, nullptr, 0);
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsNameStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// A number: digits with an optional fraction and exponent, or a fraction
// alone. No sign (a sign is an operator) and no words such as "inf".
uint32_t ScanNumber(const char* text, float& value)
{
    const char* p = text;
    const bool digitFirst = std::isdigit(static_cast<unsigned char>(p[0])) != 0;
    const bool fractionFirst = p[0] == '.' && std::isdigit(static_cast<unsigned char>(p[1]));
    if (!digitFirst && !fractionFirst)
        return 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        // The digits still form a number: too large a one is infinite, too small a one 0.
        double wide = 0.0;
        const auto again = std::from_chars(text, end, wide, std::chars_format::general);
        value = float(wide);
        return uint32_t(again.ptr - text);
    }
    if (result.ec != std::errc())
        return 0;
    return uint32_t(result.ptr - text);
}

// The first name pattern: an identifier (letters, digits, '_' and '$', not
// starting with a digit) that is not one of the keywords. The second: any
// text but a quote between single quotes, for labels with spaces.
uint32_t ScanName(const char* text, char (&name)[kVisibilityNameLength + 1])
{
    uint32_t length = 0;
    if (IsNameStart(text[0]))
    {
        while (length < kVisibilityNameLength && IsNameChar(text[length]))
            ++length;
        std::memcpy(name, text, length);
        name[length] = 0;
        if (std::strcmp(name, kVisibilityTrueKeyword) == 0 || std::strcmp(name, kVisibilityFalseKeyword) == 0)
            return 0;
        return length;
    }
    if (text[0] == '\'')
    {
        while (length < kVisibilityNameLength && text[1 + length] != 0 && text[1 + length] != '\'')
            ++length;
        if (text[1 + length] != '\'')
            return 0;
        std::memcpy(name, text + 1, length);
        name[length] = 0;
        return length + 2;
    }
    return 0;
}

int32_t ComponentCountForVisibility(int32_t valueType)
{
    switch (valueType)
    {
    case 0:
    case 4:
        return 1;
    case 1:
    case 8:
        return 2;
    case 2:
    case 9:
        return 3;
    case 3:
    case 10:
        return 4;
    default:
        return -1;
    }
}

bool IsOperatorToken(const VisibilityToken& token, int32_t code)
{
    return token.kind == kVisibilityOperator && token.code == code;
}

float ComponentOf(const MaterialInput& input, int32_t code)
{
    switch (code)
    {
    case 18:
        return input.value.y;
    case 19:
        return input.value.z;
    case 20:
        return input.value.w;
    default:
        return input.value.x;
    }
}

} // namespace input_visibility_detail

using namespace input_visibility_detail;

VisibilityToken VisibilityToken::Boolean(bool value)
{
    VisibilityToken token;
    token.kind = kVisibilityBoolean;
    token.boolean = value;
    return token;
}

VisibilityToken VisibilityToken::Number(float value)
{
    VisibilityToken token;
    token.kind = kVisibilityNumber;
    token.number = value;
    return token;
}

VisibilityToken VisibilityToken::Operator(int32_t code)
{
    VisibilityToken token;
    token.kind = kVisibilityOperator;
    token.code = code;
    return token;
}

bool VisibilityToken::ToBool() const
{
    switch (kind)
    {
    case kVisibilityBoolean:
        return boolean;
    case kVisibilityNumber:
        return number != kVisibilityFalseValue;
    case kVisibilityInput:
        VisibilityWarning("A visibility expression converts an input reference to a boolean");
        return true;
    default:
        VisibilityWarning("A visibility expression converts an operator to a boolean");
        return true;
    }
}

float VisibilityToken::ToNumber() const
{
    switch (kind)
    {
    case kVisibilityBoolean:
        return boolean ? kInputTrueValue : 0.0f;
    case kVisibilityNumber:
        return number;
    case kVisibilityInput:
        VisibilityWarning("A visibility expression converts an input reference to a number");
        return kInputTrueValue;
    default:
        VisibilityWarning("A visibility expression converts an operator to a number");
        return kInputTrueValue;
    }
}

bool ReadVisibilityToken(const char* text, GeneratedMaterial& material, VisibilityToken& token, uint32_t& consumed,
                         bool& error)
{
    uint32_t skipped = 0;
    while (IsSpace(text[skipped]))
        ++skipped;
    const char* p = text + skipped;
    if (*p == 0)
        return false;
    auto take = [&](const VisibilityToken& made, uint32_t length)
    {
        token = made;
        consumed = skipped + length;
        return true;
    };
    if (*p == '+')
        return take(VisibilityToken::Operator(kVisAdd), 1);
    if (*p == '-')
        return take(VisibilityToken::Operator(kVisSubtract), 1);
    float number = 0.0f;
    if (const uint32_t length = ScanNumber(p, number))
        return take(VisibilityToken::Number(number), length);
    for (int i = 0; i < 6; ++i)
        if (p[0] == kVisibilityTwoCharOperators[i][0] && p[1] == kVisibilityTwoCharOperators[i][1])
            return take(VisibilityToken::Operator(kVisibilityTwoCharCodes[i]), 2);
    static constexpr char kSingles[] = "><*/()![]";
    static constexpr int32_t kSingleCodes[] = {kVisGreater, kVisLess, kVisMultiply, kVisDivide, kVisOpen,
                                               kVisClose,   kVisNot,  kVisOpen,     kVisClose};
    if (const char* single = std::strchr(kSingles, *p))
        return take(VisibilityToken::Operator(kSingleCodes[single - kSingles]), 1);
    char name[kVisibilityNameLength + 1] = {};
    if (const uint32_t length = ScanName(p, name))
    {
        const MaterialInput* input = material.FindInput(name);
        if (!input)
            return take(VisibilityToken::Boolean(true), length);
        VisibilityToken reference;
        reference.kind = kVisibilityInput;
        reference.code = kVisComponentX;
        reference.input = input;
        uint32_t total = length;
        // The suffix: a dot and the component's letter, right after the name.
        if (p[length] == '.' && p[length + 1] != 0)
        {
            const char suffix = p[length + 1];
            static constexpr char kLetters[] = "xyzw";
            const char* letter = std::strchr(kLetters, suffix);
            reference.code = letter && suffix != 0 ? kVisComponentX + int32_t(letter - kLetters) : kVisComponentX;
            total += 2;
            if (reference.code - 16 > ComponentCountForVisibility(input->valueType))
            {
                VisibilityError(std::string("A visibility expression asks for the component '") + suffix +
                                "' of the input '" + name + "', which has no such component");
                error = true;
                return false;
            }
        }
        return take(reference, total);
    }
    if (std::strncmp(p, kVisibilityTrueKeyword, 4) == 0)
        return take(VisibilityToken::Boolean(true), 4);
    if (std::strncmp(p, kVisibilityFalseKeyword, 5) == 0)
        return take(VisibilityToken::Boolean(false), 5);
    std::string rest(p, std::min<size_t>(std::strlen(p), kVisibilityErrorTextLength));
    VisibilityError("A visibility expression cannot be read from: " + rest);
    error = true;
    return false;
}

VisibilitySequence ParseVisibilityExpression(const char* text, GeneratedMaterial& material)
{
    VisibilitySequence postfix;
    VisibilitySequence operators;
    VisibilityToken previous = VisibilityToken::Operator(kVisOpen);
    bool error = false;
    const char* cursor = text ? text : "";
    VisibilityToken token;
    uint32_t consumed = 0;
    while (ReadVisibilityToken(cursor, material, token, consumed, error))
    {
        cursor += consumed;
        if (token.kind == kVisibilityOperator && (token.code == kVisSubtract || token.code == kVisAdd) &&
            previous.kind == kVisibilityOperator && previous.code <= kVisOpen)
            token.code = token.code == kVisSubtract ? kVisNegate : kVisUnaryPlus;
        previous = token;
        if (token.kind != kVisibilityOperator)
            postfix.push_back(token);
        else if (token.code == kVisOpen)
            operators.push_back(token);
        else if (token.code == kVisClose)
        {
            while (!operators.empty() && !IsOperatorToken(operators.back(), kVisOpen))
            {
                postfix.push_back(operators.back());
                operators.pop_back();
            }
            if (operators.empty())
            {
                VisibilityError("A visibility expression closes a bracket it never opened");
                return VisibilitySequence();
            }
            operators.pop_back();
        }
        else
        {
            while (!operators.empty() && !IsOperatorToken(operators.back(), kVisOpen) &&
                   kVisibilityBindingStrength[token.code] <= kVisibilityBindingStrength[operators.back().code])
            {
                postfix.push_back(operators.back());
                operators.pop_back();
            }
            operators.push_back(token);
        }
    }
    if (error)
        return VisibilitySequence();
    while (!operators.empty())
    {
        postfix.push_back(operators.back());
        operators.pop_back();
    }
    return postfix;
}

bool EvaluateVisibilityExpression(const VisibilitySequence& sequence)
{
    if (sequence.empty())
        return true;
    VisibilitySequence values;
    for (const VisibilityToken& token : sequence)
    {
        if (token.kind == kVisibilityInput)
        {
            if (token.input->presentation == kInputPresentationBool)
                values.push_back(VisibilityToken::Boolean(token.input->value.x != kVisibilityFalseValue));
            else
                values.push_back(VisibilityToken::Number(ComponentOf(*token.input, token.code)));
            continue;
        }
        if (token.kind != kVisibilityOperator)
        {
            values.push_back(token);
            continue;
        }
        if (token.code > kVisNot)
        {
            VisibilityError("A visibility expression leaves a bracket open");
            return true;
        }
        const bool unary = token.code >= kVisNegate;
        if (values.size() < (unary ? 1u : 2u))
        {
            VisibilityError("A visibility expression lacks an operand of an operator");
            return true;
        }
        const VisibilityToken right = values.back();
        values.pop_back();
        if (unary)
        {
            if (token.code == kVisNegate)
                values.push_back(VisibilityToken::Number(-right.ToNumber()));
            else if (token.code == kVisUnaryPlus)
                values.push_back(VisibilityToken::Number(right.ToNumber()));
            else
                values.push_back(VisibilityToken::Boolean(!right.ToBool()));
            continue;
        }
        const VisibilityToken left = values.back();
        values.pop_back();
        VisibilityToken result;
        switch (token.code)
        {
        case kVisOr:
            result = VisibilityToken::Boolean(left.ToBool() || right.ToBool());
            break;
        case kVisAnd:
            result = VisibilityToken::Boolean(left.ToBool() && right.ToBool());
            break;
        default:
        {
            const double l = left.ToNumber();
            const double r = right.ToNumber();
            switch (token.code)
            {
            case kVisEqual:
                result = VisibilityToken::Boolean(l == r);
                break;
            case kVisNotEqual:
                result = VisibilityToken::Boolean(l != r);
                break;
            case kVisGreater:
                result = VisibilityToken::Boolean(l > r);
                break;
            case kVisGreaterEqual:
                result = VisibilityToken::Boolean(l >= r);
                break;
            case kVisLess:
                result = VisibilityToken::Boolean(l < r);
                break;
            case kVisLessEqual:
                result = VisibilityToken::Boolean(l <= r);
                break;
            case kVisAdd:
                result = VisibilityToken::Number(float(l + r));
                break;
            case kVisSubtract:
                result = VisibilityToken::Number(float(l - r));
                break;
            case kVisMultiply:
                result = VisibilityToken::Number(float(l * r));
                break;
            default:
                result = VisibilityToken::Number(float(l / r));
                break;
            }
        }
        }
        values.push_back(result);
    }
    if (values.size() != 1)
    {
        VisibilityError(values.empty() ? "A visibility expression gives no value"
                                       : "A visibility expression gives more than one value");
        return true;
    }
    return values.back().ToBool();
}

bool GeneratedMaterial::IsInputVisible(const char* name)
{
    const MaterialInput* input = FindInput(name);
    if (!input)
    {
        const std::string text = "The generated material '" + std::string(GetName()) + "' has no input '" +
                                 std::string(name ? name : "") + "' whose visibility could be told";
        LogMessage(text.c_str(), 0, __FILE__, __LINE__, 0x200, this, GetInstanceId());
        return true;
    }
    if (input->visibleIf.empty())
        return true;
    const VisibilitySequence sequence = ParseVisibilityExpression(input->visibleIf.c_str(), *this);
    return EvaluateVisibilityExpression(sequence);
}
