/*
 * Hosts a plug-in's editor in a bare Win32 popup and checks what it paints. checkEditor creates an
 * instance and its view, opens the view in an EditorWindow of the view's own size, pumps messages
 * so it can paint, then copies the window's area from the screen. The capture may be saved as a
 * bitmap. It is judged by how much of the magenta class background still shows, by how many
 * colours appear, and by a few sampled pixels of the gradient and header line. EditorWindow also
 * acts as the view's IPlugFrame and resizes itself when the view asks.
 */
#include "EditorWindow.h"

#include "PluginInstance.h"
#include "QueryInterface.h"

#include <cstdlib>
#include <fstream>
#include <set>

using namespace Steinberg;

namespace
{
    const wchar_t* const windowClassName = L"LumettaTestHostEditorWindow";

    struct Rgb
    {
        int red, green, blue;
    };

    Rgb pixelAt (const std::vector<uint32_t>& pixels, int width, int x, int y)
    {
        // Captured rows run top-down without padding, so row y starts at y * width. Each value is
        // read as 0xAARRGGBB.
        const auto pixel = pixels[(size_t) (y * width + x)];
        return { (int) (pixel >> 16) & 0xff, (int) (pixel >> 8) & 0xff, (int) pixel & 0xff };
    }

    bool isNear (Rgb actual, Rgb expected, int tolerance)
    {
        return std::abs (actual.red - expected.red) <= tolerance
            && std::abs (actual.green - expected.green) <= tolerance
            && std::abs (actual.blue - expected.blue) <= tolerance;
    }

    std::string describe (Rgb colour)
    {
        return "(" + std::to_string (colour.red) + ", " + std::to_string (colour.green) + ", " + std::to_string (colour.blue) + ")";
    }

    /** A few pixels of the editor's own painting: the background gradient
        from 0xff29282b at the top to 0xff111012 at the bottom, and the header
        line, the accent at alpha 0.35 across y 84. */
    void checkEditorPixels (CheckList& checks, const std::vector<uint32_t>& pixels, int width, int height)
    {
        // The pixel positions below assume this exact size, so nothing else is checked on any
        // other size.
        if (! checks.check (width == 880 && height == 550, "the capture is 880 x 550"))
            return;

        const auto top = pixelAt (pixels, width, 4, 4);
        checks.check (isNear (top, { 0x29, 0x28, 0x2b }, 4), "background at the top is 0x29282b", "got " + describe (top));

        const auto bottom = pixelAt (pixels, width, 4, 546);
        checks.check (isNear (bottom, { 0x11, 0x10, 0x12 }, 4), "background at the bottom is 0x111012", "got " + describe (bottom));

        const auto line = pixelAt (pixels, width, 20, 84);
        const auto aboveLine = pixelAt (pixels, width, 20, 80);
        // The line must be at least 40 higher in red than the pixels 4 rows above it, and redder
        // than it is blue.
        checks.check (line.red - aboveLine.red >= 40 && line.red > line.blue, "the header line is drawn in the accent at y 84",
                      "got " + describe (line) + " under " + describe (aboveLine));
    }

    void registerWindowClass()
    {
        // The static lambda registers the class once per process. Windows keeps that registration
        // for every later window.
        static const bool registered = []
        {
            WNDCLASSEXW windowClass {};
            windowClass.cbSize = sizeof (windowClass);
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW (nullptr);
            windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
            // The magenta brush fills any part of the window the editor does not paint, so that
            // part shows up in the capture.
            windowClass.hbrBackground = CreateSolidBrush (RGB (255, 0, 255));
            windowClass.lpszClassName = windowClassName;
            return RegisterClassExW (&windowClass) != 0;
        }();

        (void) registered;
    }
}

EditorWindow::EditorWindow (int width, int height)
{
    registerWindowClass();
    window = CreateWindowExW (0, windowClassName, L"Lumetta", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                              0, 0, width, height, nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
}

EditorWindow::~EditorWindow()
{
    if (window != nullptr)
        DestroyWindow (window);
}

tresult PLUGIN_API EditorWindow::queryInterface (const TUID iid, void** result)
{
    return queryHostInterface<IPlugFrame> (*this, iid, result);
}

// Only counts references. The window is owned by whoever declared it, so release never deletes it.
uint32 PLUGIN_API EditorWindow::addRef()   { return (uint32) ++references; }
uint32 PLUGIN_API EditorWindow::release()  { return (uint32) --references; }

tresult PLUGIN_API EditorWindow::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    // Resizes the window before telling the view, so the view's onSize already finds the new
    // client area.
    SetWindowPos (window, nullptr, 0, 0, newSize->getWidth(), newSize->getHeight(), SWP_NOZORDER | SWP_NOMOVE);
    return view->onSize (newSize);
}

