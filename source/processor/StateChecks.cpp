#include "StateChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// UTF-8 in the strict sense. The framework's own check lets overlong forms
// through (C0 B2 for "2"): it keeps them byte for byte in names but counts
// their decoded characters when it writes them again, so the next save would
// cut such a name short and write a text that no longer parses.
bool isStrictUtf8 (const char* text, int length)
{
    if (! juce::CharPointer_UTF8::isValidString (text, length))
        return false;

    const auto* end = text + length;

    for (juce::CharPointer_UTF8 p (text); p.getAddress() < end && ! p.isEmpty();)
    {
        const auto* start = p.getAddress();
        const auto c = p.getAndAdvance();

        if ((size_t) (p.getAddress() - start) != juce::CharPointer_UTF8::getBytesRequiredFor (c))
            return false;
    }

    return true;
}

// Characters of XML names. The framework's XML reader cuts a name by a looser
// rule (letters, digits, '_', '-', ':' and '.' anywhere) and then stops in a
// debug assertion when it makes an element or attribute of a name that XML
// does not allow, such as one that begins with a digit.
bool isNameStartCharacter (juce::juce_wchar c) noexcept
{
    return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff)
        || (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d)
        || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff)
        || (c >= 0xf900 && c <= 0xfdcf) || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool isNameCharacter (juce::juce_wchar c) noexcept
{
    return isNameStartCharacter (c) || c == '-' || c == '.' || c == 0xb7 || (c >= '0' && c <= '9')
        || (c >= 0x300 && c <= 0x36f) || (c >= 0x203f && c <= 0x2040);
}

bool isReaderNameCharacter (juce::juce_wchar c) noexcept
{
    if (c == '_' || c == '-' || c == ':' || c == '.')
        return true;

    return (c < 128 || c >= 160) && juce::CharacterFunctions::isLetterOrDigit (c);
}

// Moves p past the name that the reader would cut from it; false when that name
// is not one XML allows. No name at all is the reader's own error to report.
bool skipName (juce::String::CharPointerType& p)
{
    if (! isReaderNameCharacter (*p))
        return true;

    auto valid = isNameStartCharacter (p.getAndAdvance());

    while (isReaderNameCharacter (*p))
        valid = isNameCharacter (p.getAndAdvance()) && valid;

    return valid;
}

void skipPast (juce::String::CharPointerType& p, const char* terminator)
{
    p = juce::CharacterFunctions::find (p, juce::CharPointer_ASCII (terminator));

    for (auto* t = terminator; *t != 0 && ! p.isEmpty(); ++t)
        ++p;
}

// Blanks and comments, which the reader skips alike, also inside a tag. Of a
// comment that never ends it skips only the "<!--" and reads on after it.
void skipSpace (juce::String::CharPointerType& p)
{
    for (p = p.findEndOfWhitespace(); p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0; p = p.findEndOfWhitespace())
    {
        p += 4;
        const auto end = juce::CharacterFunctions::find (p, juce::CharPointer_ASCII ("-->"));

        if (end.isEmpty())
            return;

        p = end + 3;
    }
}

// True when every element and attribute name in the text is one that XML
// allows, as far as the framework's reader would make elements and attributes
// of them: text between tags, quoted values, comments, character data,
// declarations and closing tags name nothing new. Where the reader's way
// through the text is not certain, names are checked that it may never make.
//
// Also false for an attribute that the value tree would decode as binary data
// ("base64:..."): the decoder trusts the size written before its dot, so a
// negative or huge size asks for more memory than there is, and data longer
// than the size is written past the end of the block. The plug-in stores no
// binary values.
bool namesAreValid (juce::String::CharPointerType p)
{
    while (! p.isEmpty())
    {
        if (p.getAndAdvance() != '<')
            continue;

        if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
        {
            skipPast (p, "-->");
            continue;
        }

        if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
        {
            skipPast (p, "]]>");
            continue;
        }

        // The reader skips an instruction up to "?>", and a closing tag up to '>'.
        if (*p == '?')
        {
            ++p;
            skipPast (p, "?>");
            continue;
        }

        if (*p == '/')
        {
            skipPast (p, ">");
            continue;
        }

        skipSpace (p);

        if (! skipName (p))
            return false;

        // The tag's attributes as the reader takes them: each a name, '=' and a
        // quoted value. Anything else ends the tag there, and the reader reads
        // what follows as text between elements, where quotes mean nothing.
        for (skipSpace (p); isReaderNameCharacter (*p); skipSpace (p))
        {
            if (p.compareUpTo (juce::CharPointer_ASCII ("base64:"), 7) == 0 || ! skipName (p))
                return false;

            skipSpace (p);

            // The reader takes the character after the name, whatever it is.
            if (p.isEmpty() || p.getAndAdvance() != '=')
                break;

            skipSpace (p);
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                break;

            for (++p; ! p.isEmpty() && *p != quote;)
                ++p;

            if (! p.isEmpty())
                ++p;
        }
    }

    return true;
}

