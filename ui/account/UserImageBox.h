#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"
#include "ui/account/AccountRequest.h"

#include <functional>
#include <memory>

class MySharedData;

// The picture of one user. It asks the web service for the user's details
// and downloads their "profile_image". The logged-in user clicks their own
// picture to choose a new one: it is cut to the centred square, scaled to
// 80 x 80, kept as "Profile Image.jpeg" in the settings folder and uploaded
// (off the message thread; the upload says "Profile Updated" or the error).
//
// The file chooser is the system's (zenity or kdialog) when there is one,
// else the framework's own; tests replace it with chooseFile.
//
// Threads: message thread; the adaptor's threads fetch, and the upload runs
// on an AccountRequest.
class UserImageBox : public juce::Component,
                     private juce::ChangeListener
{
public:
    UserImageBox();
    ~UserImageBox() override;

    static constexpr int pictureSize = 80;

    // Shows that user's picture (-1: nobody); the same id again does nothing.
    void setUserId (int id);
    int getUserId() const noexcept { return userId; }

    // Makes the file the logged-in user's picture and uploads it; false when
    // it is not a picture (nothing changes then).
    bool setProfileImage (const juce::File& file);

    // Cuts the centred square and scales it to size x size.
    static juce::Image cropToSquare (const juce::Image& source, int size);

    void setPicture (const juce::Image& image);
    const juce::Image& getPicture() const noexcept { return picture; }
    juce::File getCacheFile() const;
    AccountRequest& getUpload() noexcept { return upload; }

    // Asks for a file and calls back with it (an empty file when cancelled).
    std::function<void (std::function<void (const juce::File&)>)> chooseFile;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void openChooser (std::function<void (const juce::File&)> done);

    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor adaptor;
    AccountRequest upload;
    juce::Image picture;
    int userId = -1;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserImageBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