std::vector<uint32_t> EditorWindow::capture (int& width, int& height) const
{
    RECT area {};
    GetWindowRect (window, &area);
    width = area.right - area.left;
    height = area.bottom - area.top;

    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof (format.bmiHeader);
    format.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows, which matches the order pixelAt reads.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;

    std::vector<uint32_t> pixels ((size_t) (width * height));
    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);

    if (bitmap != nullptr)
    {
        auto* previous = SelectObject (memory, bitmap);
        // Copies from the screen at the window's position, so anything lying on top of the window
        // ends up in the capture too.
        BitBlt (memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
        GdiFlush();
        const auto* source = static_cast<const uint32_t*> (bits);

        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = source[i] | 0xff000000u;

        SelectObject (memory, previous);
        DeleteObject (bitmap);
    }

    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return pixels;
}

//==============================================================================
void dispatchMessagesFor (int milliseconds)
{
    // Keeps pumping this thread's queued window messages until the time runs out. The short sleep
    // between rounds stops the loop from spinning.
    const auto end = GetTickCount64() + (ULONGLONG) milliseconds;

    while (GetTickCount64() < end)
    {
        MSG message {};

        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }

        Sleep (5);
    }
}

bool writeBitmap (const std::string& path, const std::vector<uint32_t>& pixels, int width, int height)
{
    BITMAPINFOHEADER info {};
    info.biSize = sizeof (info);
    info.biWidth = width;
    info.biHeight = -height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;

    const auto pixelBytes = (DWORD) (pixels.size() * sizeof (uint32_t));
    BITMAPFILEHEADER header {};
    header.bfType = 0x4d42;
    // The pixels follow the file header and the info header directly. The negative height keeps
    // the rows top-down, as they were captured.
    header.bfOffBits = sizeof (header) + sizeof (info);
    header.bfSize = header.bfOffBits + pixelBytes;

    std::ofstream file (path, std::ios::binary);
    file.write ((const char*) &header, sizeof (header));
    file.write ((const char*) &info, sizeof (info));
    file.write ((const char*) pixels.data(), pixelBytes);
    return file.good();
}

void checkEditor (CheckList& checks, IPluginFactory& factory, HostContext& host, const std::string& capturePath)
{
    PluginInstance instance (factory, host);

    if (! checks.check (instance.getError().empty(), "makes an instance for the editor", instance.getError()))
        return;

    auto* view = instance.createEditorView();

    if (! checks.check (view != nullptr, "the controller makes an editor view"))
        return;

    checks.check (view->isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, "the view takes a window handle");

    ViewRect size;
    view->getSize (&size);
    if (! checks.check (size.getWidth() == 880 && size.getHeight() == 550, "the editor is 880 x 550",
                        std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight())))
        return;

    {
        EditorWindow window (size.getWidth(), size.getHeight());

        if (checks.check (instance.attachEditor (window, window.getHandle(), kPlatformTypeHWND), "the editor opens in the window"))
        {
            // Gives the editor 1.5 s of message handling to open and paint before the screen is
            // read.
            dispatchMessagesFor (1500);

            int width = 0, height = 0;
            const auto pixels = window.capture (width, height);

            if (! capturePath.empty())
                writeBitmap (capturePath, pixels, width, height);

            std::set<uint32_t> colours;
            size_t uncovered = 0;

            for (const auto pixel : pixels)
            {
                colours.insert (pixel);
                uncovered += pixel == EditorWindow::backgroundColour ? 1 : 0;
            }

            checks.note ("read back " + std::to_string (pixels.size()) + " pixels in "
                         + std::to_string (colours.size()) + " colours, " + std::to_string (uncovered) + " unpainted");
            // Fewer than 1 % of the pixels may still equal the background fill. At 880 x 550 =
            // 484000 pixels, that means at most 4839.
            checks.check (! pixels.empty() && uncovered * 100 < pixels.size(), "the editor covers its window");
            checks.check (colours.size() >= 8, "the editor paints more than a plain fill");
            checkEditorPixels (checks, pixels, width, height);
        }

        // Closes the view while the window still exists. The short pump then lets the close
        // messages run before the window is destroyed at the end of the block.
        instance.closeEditor();
        dispatchMessagesFor (100);
    }
}