// The framework's XML reader loops for ever on a processing instruction
// ("<?x?>") that stands before text inside an element, and recurses without
// end on an entity of a document type declaration that names itself. A saved
// state holds neither: nothing after its declaration begins with "<?", and it
// has no "<!DOCTYPE".
bool holdsMarkupNeverSaved (const juce::String& text)
{
    const auto body = text.trimStart();
    const auto afterDeclaration = body.startsWith ("<?") ? body.fromFirstOccurrenceOf ("?>", false, false) : body;
    return afterDeclaration.contains ("<?") || text.contains ("<!DOCTYPE");
}

// The reader's handling of a reference other than XML's own can move past a
// closing quote (a broken "&#x4" swallows the character after it) or far
// beyond (an unknown "&name" reads up to the next ';' anywhere), so where its
// values and tags end could not be told from the text. A saved state writes
// only &amp; &lt; &gt; &quot; &apos; and numeric references.
bool referencesAreWellFormed (juce::String::CharPointerType p)
{
    while (! p.isEmpty())
    {
        if (p.getAndAdvance() != '&')
            continue;

        if (*p == '#')
        {
            const auto hex = *++p == 'x' || *p == 'X';
            int digits = 0;

            for (p += hex ? 1 : 0; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p); ++p)
                ++digits;

            if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
                return false;

            continue;
        }

        auto known = false;

        for (auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            known = known || p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0;

        if (! known)
            return false;
    }

    return true;
}

// The framework's XML reader also recurses once per level of nesting, so a few
// ten thousand nested elements overflow the stack of the thread that restores
// them. Its reading of quotes and character references is its own (a broken
// reference can swallow a closing quote), so the nesting it would see cannot
// be told from the text ahead of it; what bounds it is the number of tags
// that may open an element. A saved state has seven.
constexpr int maximumStateElements = 1000;

bool opensTooManyElements (const juce::String& text)
{
    int starts = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == '<' && *p != '/' && *p != '!' && *p != '?' && ++starts > maximumStateElements)
            return true;

    return false;
}

bool isValidName (const juce::String& name)
{
    auto p = name.getCharPointer();

    if (! isNameStartCharacter (p.getAndAdvance()))
        return false;

    while (! p.isEmpty())
        if (! isNameCharacter (p.getAndAdvance()))
            return false;

    return true;
}

// A tree that the next save would write in a form the next restore does not
// take back as it is:
// - the framework's XML reader keeps every copy of an attribute that an
//   element repeats, and reads "base64:value" as a second "value"; the value
//   tree then reads the first copy where a save writes the last;
// - the check of names in the text above cannot follow the reader everywhere
//   (see opensTooManyElements), so a name that XML does not allow can still
//   come out of it, and the next restore would refuse the saved text;
// - a restore adds an entry for every parameter that the text lacks, so the
//   next save can hold more elements than the next restore allows.
bool wouldNotRestoreAsSaved (const juce::ValueTree& root, const juce::StringArray& parameterIds)
{
    int elements = 0;

    for (const auto& id : parameterIds)
        if (! root.getChildWithProperty ("id", id).isValid())
            ++elements;

    std::vector<juce::ValueTree> pending { root };

    while (! pending.empty())
    {
        const auto tree = std::move (pending.back());
        pending.pop_back();

        if (++elements > maximumStateElements || ! isValidName (tree.getType().toString()))
            return true;

        juce::StringArray names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());

        names.sort (false);
        for (int i = 0; i < names.size(); ++i)
            if (! isValidName (names[i]) || (i > 0 && names[i] == names[i - 1]))
                return true;

        for (const auto& child : tree)
            pending.push_back (child);
    }

    return false;
}

