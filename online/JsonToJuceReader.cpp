#include "online/JsonToJuceReader.h"

#include <limits>

namespace
{
// A recursive-descent reader of strict JSON (RFC 8259) into juce::var.
// Objects are DynamicObjects, whose property set keeps the order of first
// appearance and the last value of a repeated name.
class StrictJsonParser
{
public:
    explicit StrictJsonParser (const juce::String& text) : p (text.getCharPointer()) {}

    bool parseDocument (juce::var& result)
    {
        skipWhitespace();

        if (*p == 0)
        {
            result = juce::var();
            return true;
        }

        if (*p != '{' && *p != '[')
            return false;

        if (! parseValue (result, 0))
            return false;

        skipWhitespace();
        return *p == 0;
    }

private:
    juce::String::CharPointerType p;

    void skipWhitespace()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    bool match (const char* word)
    {
        auto q = p;

        for (; *word != 0; ++word, ++q)
            if (*q != (juce::juce_wchar) *word)
                return false;

        p = q;
        return true;
    }

    bool parseValue (juce::var& result, int depth)
    {
        skipWhitespace();

        switch (*p)
        {
            case '{': return parseObject (result, depth + 1);
            case '[': return parseArray (result, depth + 1);
            case '"':
            {
                juce::String s;

                if (! parseString (s))
                    return false;

                result = s;
                return true;
            }
            case 't': result = true;  return match ("true");
            case 'f': result = false; return match ("false");
            case 'n': result = juce::var(); return match ("null");
            default:  return parseNumber (result);
        }
    }

    bool parseObject (juce::var& result, int depth)
    {
        if (depth > JsonToJuceReader::maxDepth)
            return false;

        ++p; // '{'
        auto* object = new juce::DynamicObject();
        result = juce::var (object);
        skipWhitespace();

        if (*p == '}')
        {
            ++p;
            return true;
        }

        for (;;)
        {
            skipWhitespace();
            juce::String name;

            if (*p != '"' || ! parseString (name))
                return false;

            skipWhitespace();

            if (*p != ':')
                return false;

            ++p;
            juce::var value;

            if (! parseValue (value, depth))
                return false;

            if (name.isNotEmpty())
                object->setProperty (juce::Identifier (name), value);

            skipWhitespace();

            if (*p == ',')
            {
                ++p;
                continue;
            }

            if (*p == '}')
            {
                ++p;
                return true;
            }

            return false;
        }
    }

    bool parseArray (juce::var& result, int depth)
    {
        if (depth > JsonToJuceReader::maxDepth)
            return false;

        ++p; // '['
        juce::Array<juce::var> elements;
        skipWhitespace();

        if (*p == ']')
        {
            ++p;
            result = elements;
            return true;
        }

        for (;;)
        {
            juce::var value;

            if (! parseValue (value, depth))
                return false;

            elements.add (std::move (value));
            skipWhitespace();

            if (*p == ',')
            {
                ++p;
                continue;
            }

            if (*p == ']')
            {
                ++p;
                result = elements;
                return true;
            }

            return false;
        }
    }

    static int hexValue (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::getHexDigitValue (c);
    }

    bool readHex4 (juce::uint32& code)
    {
        code = 0;

        for (int i = 0; i < 4; ++i)
        {
            const int digit = hexValue (*p);

            if (digit < 0)
                return false;

            code = (code << 4) | (juce::uint32) digit;
            ++p;
        }

        return true;
    }

