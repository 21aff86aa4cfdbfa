/*
 * Checks how JsonToJuceReader turns JSON text into a ValueTree and which text it refuses. Results
 * are compared through describe, which writes a tree as one line of text, so a wrong order, kind
 * or nesting shows up as a plain string difference. The tests cover accepted replies, refused
 * ones, the depth limit, and the conversion calls used on values that are already parsed.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/JsonToJuceReader.h"

namespace
{
// The tree written out as text: type, properties in order (name=value:kind),
// children in brackets. Kinds: s text, i 32-bit, l 64-bit, d double, b bool, v void.
juce::String describe (const juce::ValueTree& tree)
{
    juce::StringArray parts;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree[name];
        // The kind is written because the text alone is ambiguous: true and the number 1 both
        // print as 1, but come out as 1:b and 1:i. A void value prints nothing before its :v.
        const char* kind = value.isString() ? "s" : value.isInt() ? "i" : value.isInt64() ? "l"
                         : value.isDouble() ? "d" : value.isBool() ? "b" : value.isVoid() ? "v" : "?";

        parts.add (name.toString() + "=" + value.toString() + ":" + kind);
    }

    // Children follow the properties whatever their order in the JSON, so [1,{"a":2}] reads as
    // (0=1:s object(a=2:i)).
    for (const auto& child : tree)
        parts.add (describe (child));

    return tree.getType().toString() + "(" + parts.joinIntoString (" ") + ")";
}
} // namespace

TEST (JsonToJuceReader, ConvertsRepliesByTheObjectAndArrayRules)
{
    struct Case
    {
        const char* what;
        const char* json;
        const char* tree;
    };

    // Only object members are reversed; array elements keep their order, so id 5 stays before id 6
    // while name comes before id. 5000000000 is above the 32-bit limit of 2147483647 and becomes a
    // 64-bit value, and 1e3 becomes a double. In an array the same kinds of value shrink to text:
    // true is "1" and null is "". A repeated name keeps its first place with its last value: a, b,
    // a is held as a=3, b=2 and visited as b, a.
    const Case cases[] = {
        { "members are visited from the last to the first",
          R"({"presets":[{"id":5,"name":"A"},{"id":6}],"pagination":{"page":1,"pages":3},"ok":true})",
          "response(ok=1:b pagination(pages=3:i page=1:i) presets(object(name=A:s id=5:i) object(id=6:i)))" },
        { "an empty object", "{}", "response()" },
        { "an empty array member is an empty child", R"({"tags":[]})", "response(tags())" },
        { "array strings are numbered properties", R"({"tags":["warm","pad"]})", "response(tags(0=warm:s 1=pad:s))" },
        { "array numbers keep only their text", R"({"n":[1,2.5,true,false,null]})", "response(n(0=1:s 1=2.5:s 2=1:s 3=0:s 4=:s))" },
        { "object numbers keep their type", R"({"i":7,"l":5000000000,"d":2.5,"e":1e3,"neg":-3,"t":true,"z":null,"s":"x"})",
          "response(s=x:s z=:v t=1:b neg=-3:i e=1000.0:d d=2.5:d l=5000000000:l i=7:i)" },
        { "an array in an array", R"({"m":[[1,2],[3]]})", "response(m(array(0=1:s 1=2:s) array(0=3:s)))" },
        { "a top-level array fills the root", R"([{"headline":"H"},{"headline":"I"}])", "response(object(headline=H:s) object(headline=I:s))" },
        { "a repeated name keeps its last value", R"({"a":1,"b":2,"a":3})", "response(b=2:i a=3:i)" },
        { "escapes", R"({"s":"a\"b\\c\/d\n\u00e9\ud83d\ude00"})", "response(s=a\"b\\c/d\n\xc3\xa9\xf0\x9f\x98\x80:s)" },
        { "an empty name cannot be a property", R"({"":1,"b":2})", "response(b=2:i)" },
        { "white space around the reply", " \r\n\t{\"a\" : 1 }\n ", "response(a=1:i)" },
        { "an empty reply converts nothing", "", "response()" },
        { "white space only", "  \n ", "response()" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree tree ("response");
        // An empty or blank reply also returns true, so success alone does not mean that anything
        // was added to the tree.
        EXPECT_TRUE (JsonToJuceReader::parse (juce::String::fromUTF8 (c.json), tree));
        EXPECT_EQ (describe (tree), juce::String::fromUTF8 (c.tree));
    }
}

TEST (JsonToJuceReader, RefusesWhatIsNotAnObjectOrArrayAndLeavesTheTree)
{
    // Some of these begin with a complete value: {"a":1} trailing would yield a=1 if the tree were
    // filled before the end of the text had been checked.
    const char* refused[] = {
        "null", "true", "42", "\"text\"",              // plain values at the top level
        "{\"a\":1} trailing", "{}{}", "[1]]",         // something after the reply
        "{\"broken\": ", "[1,2", "{\"a\":\"open",     // cut off
        "{'a':1}", "{a:1}", "{\"a\":01}", "{\"a\":1.}", // not strict JSON
        "{\"a\":-}", "{\"a\":tru}", "{\"a\":1,}", "[1,]",
        "{\"a\":\"\x01\"}", "{\"a\":\"\\x\"}", "{\"a\":\"\\u12\"}", "{\"a\":\"\\u0000\"}",
        "<html>Bad gateway</html>",
    };

    for (const auto* text : refused)
    {
        SCOPED_TRACE (text);
        juce::ValueTree tree ("response");
        // This property shows that a refusal neither adds to the tree nor clears it.
        tree.setProperty ("before", 1, nullptr);
        EXPECT_FALSE (JsonToJuceReader::parse (juce::String (text), tree));
        EXPECT_EQ (describe (tree), "response(before=1:i)");
    }
}

TEST (JsonToJuceReader, RefusesNestingBeyondItsDepthWithoutRunningTheStackOut)
{
    auto nested = [] (int depth)
    {
        // A depth of 2 gives [[]], so the depth equals the number of arrays open at once.
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    };

    juce::ValueTree deepEnough ("response");
    // The limit is inclusive: maxDepth levels pass and one more is refused.
    EXPECT_TRUE (JsonToJuceReader::parse (nested (JsonToJuceReader::maxDepth), deepEnough));

    juce::ValueTree tooDeep ("response");
    EXPECT_FALSE (JsonToJuceReader::parse (nested (JsonToJuceReader::maxDepth + 1), tooDeep));

    // A hostile reply a million levels deep.
    juce::ValueTree hostile ("response");
    // A reader that recursed through all these levels could exhaust the stack and end the program
    // instead of returning false. The limit has to stop it on the way down, before a child is
    // added.
    EXPECT_FALSE (JsonToJuceReader::parse (nested (1000000), hostile));
    EXPECT_EQ (hostile.getNumChildren(), 0);
}

TEST (JsonToJuceReader, ConversionRulesApplyToParsedValues)
{
    juce::var parsed;
    // This overload stops at a juce::var, leaving the conversion to the calls below. ASSERT ends
    // the test here, as a failed parse would leave nothing to convert.
    ASSERT_TRUE (JsonToJuceReader::parse ("[1,{\"a\":2}]", parsed));

    juce::ValueTree tree ("resp");
    EXPECT_TRUE (JsonToJuceReader::convertObject (parsed, tree)); // an array: elements into the tree itself
    EXPECT_EQ (describe (tree), "resp(0=1:s object(a=2:i))");

    juce::ValueTree plain ("resp");
    // convertObject accepts an object or an array, but a bare string is neither. Both refusals use
    // the same tree, which must still be empty afterwards.
    EXPECT_FALSE (JsonToJuceReader::convertObject (juce::var ("text"), plain));
    EXPECT_FALSE (JsonToJuceReader::convertArray (juce::var (3), plain));
    EXPECT_EQ (describe (plain), "resp()");
}
