/*
 * Shows one of three pages beside a row selector. The selector and the profile page report changes
 * to one callback, which lays everything out again; resized reads the selected index and swaps
 * that page into the viewport. The pages belong to this panel and the viewport only borrows them,
 * so it must let go before they are deleted.
 */
#include "ui/account/AccountUI.h"

#include "core/MySharedData.h"
#include "ui/account/NewsList.h"
#include "ui/account/UpdatePanel.h"
#include "ui/account/UserProfileLayout.h"
#include "ui/look/StyleSheet.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

using namespace juce;

// Row order is page order: entry i names the page that getPage (i) returns.
const StringArray AccountUI::SectionSelector::sectionNames { "MY ACCOUNT", "NEWS", "GET UPDATES" };

AccountUI::AccountUI()
{
    addAndMakeVisible (selector);

    profile = std::make_unique<UserProfileLayout>();
    profile->addChangeListener (this);
    news = std::make_unique<NewsList>();
    // The update page gets its own copy, so what it changes there does not reach the shared
    // record.
    updates = std::make_unique<UpdatePanel> (sharedData != nullptr ? sharedData->getUserData().createCopy() : ValueTree ("userData"));

    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
    selector.addChangeListener (this);

    setSize (defaultWidth, defaultHeight);
    resized();
}

AccountUI::~AccountUI()
{
    selector.removeChangeListener (this);
    profile->removeChangeListener (this);
    viewport.setViewedComponent (nullptr, false);
    updates.reset();
    news.reset();
    profile.reset();
}

Component* AccountUI::getPage (int index) const
{
    switch (index)
    {
        case 0: return profile.get();
        case 1: return news.get();
        case 2: return updates.get();
        default: return nullptr;
    }
}

void AccountUI::changeListenerCallback (ChangeBroadcaster*)
{
    resized();
    repaint();
    selector.repaint();
}

void AccountUI::paint (Graphics& g)
{
    updateColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void AccountUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // At the default 640 by 422 the selector is 200 by 352 and the view 380 by 372.
    selector.setBounds (20, 50, 200, h - 70);
    viewport.setBounds (250, 40, w - 260, h - 50);

    const int index = selector.getSelectedIndex();

    for (int i = 0; i < 3; ++i)
    {
        auto* page = getPage (i);

        if (i == index)
        {
            if (viewport.getViewedComponent() != page)
                viewport.setViewedComponent (page, false);

            page->setVisible (true);
        }
        else
        {
            page->setVisible (false);
        }
    }

    if (auto* page = getPage (index))
    {
        // In a 380 by 372 view a 300 by 200 page lands at (40, 86). A page taller than the view
        // starts at 0 and scrolls.
        const int vw = viewport.getMaximumVisibleWidth(), vh = viewport.getMaximumVisibleHeight();
        const int pw = page->getWidth(), ph = page->getHeight();

        // Only the height scrolls: a page wider than the view is narrowed to it.
        if (pw == 0 || ph == 0)
            page->setBounds (0, 0, vw, vh);
        else if (pw > vw)
            page->setBounds (0, ph < vh ? (vh - ph) / 2 : 0, vw, ph);
        else
            page->setTopLeftPosition (pw < vw ? (vw - pw) / 2 : 0, ph < vh ? (vh - ph) / 2 : 0);
    }
    else
    {
        viewport.setViewedComponent (nullptr, false);
    }
}

void AccountUI::showInScreen()
{
    new Screen (new SettingsWindow ("My Account", new AccountUI(), 1.0f));
}

//==============================================================================
void AccountUI::SectionSelector::setSelectedIndex (int index)
{
    selected = index;
    repaint();
    sendChangeMessage();
}

int AccountUI::SectionSelector::indexAt (int y) const
{
    // With a height of 352 a row is 117 high, so y 351 gives 3, which mouseDown ignores. The floor
    // of 1 avoids dividing by zero below a height of 3.
    const int r = jmax (1, getHeight() / 3);
    return y / r;
}

void AccountUI::SectionSelector::mouseDown (const MouseEvent& e)
{
    // The few pixels below the last row keep the selection.
    const int index = indexAt (e.y);

    if (index >= 0 && index <= 2)
        setSelectedIndex (index);
}

void AccountUI::SectionSelector::paint (Graphics& g)
{
    const int w = getWidth();
    const int r = getHeight() / 3;
    g.setFont (Font (17.0f));

    for (int i = 0; i < 3; ++i)
    {
        const int top = i * r;

        if (i == selected)
        {
            const auto fill = findColour (StyleSheet::controlColourId).withAlpha (0.5f);
            const auto accent = findColour (StyleSheet::accentColourId);
            g.setColour (fill);
            g.fillRect (4, top, w, r);
            g.setColour (accent);
            g.drawLine (4.0f, (float) top, 4.0f, (float) (top + r), 10.0f);

            // The accent names the section unless it is too close to the fill to read.
            const auto under = findColour (StyleSheet::backgroundColourId).overlaidWith (fill);
            // The fill is half transparent, so the accent is compared with what is really seen,
            // the fill blended over the background. Brightness 0.8 on 0.6 differs by only 0.2 and
            // falls back to the text colour.
            const bool legible = std::abs (accent.getPerceivedBrightness() - under.getPerceivedBrightness()) > 0.3f;
            g.setColour (legible ? accent : findColour (StyleSheet::textColourId));
        }
        else
        {
            g.setColour (findColour (StyleSheet::textColourId));
        }

        g.drawText (sectionNames[i], 24, top, w, r, Justification::centredLeft, true);
    }
}
