/*
 * Tests the version tag that the editor draws. Each test writes a cached update list into the
 * fixture's private settings file, builds a 400 x 60 tag with a fixed typeface, and compares its
 * painting pixel for pixel with plain text drawn the same way. Mouse events, timer ticks and hit
 * tests go straight to the tag through its base classes. openInBrowser is replaced so that a click
 * only records the address. The shared-checker tests point the checker at a local server, so they
 * can count its requests and keep one open while the last tag closes.
 */
#include "UpdateFixture.h"

#include "wendle/VersionTag.h"

#include <juce_gui_basics/juce_gui_basics.h>

using wendle::UpdateCheck;
using wendle::VersionTag;

namespace
{
    const juce::Colour textColour { 0xffa0959f };
    const juce::Colour accentColour { 0xffeeebe6 };
    const juce::String notice { "v9.9.9 available" };
    const juce::String tooltip { "A newer version is available. Click to open the downloads page." };
    constexpr int tagWidth = 400;
    constexpr int tagHeight = 60;

    // One of the editor's own typefaces, so that the text measures and draws the same on
    // every machine whatever fonts are installed.
    juce::Font makeTestFont()
    {
        // __FILE__ sits in tests/wendle, so three parents up is the project root. If the font file
        // cannot be read, the data stays empty, and TestFontIsUsable then fails on the text width.
        const auto file = juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
                              .getChildFile ("resources/ReadexPro-Regular.ttf");
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return juce::Font (juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize())).withHeight (40.0f);
    }

    // An empty argument leaves its member out of the list, so one helper builds lists with no
    // version or no download address. JSON::toString with true writes the list on one line.
    juce::String listWith (const juce::String& version, const juce::String& download)
    {
        auto* root = new juce::DynamicObject();

        if (version.isNotEmpty())
            root->setProperty ("Lumetta", version);

        if (download.isNotEmpty())
            root->setProperty ("download", download);

        return juce::JSON::toString (juce::var (root), true);
    }

    // Paints the component and all its children onto a transparent image of the component's own
    // size. Pixels it leaves untouched keep alpha 0.
    juce::Image render (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }

    // This is the expected picture: the text right-aligned and vertically centred across the whole
    // tag. A tag that matches it pixel for pixel draws nothing else, so no background, border or
    // underline.
    juce::Image renderText (const juce::String& text, const juce::Font& font, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, tagWidth, tagHeight, true);
        juce::Graphics g (image);
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, (float) tagWidth, (float) tagHeight),
                    juce::Justification::centredRight, true);
        return image;
    }

    // Walks a's size only. Every call here passes two images of the same size.
    bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // Rows from rowsFrom up to, but not including, rowsTo, across the full width.
    int maximumAlpha (const juce::Image& image, int rowsFrom, int rowsTo)
    {
        int maximum = 0;

        for (int y = rowsFrom; y < rowsTo; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                maximum = juce::jmax (maximum, (int) image.getPixelAt (x, y).getAlpha());

        return maximum;
    }

    /** First and last column with any ink in one row, or (-1, -1) for an empty row. */
    std::pair<int, int> inkedColumns (const juce::Image& image, int row)
    {
        std::pair<int, int> span { -1, -1 };

        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (image.getPixelAt (x, row).getAlpha() > 0)
            {
                if (span.first < 0)
                    span.first = x;

                span.second = x;
            }
        }

        return span;
    }

    // The point lies 5 px from the right edge at y 30, which is inside the right-aligned text of a
    // 60 px tall tag. dragged marks a press that moved before it was released.
    juce::MouseEvent mouseEvent (juce::Component& component, bool dragged,
                                 juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<float> position { (float) component.getWidth() - 5.0f, 30.0f };
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, buttons,
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, 1, dragged };
    }

    // Runs one timer callback directly, so a test sees the tag follow the checker without waiting
    // a second for the message loop.
    void tick (VersionTag& tag)
    {
        static_cast<juce::Timer&> (tag).timerCallback();
    }

    bool hits (VersionTag& tag, int x, int y)
    {
        return static_cast<juce::Component&> (tag).hitTest (x, y);
    }

    // Only mouseUp is sent, because a click is judged on release. A dragged release must open
    // nothing.
    void click (VersionTag& tag, bool dragged = false,
                juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        static_cast<juce::Component&> (tag).mouseUp (mouseEvent (tag, dragged, buttons));
    }
}