// The value tree has no place for text between elements: its conversion from
// XML drops such text, with a debug assertion for each piece. Dropping it first
// gives the same tree.
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

//==============================================================================
// The VST3 client's section at the end of the state: 8 zero bytes, the section
// (a value tree holding the host bypass state), the section's size as a 64-bit
// number and the tag, written behind the processor's block; on restore the
// client takes all four off again and hands the rest to the processor.
constexpr char privateSectionTag[] = "JUCEPrivateData";
constexpr size_t tagBytes = sizeof (privateSectionTag) - 1;
constexpr size_t sectionFrameBytes = sizeof (juce::uint64) + sizeof (juce::uint64) + tagBytes;

// The section the client writes is a few dozen bytes, one tree deep.
constexpr size_t maximumSectionBytes = 64 * 1024;
constexpr size_t maximumSectionNesting = 16;

/*  Walks the framework's binary value tree format as ValueTree::readFromStream
    reads it, with a stack in place of its recursion, and says whether reading
    it is safe: the reader trusts every count and size it meets (a count of
    properties makes it loop that often, a count of children or a binary size
    is allocated at once) and recurses once per child and nested array.

    Safe means: no count or size larger than the bytes that are left, no
    negative count, no string without its terminator, no empty type or
    property name (after which the reader leaves the rest unread), nesting
    within the limit, and the last byte read is the section's last. */
class ValueTreeWalk final
{
public:
    ValueTreeWalk (const juce::uint8* start, size_t size) noexcept : position (start), end (start + size) {}

    bool isSafeToRead()
    {
        if (! readTreeHead())
            return false;

        while (! levels.empty())
        {
            auto& level = levels.back();

            if (level.remaining == 0)
            {
                const auto finished = level.kind;
                levels.pop_back();

                // A tree's properties are followed by its children.
                if (finished == Kind::properties && ! push (Kind::children))
                    return false;

                continue;
            }

            --level.remaining;
            const auto kind = level.kind; // push() below may move the level

            const bool read = kind == Kind::properties ? skipString() && readVariant()
                            : kind == Kind::children   ? readTreeHead()
                                                       : readVariant();
            if (! read)
                return false;
        }

        return position == end;
    }

private:
    enum class Kind { properties, children, arrayElements };

    struct Level
    {
        Kind kind;
        juce::int64 remaining;
    };

    size_t bytesLeft() const noexcept { return (size_t) (end - position); }

    bool skip (juce::int64 numBytes) noexcept
    {
        if (numBytes < 0 || (juce::uint64) numBytes > bytesLeft())
            return false;

        position += numBytes;
        return true;
    }

    // A type or a name: not empty, and ended by its terminator.
    bool skipString() noexcept
    {
        const auto* terminator = std::find (position, end, (juce::uint8) 0);

        if (terminator == end || terminator == position)
            return false;

        position = terminator + 1;
        return true;
    }

    // InputStream::readCompressedInt: a byte with the sign and the number of
    // bytes that follow (at most 4), then the magnitude, little-endian.
    bool readCompressedInt (juce::int64& value) noexcept
    {
        if (position == end)
            return false;

        const auto sizeByte = *position++;
        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4 || numBytes > bytesLeft())
            return false;

        juce::uint32 magnitude = 0;

        for (size_t i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) position[i] << (8 * i);