    bool parseString (juce::String& result)
    {
        ++p; // opening quote
        juce::MemoryOutputStream out;

        for (;;)
        {
            const auto c = *p;

            if (c == 0 || c < 0x20)
                return false;

            ++p;

            if (c == '"')
                break;

            if (c != '\\')
            {
                out.appendUTF8Char (c);
                continue;
            }

            const auto e = *p;
            ++p;

            switch (e)
            {
                case '"':  out.appendUTF8Char ('"'); break;
                case '\\': out.appendUTF8Char ('\\'); break;
                case '/':  out.appendUTF8Char ('/'); break;
                case 'b':  out.appendUTF8Char ('\b'); break;
                case 'f':  out.appendUTF8Char ('\f'); break;
                case 'n':  out.appendUTF8Char ('\n'); break;
                case 'r':  out.appendUTF8Char ('\r'); break;
                case 't':  out.appendUTF8Char ('\t'); break;
                case 'u':
                {
                    juce::uint32 code = 0;

                    if (! readHex4 (code))
                        return false;

                    // A surrogate pair makes one character; a lone half becomes U+FFFD.
                    if (code >= 0xd800 && code < 0xdc00 && p[0] == '\\' && p[1] == 'u')
                    {
                        auto save = p;
                        p += 2;
                        juce::uint32 low = 0;

                        if (readHex4 (low) && low >= 0xdc00 && low < 0xe000)
                            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                        else
                            p = save;
                    }

                    if (code >= 0xd800 && code < 0xe000)
                        code = 0xfffd;

                    if (code == 0)
                        return false; // a string with a NUL cannot be held

                    out.appendUTF8Char ((juce::juce_wchar) code);
                    break;
                }
                default:
                    return false;
            }
        }

        result = out.toUTF8();
        return true;
    }

    bool parseNumber (juce::var& result)
    {
        const auto start = p;
        bool isInteger = true;

        if (*p == '-')
            ++p;

        if (*p == '0')
            ++p;
        else if (*p >= '1' && *p <= '9')
            while (*p >= '0' && *p <= '9')
                ++p;
        else
            return false;

        if (*p == '.')
        {
            isInteger = false;
            ++p;

            if (! (*p >= '0' && *p <= '9'))
                return false;

            while (*p >= '0' && *p <= '9')
                ++p;
        }

        if (*p == 'e' || *p == 'E')
        {
            isInteger = false;
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            if (! (*p >= '0' && *p <= '9'))
                return false;

            while (*p >= '0' && *p <= '9')
                ++p;
        }

        const juce::String text (start, p);

        // Integers: 32 bits when they fit, else 64; longer ones, whose value
        // might not fit, a floating-point number.
        if (isInteger && text.trimCharactersAtStart ("-").length() <= 18)
        {
            const auto value = text.getLargeIntValue();

            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                result = (int) value;
            else
                result = (juce::int64) value;

            return true;
        }

        result = text.getDoubleValue();
        return true;
    }
};

void setProperty (juce::ValueTree& tree, const juce::String& name, const juce::var& value)
{
    tree.setProperty (juce::Identifier (name), value, nullptr);
}
} // namespace

bool JsonToJuceReader::parse (const juce::String& text, juce::var& result)
{
    juce::var parsed;

    if (! StrictJsonParser (text).parseDocument (parsed))
    {
        result = juce::var();
        return false;
    }

    result = parsed;
    return true;
}

bool JsonToJuceReader::parse (const juce::String& text, juce::ValueTree& tree)
{
    juce::var parsed;

    if (! parse (text, parsed))
        return false;

    if (! parsed.isVoid())
        convertObject (parsed, tree);

    return true;
}

bool JsonToJuceReader::convertObject (const juce::var& value, juce::ValueTree& tree)
{
    if (auto* object = value.getDynamicObject())
    {
        const auto& members = object->getProperties();

        for (int i = members.size(); --i >= 0;)
        {
            const auto name = members.getName (i);
            const auto& member = *members.getVarPointerAt (i);

            if (member.isArray())
            {
                juce::ValueTree child (name);
                tree.appendChild (child, nullptr);
                convertArray (member, child);
            }
            else if (member.isObject() && member.getDynamicObject() != nullptr)
            {
                juce::ValueTree child (name);
                tree.appendChild (child, nullptr);
                convertObject (member, child);
            }
            else
            {
                tree.setProperty (name, member, nullptr);
            }
        }

        return true;
    }

    if (value.isArray())
        return convertArray (value, tree);

    return false;
}

bool JsonToJuceReader::convertArray (const juce::var& value, juce::ValueTree& tree)
{
    const auto* elements = value.getArray();

    if (elements == nullptr)
        return false;

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);

        if (element.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            convertArray (element, child);
        }
        else if (element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            convertObject (element, child);
        }
        else
        {
            setProperty (tree, juce::String (i), element.toString());
        }
    }

    return true;
}
