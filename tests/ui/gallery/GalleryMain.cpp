/*
 * Drives the whole gallery from the command line. main() prepares X error handling, JUCE and the
 * theme in that order, gathers the page lists, and then loops over seeds, pages and scales.
 * render() builds a new component for every picture, lets it settle and checks its children before
 * drawing the whole. Problems are counted and reported without stopping the run, so one pass shows
 * all of them, and the counts decide the exit code.
 */
#include "Gallery.h"

#include "core/UiHooks.h"
#include "ui/look/StyleSheet.h"
#include "ui/look/StyleSheetHooks.h"

#include <dlfcn.h>
#include <iostream>

// Renders every page of the gallery under two seed colours at 1x and 2x to
// PNG files: <output folder>/<seed>/<page>@<scale>x.png. Exits with 1 when a
// page, or a visible child of a page, renders blank (every pixel one colour),
// or when a picture cannot be written.
//
//   PixelgrindGallery OUTPUT_FOLDER [PAGE_NAME_FILTER]
//   PixelgrindGallery --check-blank OUTPUT_FOLDER   (adds a page with a child
//                                                    that draws nothing: must fail)
namespace
{
using XErrorHandlerFn = int (*) (void*, void*);
using XSetErrorHandlerFn = XErrorHandlerFn (*) (XErrorHandlerFn);

// Xlib disregards the value returned. What matters is that the handler returns at all, since the
// default one ends the process.
int ignoreXError (void*, void*)
{
    return 0;
}

// On a bare X server a window reaching the desktop raises an X error that
// would end the program; like a JUCE application, ignore X errors.
void installTolerantXErrorHandler()
{
    // The library is looked up at run time, so the program needs no link to X11 and simply goes on
    // where it is absent. The handle is left open because the handler stays installed in it.
    if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<XSetErrorHandlerFn> (dlsym (lib, "XSetErrorHandler")))
            set (ignoreXError);
}

// Stops at the first pixel that differs from the top left one. The image needs at least one pixel,
// and a picture of exactly one pixel counts as blank.
bool isBlank (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto first = data.getPixelColour (0, 0);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (data.getPixelColour (x, y) != first)
                return false;

    return true;
}

juce::Image renderComponent (juce::Component& component, float scale)
{
    // Sizes are held to at least 1 x 1, which isBlank() relies on. The image starts out cleared to
    // transparent, so a component that draws nothing leaves every pixel equal.
    juce::Image image (juce::Image::ARGB,
                       juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    {
        juce::Graphics g (image);
        // Scaling the context makes text and paths render at the larger size, instead of enlarging
        // a finished 1x picture.
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
    }

    return image;
}

// The page's picture, and the names of its visible children that drew nothing.
juce::Image render (const GalleryPage& page, float scale, juce::StringArray& blankChildren)
{
    auto component = page.make();
    component->setBounds (0, 0, page.width, page.height);

    // Lets components that lay out or load asynchronously settle.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // Each child is drawn alone on a transparent image, as the page's background would otherwise
    // hide the fact that it drew nothing. Hidden and zero-sized children are skipped, since they
    // are not expected to draw.
    for (auto* child : component->getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty() && isBlank (renderComponent (*child, scale)))
            blankChildren.add (child->getName().isNotEmpty() ? child->getName() : juce::String ("child ") + juce::String (component->getIndexOfChildComponent (child)));

    return renderComponent (*component, scale);
}

struct Seed
{
    const char* name;
    juce::Colour colour;
};
} // namespace