        position += numBytes;
        const auto number = (juce::int64) (juce::int32) magnitude;
        value = (sizeByte & 0x80) != 0 ? -number : number;
        return true;
    }

    bool push (Kind kind)
    {
        juce::int64 count = 0;

        if (! readCompressedInt (count) || count < 0 || (juce::uint64) count > bytesLeft()
            || levels.size() >= maximumSectionNesting)
            return false;

        levels.push_back ({ kind, count });
        return true;
    }

    bool readTreeHead()
    {
        return skipString() && push (Kind::properties);
    }

    // var::readFromStream: a size, then a type marker and its value; a size of
    // 0 or less is an empty var.
    bool readVariant()
    {
        juce::int64 numBytes = 0;

        if (! readCompressedInt (numBytes))
            return false;

        if (numBytes <= 0)
            return true;

        if (position == end)
            return false;

        switch (*position++)
        {
            case 1:  return skip (4);                       // int
            case 2:
            case 3:  return true;                           // true, false
            case 4:                                         // double
            case 6:  return skip (8);                       // 64-bit int
            case 7:  return push (Kind::arrayElements);     // array: a count, then its elements
            default: return skip (numBytes - 1);            // string, binary data, anything else
        }
    }

    const juce::uint8* position;
    const juce::uint8* const end;
    std::vector<Level> levels;

    JUCE_DECLARE_NON_COPYABLE (ValueTreeWalk)
};
} // namespace

//==============================================================================
bool isReadableHostState (const void* data, int sizeInBytes)
{
    if (sizeInBytes < 0 || (data == nullptr && sizeInBytes != 0))
        return false;

    const auto size = (size_t) sizeInBytes;
    const auto* bytes = static_cast<const juce::uint8*> (data);

    // Without the tag, the client hands the whole state to the processor.
    if (size < tagBytes + sizeof (juce::uint64) || std::memcmp (bytes + size - tagBytes, privateSectionTag, tagBytes) != 0)
        return true;

    juce::uint64 sectionSize = 0;
    std::memcpy (&sectionSize, bytes + size - tagBytes - sizeof (juce::uint64), sizeof (sectionSize));
    sectionSize = juce::ByteOrder::swapIfBigEndian (sectionSize);

    // The client subtracts the section and its frame from the state's size
    // without a check; where they do not fit, it reads outside the state.
    if (size < sectionFrameBytes || sectionSize > size - sectionFrameBytes)
        return false;

    if (sectionSize == 0)
        return true;

    if (sectionSize > maximumSectionBytes)
        return false;

    const auto* section = bytes + size - tagBytes - sizeof (juce::uint64) - sectionSize;

    if (! ValueTreeWalk (section, (size_t) sectionSize).isSafeToRead())
        return false;

    // Read and written again, the section must come out as it went in.
    const auto tree = juce::ValueTree::readFromData (section, (size_t) sectionSize);
    juce::MemoryOutputStream rewritten;
    tree.writeToStream (rewritten);

    return rewritten.getDataSize() == sectionSize && std::memcmp (rewritten.getData(), section, (size_t) sectionSize) == 0;
}

// A state text that could not have been saved is refused before the framework
// reads it: text that is not UTF-8, text cut off before its end, references,
// names and markup that the reader does not get through as XML would, and more
// elements than it can nest. The framework's XML reader accepts a text that
// stops inside the root's opening tag ("<Lumetta") as an element without
// entries, which would reset every parameter; a well-formed document always
// ends with '>'.
bool isReadableStateText (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return false;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto length = juce::jmin (declaredLength, sizeInBytes - 8);
    const auto* text = static_cast<const char*> (data) + 8;

    if (length <= 0 || ! isStrictUtf8 (text, length))
        return false;

    const auto decoded = juce::String::fromUTF8 (text, length);
    return decoded.trimEnd().endsWithChar ('>') && referencesAreWellFormed (decoded.getCharPointer())
        && namesAreValid (decoded.getCharPointer()) && ! holdsMarkupNeverSaved (decoded)
        && ! opensTooManyElements (decoded);
}

juce::ValueTree restorableTree (juce::XmlElement& xml, const juce::StringArray& parameterIds)
{
    removeTextElements (xml);
    auto tree = juce::ValueTree::fromXml (xml);

    if (wouldNotRestoreAsSaved (tree, parameterIds))
        return {};

    // The framework reads a value "nan" as not-a-number and would set it as it
    // is; like any other value that is not a number, it counts as 0, which the
    // parameter then limits to its range. The framework applies every entry
    // with a parameter's identifier in turn (the last one stays), so each of
    // them is mended; other entries are kept as they were read.
    for (auto entry : tree)
        if (parameterIds.contains (entry.getProperty ("id").toString()))
            if (const auto* value = entry.getPropertyPointer ("value"); value != nullptr && std::isnan ((double) *value))
                entry.setProperty ("value", 0.0, nullptr);

    return tree;
}
