#include "JsonNesting.h"

#include <vector>

namespace wendle
{

namespace
{
/*  Walks a text the way juce::JSON::parse reads it, with a stack of open
    objects and arrays in place of the parser's recursion.

    Counting brackets is not enough: the parser's grammar decides which brackets
    open anything. It reads strings in double quotes and, as values, in single
    quotes; an escape takes the next character whatever it is, "\u" four hex
    digits; member names must be in double quotes; and after a minus sign it
    takes the next character as a digit without looking at it. A scanner that
    knows less than that can be led to see a bracket inside a string where the
    parser opens an array, and the other way round.

    So this follows the parser of juce_JSON.cpp (JUCE 7.0.5: JSONParser) step by
    step, with the same character functions, and stops where it stops: at the
    end of the root object or array, or at the first error. It also stops where
    the parser would go further than is safe: one level deeper than the limit,
    or a minus sign at the very end of the text, after which the parser steps
    over the text's terminator and reads whatever memory follows.
*/
class ParserWalk final
{
public:
    ParserWalk (const juce::String& text, int maximumDepthToAllow)
        : location (text.getCharPointer()), maximumDepth (maximumDepthToAllow)
    {
    }

    /** True when the parser stops, one way or another, within the limits. */
    bool staysWithinLimits()
    {
        // parseObjectOrArray: anything but an object or an array nests nothing.
        skipWhitespace();

        auto step = matchIf ('{') ? open ('{')
                  : matchIf ('[') ? open ('[')
                                  : Step::stop;

        for (;;)
        {
            switch (step)
            {
                case Step::value:         step = value(); break;
                case Step::arrayElement:  step = arrayElement(); break;
                case Step::objectMember:  step = objectMember(); break;
                case Step::afterValue:    step = afterValue(); break;
                case Step::stop:          return true;
                case Step::tooDeep:
                case Step::overrun:       return false;
            }
        }
    }

private:
    enum class Step
    {
        value,          // parseAny
        arrayElement,   // the top of parseArray's loop
        objectMember,   // the top of parseObject's loop
        afterValue,     // the end of either loop: ',' or the closing bracket
        stop,           // the parser returns: the root is complete, or an error
        tooDeep,        // the parser would open one level more than allowed
        overrun         // the parser would read past the end of the text
    };

    Step open (juce::juce_wchar bracket)
    {
        if ((int) openObjects.size() >= maximumDepth)
            return Step::tooDeep;

        openObjects.push_back (bracket == '{');
        return bracket == '{' ? Step::objectMember : Step::arrayElement;
    }

    Step close()
    {
        openObjects.pop_back();
        return openObjects.empty() ? Step::stop : Step::afterValue;
    }

    Step value()
    {
        skipWhitespace();
        const auto start = location;

        switch (readChar())
        {
            case '{':   return open ('{');
            case '[':   return open ('[');
            case '"':   return skipString ('"') ? Step::afterValue : Step::stop;
            case '\'':  return skipString ('\'') ? Step::afterValue : Step::stop;

            case '-':
                skipWhitespace();
                return number();

            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                location = start;
                return number();

            case 't':   return matchString ("rue") ? Step::afterValue : Step::stop;
            case 'f':   return matchString ("alse") ? Step::afterValue : Step::stop;
            case 'n':   return matchString ("ull") ? Step::afterValue : Step::stop;

            default:    return Step::stop;
        }
    }

    Step arrayElement()
    {
        skipWhitespace();

        if (matchIf (']'))
            return close();

        return isEndOfText() ? Step::stop : Step::value;
    }

    Step objectMember()
    {
        skipWhitespace();
        const auto c = readChar();

        if (c == '}')
            return close();

        if (c != '"')
            return Step::stop;

        // A member name must be a string that is not empty.
        bool nameIsEmpty = true;

        if (! skipString ('"', &nameIsEmpty) || nameIsEmpty)
            return Step::stop;

        skipWhitespace();
        return readChar() == ':' ? Step::value : Step::stop;
    }

    Step afterValue()
    {
        const bool inObject = openObjects.back();
        skipWhitespace();

        if (matchIf (','))
            return inObject ? Step::objectMember : Step::arrayElement;

        if (matchIf (inObject ? '}' : ']'))
            return close();

        return Step::stop;
    }

    // parseNumber: the first character is taken as a digit unseen; the rest
    // are digits up to a character that ends the number, or the whole number
    // again as a double when a '.', 'e' or 'E' comes first.
    Step number()
    {
        const auto start = location;

        if (readChar() == 0)
            return Step::overrun;

        for (;;)
        {
            const auto previous = location;
            const auto c = readChar();

            if (c >= '0' && c <= '9')
                continue;

            if (c == 'e' || c == 'E' || c == '.')
            {
                location = start;
                juce::CharacterFunctions::readDoubleValue (location);
                return Step::afterValue;
            }

            if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                location = previous;
                return Step::afterValue;
            }

            return Step::stop;
        }
    }

    // parseString, after the opening quote: false where the parser fails.
    bool skipString (juce::juce_wchar quote, bool* isEmpty = nullptr)
    {
        for (;;)
        {
            auto c = readChar();

            if (c == quote)
                return true;

            if (c == '\\')
            {
                c = readChar();

                if (c == 'u')
                {
                    c = 0;

                    for (int i = 0; i < 4; ++i)
                    {
                        const auto digit = juce::CharacterFunctions::getHexDigitValue (readChar());

                        if (digit < 0)
                            return false;

                        c = (c << 4) + (juce::juce_wchar) digit;
                    }
                }
                // Every other escape stands for a character that is not 0, or for the
                // character after the backslash itself.
            }

            if (c == 0)
                return false;

            if (isEmpty != nullptr)
                *isEmpty = false;
        }
    }

    void skipWhitespace()            { location = location.findEndOfWhitespace(); }
    juce::juce_wchar readChar()            { return location.getAndAdvance(); }
    bool isEndOfText() const         { return *location == 0; }

    bool matchIf (char c)
    {
        if (*location != (juce::juce_wchar) c)
            return false;

        ++location;
        return true;
    }

    bool matchString (const char* expected)
    {
        while (*expected != 0)
            if (! matchIf (*expected++))
                return false;

        return true;
    }

    juce::String::CharPointerType location;
    const int maximumDepth;
    std::vector<bool> openObjects; // true for an object, false for an array, outermost first

    JUCE_DECLARE_NON_COPYABLE (ParserWalk)
};
} // namespace

bool jsonParseStaysWithin (const juce::String& text, int maximumDepth)
{
    return ParserWalk (text, maximumDepth).staysWithinLimits();
}

} // namespace wendle
