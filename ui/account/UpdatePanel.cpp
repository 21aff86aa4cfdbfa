/*
 * Compares the product versions the web service reports with the installed ones and with the
 * installers on disk, one table row per product. A timer calls tick: while no list has come, it
 * gives up on slow requests, repeats them and moves the waiting text; afterwards it only refreshes
 * the rows. Replies pass from changeListenerCallback through showVersions to refreshRows. Links
 * and buttons are child components placed by resized, while paint draws the version columns
 * between them, so the two must agree on column and row sizes.
 */
#include "ui/account/UpdatePanel.h"

#include "core/MySharedData.h"
#include "online/ServiceAddress.h"
#include "ui/look/StyleSheet.h"

using namespace juce;

namespace
{
// A request with no reply after this long counts as failed.
constexpr uint32 requestGiveUpMs = 15000;
// The rows follow the files on disk at this pace.
constexpr uint32 rowRefreshMs = 1000;
} // namespace

UpdatePanel::UpdatePanel (ValueTree installedTree)
    : installed (std::move (installedTree))
{
    // This works on the default folder, as a caller can set updatesFolder only after construction.
    UpdateChecker::removeOldInstallers (updatesFolder, Time::getCurrentTime());

    openInBrowser = [] (const URL& url) { return url.launchInDefaultBrowser(); };
    adaptor.addChangeListener (this);
    // Sent with the listener in place and before the timer starts, so the first tick finds a
    // pending request and sends no second one.
    requestVersions (Time::getMillisecondCounter());

    setSize (500, 550);
    startTimer (timerIntervalMs);
}

UpdatePanel::~UpdatePanel()
{
    adaptor.removeChangeListener (this);
    adaptor.stop();
}

void UpdatePanel::requestVersions (uint32 nowMs)
{
    requestPending = true;
    lastRequestMs = nowMs;
    ++requestsSent;
    adaptor.getAllCurrentVersions();
}

void UpdatePanel::tick (uint32 nowMs)
{
    if (available.getNumChildren() == 0)
    {
        // Unsigned subtraction stays right when the millisecond counter wraps: sent at 4294967000
        // and checked at 14000, the request is 14296 ms old and still waits.
        if (requestPending && nowMs - lastRequestMs > requestGiveUpMs)
        {
            requestPending = false;
            // retryDelayMs gets the count before this failure, so 0 for the first one. Only a
            // reply with products resets the count.
            nextRequestMs = nowMs + (uint32) UpdateChecker::retryDelayMs (failures++);
        }

        // The sign tells past from future, even across a wrap of the counter: with nextRequestMs
        // at 5000, a nowMs of 4990 gives -10 and waits.
        if (! requestPending && (int) (nowMs - nextRequestMs) >= 0)
            requestVersions (nowMs);

        repaint(); // the moving dots
    }
    else if (nowMs - lastRowRefreshMs >= rowRefreshMs)
    {
        lastRowRefreshMs = nowMs;
        refreshRows();
    }
}

void UpdatePanel::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    const auto results = adaptor.copyResults().results;

    // The search runs from the end, so the reply standing last in the adaptor's list wins. Taking
    // it out keeps the next change message from showing it again.
    for (int i = results.size(); --i >= 0;)
    {
        if (! ServiceAddress::isEndpoint (results[i].url, "updates/get_all_current_versions/"))
            continue;

        const auto reply = results[i].tree;
        adaptor.removeResult (results[i]);
        showVersions (reply);
        return;
    }
}

// The retry time set here comes from the system's millisecond counter and is compared with nowMs
// in tick, so both need the same clock.
void UpdatePanel::showVersions (const ValueTree& reply)
{
    requestPending = false;

    // A failed reply leaves an earlier list in place. ValueTree handles share their data, so the
    // panel keeps a deep copy of its own.
    if (! reply.hasProperty (ApiResult::errorMessageId) && reply.getNumChildren() > 0)
    {
        available = reply.createCopy();
        failures = 0;
    }
    else
    {
        // No product list: ask again later, later each time.
        nextRequestMs = Time::getMillisecondCounter() + (uint32) UpdateChecker::retryDelayMs (failures++);
    }

    refreshRows();
}

// Gives 0 for a product that is not installed; refreshRows therefore tells actionFor separately
// whether the product was found.
float UpdatePanel::getInstalledVersion (const String& productName) const
{
    const auto child = UpdateChecker::findInstalled (installed, productName);
    return child.isValid() ? UpdateChecker::parseVersion (child["version"]) : 0.0f;
}

File UpdatePanel::getLocalFileForDownload (const String& address) const
{
    return UpdateChecker::installerFileFor (updatesFolder, address);
}

URL UpdatePanel::productPage (const String& productName) const
{
    // toString (false) leaves out query parameters, so the product name can follow as the last
    // part of the path.
    auto page = getSharedData() != nullptr ? getSharedData()->getAppCommands().getProductsPage().toString (false)
                                           : String();

    if (page.isNotEmpty() && ! page.endsWithChar ('/'))
        page << "/";

    return URL (page + UpdateChecker::reducedName (productName));
}