//==============================================================================
class VersionTagTest : public UpdateFixture
{
protected:
    /** A tag whose checker starts from the given cached list and does not fetch. */
    std::unique_ptr<VersionTag> makeTag (const juce::String& cachedList)
    {
        // A last attempt made one hour ago lets the checker publish the cached list without
        // fetching a new one.
        writeSettings ({ { "list", cachedList }, { "lastAttempt", hoursAgo (1.0) } });
        return makeTag();
    }

    std::unique_ptr<VersionTag> makeTag()
    {
        auto tag = std::make_unique<VersionTag> (textColour, accentColour, font);
        tag->setSize (tagWidth, tagHeight);
        // Records the address instead of opening a browser. toString (true) keeps the query
        // parameters, so a test can compare the whole address.
        tag->openInBrowser = [this] (const juce::URL& address) { opened.add (address.toString (true)); };
        return tag;
    }

    // A child that takes clicks would steal them from the tag, so children must never intercept.
    // The result says whether the tag itself takes clicks.
    static bool interceptsClicks (juce::Component& tag)
    {
        bool self = false, children = true;
        tag.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (children);
        return self;
    }

    static bool isHandCursor (juce::Component& tag)
    {
        return tag.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    const juce::Font font = makeTestFont();
    juce::StringArray opened;
};

TEST_F (VersionTagTest, TestFontIsUsable)
{
    ASSERT_GT (font.getStringWidthFloat (notice), 100.0f);
}

TEST_F (VersionTagTest, LabelNoticeAndLinkFromTheCacheShowInTheFirstPaint)
{
    struct Case { const char* name; juce::String list; juce::String text; juce::Colour colour; bool link; };

    // With no cache, or with a version that is not newer, the tag shows the label "v0.4.3" and
    // takes no clicks. A newer version shows the notice at 0.8 alpha, and it becomes a link only
    // when a download address is given.
    const Case cases[] = {
        { "label", "", "v0.4.3", textColour, false },
        { "label for a version not newer", listWith ("0.4.3", "https://fennick.example/d"), "v0.4.3", textColour, false },
        { "notice", listWith ("9.9.9", ""), notice, accentColour.withAlpha (0.8f), false },
        { "link", listWith ("9.9.9", "https://fennick.example/d"), notice, accentColour.withAlpha (0.8f), true },
    };

    for (const auto& c : cases)
    {
        auto tag = makeTag (c.list);

        EXPECT_TRUE (sameImage (render (*tag), renderText (c.text, font, c.colour))) << c.name;
        EXPECT_EQ (interceptsClicks (*tag), c.link) << c.name;
        EXPECT_EQ (isHandCursor (*tag), c.link) << c.name;
        EXPECT_EQ (tag->getTooltip(), c.link ? tooltip : juce::String()) << c.name;
        EXPECT_EQ (hits (*tag, tagWidth - 2, tagHeight / 2), c.link) << c.name;
    }
}

TEST_F (VersionTagTest, LinkIsHitOnlyOverTheTextAndItsMargin)
{
    auto tag = makeTag (listWith ("9.9.9", "https://fennick.example/d"));
    // Clicks are accepted from 4 px left of the text to the right edge, at any height. Example: a
    // text width of 150.3 gives an edge of 245.7, so the first hit is at column 246 and column 245
    // misses.
    const auto edge = (float) tagWidth - font.getStringWidthFloat (notice) - 4.0f;
    const auto firstHit = (int) std::ceil (edge);

    for (const int y : { -100, 0, 30, 1000 })
    {
        EXPECT_TRUE (hits (*tag, firstHit, y));
        EXPECT_TRUE (hits (*tag, tagWidth - 1, y));
        EXPECT_FALSE (hits (*tag, firstHit - 1, y));
        EXPECT_FALSE (hits (*tag, 0, y));
    }
}

TEST_F (VersionTagTest, HoverBrightensAndUnderlinesTheLink)
{
    auto tag = makeTag (listWith ("9.9.9", "https://fennick.example/d"));
    auto& component = static_cast<juce::Component&> (*tag);
    // 30 plus half of the 40 px font height puts the underline on row 50. The rows above it hold
    // only the text.
    const auto underlineRow = (int) (tagHeight * 0.5f + font.getHeight() * 0.5f);
    const auto textWidth = font.getStringWidthFloat (notice);

    auto image = render (*tag);
    // The resting notice peaks at 0.8 x 255 = 204 alpha. The tolerance of 1 allows for rounding.
    EXPECT_NEAR (maximumAlpha (image, 0, underlineRow), 204, 1);
    EXPECT_EQ (inkedColumns (image, underlineRow).first, -1);

    component.mouseEnter (mouseEvent (*tag, false));
    image = render (*tag);
    EXPECT_EQ (maximumAlpha (image, 0, underlineRow), 255);

    const auto [left, right] = inkedColumns (image, underlineRow);
    // The underline starts at the text's left edge, rounded down, and runs to the last column.
    EXPECT_EQ (left, (int) std::floor ((float) tagWidth - textWidth));
    EXPECT_EQ (right, tagWidth - 1);

    component.mouseExit (mouseEvent (*tag, false));
    image = render (*tag);
    EXPECT_NEAR (maximumAlpha (image, 0, underlineRow), 204, 1);
    EXPECT_EQ (inkedColumns (image, underlineRow).first, -1);
}

TEST_F (VersionTagTest, ClickWithoutDragOpensTheDownloadPage)
{
    auto tag = makeTag (listWith ("9.9.9", "https://fennick.example/download"));

    // A release after a drag must not open the page. Both left and right button releases open it.
    click (*tag, true);
    EXPECT_TRUE (opened.isEmpty());

    click (*tag);
    click (*tag, false, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (opened, juce::StringArray ({ "https://fennick.example/download", "https://fennick.example/download" }));
}

TEST_F (VersionTagTest, OnlyWebAddressesAreEverOpened)
{
    for (const auto* address : { "HTTPS://Fennick.example/Download", "http://fennick.example/get?os=win&v=9" })
    {
        opened.clear();
        auto tag = makeTag (listWith ("9.9.9", address));
        click (*tag);
        EXPECT_EQ (opened, juce::StringArray (address));
    }

    // None of these are opened: other schemes, bare paths and commands, and http or https
    // addresses containing shell characters, spaces or line breaks. The tag still shows the hand
    // cursor for them.
    for (const auto* address : { "file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xcalc", "C:\\Windows\\notepad.exe",
                                 "xterm -e rm -rf ~", "ftp://fennick.example/x", "httpx://fennick.example",
                                 "https://fennick.example/$(touch /tmp/wendle-owned)",
                                 "https://fennick.example/`id`", "https://fennick.example/\" ; id ; \"",
                                 "https://fennick.example/a b", "https://fennick.example/\nid" })
    {
        opened.clear();
        auto tag = makeTag (listWith ("9.9.9", address));

        EXPECT_TRUE (isHandCursor (*tag)) << address;
        click (*tag);
        EXPECT_TRUE (opened.isEmpty()) << address;
    }
}

TEST_F (VersionTagTest, FollowsTheCheckerOnEachTick)
{
    auto tag = makeTag ("");
    juce::SharedResourcePointer<UpdateCheck> checker;
    // The tag holds one reference to the shared checker and this pointer holds the other.
    EXPECT_EQ (checker.getReferenceCount(), 2);
    EXPECT_TRUE (tag->isTimerRunning());
    EXPECT_EQ (tag->getTimerInterval(), 1000);

    // Writes the published fields under the checker's lock, the same way they are read in
    // published().
    const auto publish = [&checker] (const juce::String& version, const juce::String& download)
    {
        const juce::ScopedLock sl (checker->lock);
        checker->availableVersion = version;
        checker->downloadUrl = download;
    };

    publish ("9.9.9", "https://fennick.example/first");
    tick (*tag);
    EXPECT_TRUE (isHandCursor (*tag));
    EXPECT_TRUE (sameImage (render (*tag), renderText (notice, font, accentColour.withAlpha (0.8f))));

    // A new address alone is not taken over.
    publish ("9.9.9", "https://fennick.example/second");
    tick (*tag);
    click (*tag);
    EXPECT_EQ (opened, juce::StringArray ("https://fennick.example/first"));

    // A later list that names no newer version brings the label back.
    publish ("", "https://fennick.example/second");
    tick (*tag);
    EXPECT_TRUE (sameImage (render (*tag), renderText ("v0.4.3", font, textColour)));
    EXPECT_FALSE (interceptsClicks (*tag));
    EXPECT_FALSE (isHandCursor (*tag));
    EXPECT_EQ (tag->getTooltip(), juce::String());
    EXPECT_FALSE (hits (*tag, tagWidth - 2, tagHeight / 2));
}

//==============================================================================
class SharedCheckerTest : public VersionTagTest
{
protected:
    // The fixture points the default address at a port nobody listens on. This replaces it with
    // the local server, after the base SetUp, so that the checker the tags create fetches from it.
    void SetUp() override
    {
        VersionTagTest::SetUp();
        ASSERT_TRUE (server.isListening());
        UpdateCheck::defaultUpdateUrl() = server.getUrl();
    }

    static void waitForChecker()
    {
        juce::SharedResourcePointer<UpdateCheck> checker;
        ASSERT_TRUE (checker->waitForThreadToExit (15000));
    }

    LocalUpdateServer server;
};

TEST_F (SharedCheckerTest, OneCheckerAndOneRequestForAllEditors)
{
    server.setReply (LocalUpdateServer::Reply::withBody (listWith ("9.9.9", "https://fennick.example/d")));

    {
        auto first = makeTag();
        auto second = makeTag();
        // Both tags share one checker, so waiting for its one thread covers both.
        waitForChecker();

        for (auto* tag : { first.get(), second.get() })
        {
            tick (*tag);
            EXPECT_TRUE (isHandCursor (*tag));
        }
    }

    // By now both tags are gone. The count shows that the two tags sent a single request between
    // them.
    EXPECT_EQ (server.getRequestCount(), 1);

    // A new checker publishes the cached list at once and, within 20 hours, fetches nothing.
    auto reopened = makeTag();
    EXPECT_TRUE (sameImage (render (*reopened), renderText (notice, font, accentColour.withAlpha (0.8f))));
    EXPECT_TRUE (isHandCursor (*reopened));
    waitForChecker();
    EXPECT_EQ (server.getRequestCount(), 1);
}

// Closing the last editor waits for the hanging request to give up (5 s), which is
// within the 8 s stop time-out: a thread ended by force would raise a JUCE assertion.
TEST_F (SharedCheckerTest, ClosingTheLastEditorWhileARequestHangs)
{
    const auto cached = listWith ("9.9.9", "https://fennick.example/cached");
    // A last attempt at time 0 is old enough that the new checker fetches at once. The silent
    // reply keeps that request hanging.
    writeSettings ({ { "list", cached }, { "lastAttempt", "0" } });
    server.setReply (LocalUpdateServer::Reply::silence());

    auto tag = makeTag();
    ASSERT_TRUE (server.waitForRequests (1, 10000));
    // Destroys the only tag while the request is still open. This releases the last reference to
    // the checker.
    tag.reset();

    EXPECT_EQ (server.getRequestCount(), 1);
    // The hanging request leaves the cached list as it was. The attempt time has still been
    // written.
    EXPECT_EQ (readSetting ("list"), cached);
    EXPECT_GT (readSetting ("lastAttempt").value_or ("0").getLargeIntValue(), 0);
}
