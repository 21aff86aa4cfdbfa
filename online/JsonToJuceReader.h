#pragma once

#include <JuceHeader.h>

// Turns the web service's JSON replies into value trees.
//
// An object member holding an object or an array becomes a child tree named
// after the member; any other member a property. Members are visited from the
// last to the first, so children and properties come in the reverse of the
// text's order. Array elements keep their order: objects become children
// "object", arrays children "array", anything else a property named by its
// index ("0", "1", ...) holding its text form (true "1", false "0", null "").
// A reply whose top level is an array puts its elements into the root itself.
//
// The parser is strict JSON: the top level is an object or an array (or
// nothing but white space, a reply without content), nothing may follow it,
// and nesting deeper than maxDepth is refused, so a hostile reply cannot run
// the stack out. Members keep their text order; a repeated name keeps its
// last value. Members whose name is empty cannot be properties and are left out.
//
// Threads: none of its own; a conversion writes only the tree it is given.
class JsonToJuceReader
{
public:
    static constexpr int maxDepth = 200;

    // Parses the text and converts it into the tree (object rule). True for a
    // reply that parses (an empty one converts nothing); false otherwise, and
    // the tree is left as it was.
    static bool parse (const juce::String& text, juce::ValueTree& tree);

    // Parses the text alone. False for anything but an object, an array or
    // white space at the top level (the result is then void).
    static bool parse (const juce::String& text, juce::var& result);

    // The object rule: an object's members, or an array's elements (into the
    // tree itself). False for anything else, and nothing is converted.
    static bool convertObject (const juce::var& value, juce::ValueTree& tree);

    // The array rule: the elements of an array.
    static bool convertArray (const juce::var& value, juce::ValueTree& tree);

    JsonToJuceReader() = delete;
};