void UpdatePanel::refreshRows()
{
    for (int i = 0; i < available.getNumChildren(); ++i)
    {
        const auto product = available.getChild (i);
        const auto name = product["product"].toString();

        // Rows belong to products by position. Link text and page are set only when a row is made,
        // so a later list must keep the order of the products.
        if (i >= rows.size())
        {
            auto* row = rows.add (new Row());
            row->link.setButtonText (name);
            row->link.setURL (productPage (name));
            row->link.setFont (Font (14.0f), false, Justification::centred);
            row->link.setMouseCursor (MouseCursor::PointingHandCursor);
            row->link.setTooltip (name);
            row->link.setColour (HyperlinkButton::textColourId, findColour (StyleSheet::linkColourId));
            addAndMakeVisible (row->link);

            row->action.setTooltip ("Download");
            row->action.setColour (TextButton::buttonColourId, Colour (0xffffa500));
            row->action.setToggleState (true, dontSendNotification);
            row->action.setConnectedEdges (Button::ConnectedOnLeft);
            row->action.addListener (this);
            addAndMakeVisible (row->action);
        }

        auto& row = *rows[i];
        const auto installedChild = UpdateChecker::findInstalled (installed, name);
        row.installedVersion = getInstalledVersion (name);
        row.availableVersion = UpdateChecker::parseVersion (product["version"]);

        const auto installer = getLocalFileForDownload (product["download"].toString());
        const auto action = UpdateChecker::actionFor (installedChild.isValid(), row.installedVersion, row.availableVersion,
                                                      installer.existsAsFile());
        auto& b = row.action;

        switch (action)
        {
            case UpdateChecker::Action::getUpdate:
                b.setButtonText ("Get Update");
                b.setEnabled (true);
                b.setColour (TextButton::buttonColourId, Colour (0xff008000));
                b.setColour (StyleSheet::controlColourId, Colour (0xff9acd32));
                b.setToggleState (true, dontSendNotification);
                break;

            case UpdateChecker::Action::upToDate:
                b.setButtonText ("Up To Date");
                b.setEnabled (false);
                b.setColour (StyleSheet::controlColourId, Colour (0xffd3d3d3));
                b.setColour (TextButton::buttonColourId, Colour (0xffd3d3d3));

                // Its installer is not needed any more (a file, never a folder).
                if (installer.existsAsFile() && ! installer.isSymbolicLink())
                    installer.deleteFile();
                break;

            case UpdateChecker::Action::install:
                b.setButtonText ("Install");
                b.setColour (TextButton::textColourOffId, findColour (StyleSheet::accentColourId));
                break;

            case UpdateChecker::Action::download:
                b.setButtonText ("Download");
                break;

            // The button stays as it is; on a new row that is the "Download" text it was built
            // with.
            case UpdateChecker::Action::keep:
                break;
        }
    }

    resized();
    repaint();
}

void UpdatePanel::resized()
{
    const int w = getWidth();
    // At width 500, s is 115: links start at x 20 and buttons at 365, each 113 wide.
    const int s = (int) ((float) (w - 40) * 0.25f);

    for (int i = 0; i < rows.size(); ++i)
    {
        const int y = rowsTop + rowHeight * i;
        rows[i]->link.setBounds (20, y, s - 2, 20);
        rows[i]->action.setBounds (3 * s + 20, y, s - 2, 20);
    }

    // 21 rows need 541 and fit the initial height of 550; 22 need 563, so the panel grows. The
    // resized call this causes then finds enough height and stops.
    const int needed = rowsTop + rowHeight * rows.size() + 45;

    if (needed > getHeight())
        setSize (w, needed);
}

void UpdatePanel::paint (Graphics& g)
{
    updateColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = (w - 40.0f) * 0.25f;
    const auto text = findColour (StyleSheet::textColourId);

    if (rows.isEmpty())
    {
        // One to four dots, changing every quarter second: a remainder of 730 gives 730 / 250 = 2,
        // plus 1, so three dots.
        const int n = (int) ((Time::getMillisecondCounter() % 1000) / 250) + 1;
        const auto dots = String::repeatedString (".", n);
        g.setColour (text);
        g.setFont (Font (15.0f));
        g.drawText (dots + " Checking Online " + dots, Rectangle<float> (0.0f, 0.0f, w, h), Justification::centred, true);
        return;
    }

    g.setColour (text);
    g.setFont (Font (12.0f, Font::italic));
    const char* headers[] = { "Software", "Installed", "Available", "" };

    for (int c = 0; c < 3; ++c)
        g.drawText (headers[c], Rectangle<float> (20.0f + s * (float) c, 10.0f, s, 20.0f), Justification::centred, true);

    g.setFont (Font (15.0f));

    for (int i = 0; i < rows.size(); ++i)
    {
        const float y = (float) (rowsTop + rowHeight * i);
        const auto cell = findColour (StyleSheet::backgroundColourId).withAlpha (0.9f).withRotatedHue (0.02f * (float) i);

        for (int c = 0; c < 3; ++c)
        {
            g.setColour (cell);
            g.fillRect (Rectangle<float> (20.0f + s * (float) c, y, s - 2.0f, 20.0f));
        }

        g.setColour (text);
        g.drawText (String (rows[i]->installedVersion, 2), Rectangle<float> (s + 20.0f, y, s - 2.0f, 20.0f),
                    Justification::centred, true);
        g.drawText (String (rows[i]->availableVersion, 2), Rectangle<float> (2.0f * s + 20.0f, y, s - 2.0f, 20.0f),
                    Justification::centred, true);
    }
}

// Whatever its text, "Install" included, the button opens the product's page and starts no
// installer; the panel then hides itself.
void UpdatePanel::buttonClicked (Button* b)
{
    for (auto* row : rows)
    {
        if (&row->action == b)
        {
            if (openInBrowser)
                openInBrowser (row->link.getURL());

            setVisible (false);
            return;
        }
    }
}