int main (int argc, char** argv)
{
    const bool checkBlank = argc > 1 && juce::String (argv[1]) == "--check-blank";

    // Drops the option from the arguments, so that argv[1] is the output folder in both forms of
    // the call.
    if (checkBlank)
    {
        --argc;
        ++argv;
    }

    if (argc < 2)
    {
        std::cerr << "usage: PixelgrindGallery [--check-blank] OUTPUT_FOLDER [PAGE_NAME_FILTER]" << std::endl;
        return 2;
    }

    installTolerantXErrorHandler();

    // Declared before the pages and the pictures, so JUCE shuts down only after they have been
    // destroyed.
    juce::ScopedJuceInitialiser_GUI framework;
    StyleSheetHooks::install();

    if (auto* hooks = UiHooks::get())
        hooks->installTheme();

    if (StyleSheet::getDefaultStyleSheet() == nullptr)
    {
        std::cerr << "no theme installed" << std::endl;
        return 1;
    }

    // getChildFile() takes an absolute path as it is and resolves a relative one against the
    // working directory.
    const juce::File outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::String filter = argc > 2 ? juce::String (argv[2]) : juce::String();

    std::vector<GalleryPage> pages;

    if (checkBlank)
    {
        // A page that draws, with a child that does not.
        struct Filled : juce::Component
        {
            // A plain Component paints nothing, so render() has to report this child. The page
            // around it has both a fill and text and passes its own blank check, which leaves the
            // child as the one cause of failure.
            Filled() { addAndMakeVisible (blank); }
            void resized() override { blank.setBounds (10, 10, 40, 20); }
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); g.setColour (juce::Colours::white); g.drawText ("page", getLocalBounds(), juce::Justification::bottomRight); }
            juce::Component blank;
        };

        pages.push_back ({ "blank-child", 100, 60, [] { return std::make_unique<Filled>(); } });
    }
    else
    {
        pages = lookPages();

        for (auto& page : controlPages())
            pages.push_back (std::move (page));

        for (auto& page : graphPages())
            pages.push_back (std::move (page));

        for (auto& page : modPages())
            pages.push_back (std::move (page));

        for (auto& page : accountPages())
            pages.push_back (std::move (page));
    }

    const Seed seeds[] = { { "product", StyleSheet::getDefaultSeedColour() },
                           { "light", juce::Colour (0xffe8dcc0) } };

    int failures = 0, written = 0;

    for (const auto& seed : seeds)
    {
        // Set before any page of this seed is built, so constructors as well as paint calls see
        // the new colours.
        if (auto* sheet = StyleSheet::getDefaultStyleSheet())
            sheet->setSeedColour (seed.colour);

        const auto folder = outputFolder.getChildFile (seed.name);
        folder.createDirectory();

        for (const auto& page : pages)
        {
            // A case-sensitive substring match: "graphs-" selects every graph page, and an empty
            // filter lets all pages through.
            if (filter.isNotEmpty() && ! page.name.contains (filter))
                continue;

            for (const float scale : { 1.0f, 2.0f })
            {
                juce::StringArray blankChildren;
                const auto image = render (page, scale, blankChildren);
                const auto file = folder.getChildFile (page.name + "@" + juce::String ((int) scale) + "x.png");

                // The null test has to come first, because isBlank() reads a pixel. A blank page
                // is not written to disk.
                if (image.isNull() || isBlank (image))
                {
                    std::cerr << "blank: " << seed.name << "/" << page.name << " at " << scale << "x" << std::endl;
                    ++failures;
                    continue;
                }

                // Counts as a failure, but the picture is still written so that the gap can be
                // looked at.
                if (! blankChildren.isEmpty())
                {
                    std::cerr << "blank in " << seed.name << "/" << page.name << " at " << scale << "x: "
                              << blankChildren.joinIntoString (", ") << std::endl;
                    ++failures;
                }

                // FileOutputStream opens an existing file for appending, so an earlier picture has
                // to be removed first.
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat png;

                if (! out.openedOk() || ! png.writeImageToStream (image, out))
                {
                    std::cerr << "not written: " << file.getFullPathName() << std::endl;
                    ++failures;
                    continue;
                }

                ++written;
            }
        }
    }

    std::cout << written << " pictures written to " << outputFolder.getFullPathName() << ", "
              << failures << " failed" << std::endl;

    // Writing nothing is a failure too: a filter that matches no page gives 0 failures and 0
    // pictures, and the exit code is 1.
    return failures == 0 && written > 0 ? 0 : 1;
}
