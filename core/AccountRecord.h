#pragma once

#include <JuceHeader.h>

#include <atomic>

// The account record "userData": what the web service told about the user
// and the user's working folder (property "directory"), kept in one file.
// Every change of a property is written at once, but only while writing is
// allowed (once the settings have been loaded): a process that never loaded
// them never replaces the file. The folder is taken from the file when it
// still exists.
//
// Threads: message thread. The tree itself is shared with the web-service
// layer, which changes it on the message thread too.
class AccountRecord : private juce::ValueTree::Listener
{
public:
    // writingAllowed must outlive the record.
    AccountRecord (juce::File file, const std::atomic<bool>& writingAllowed);
    ~AccountRecord() override;

    juce::ValueTree getTree() const { return record; }
    const juce::File& getFile() const noexcept { return file; }

    // -1 without an account.
    int getUserId() const;
    bool isLoggedIn() const { return getUserId() != -1; }
    juce::String getUserName() const;
    // The placeholder address without one.
    juce::String getUserEmail() const;
    // True when the e-mail or the user name is one of the developer
    // identities (compared without regard to case).
    bool isDeveloperAccount() const;
    // The developer identities: a setting, none by default.
    void setDeveloperAccounts (const juce::StringArray& identities);
    const juce::StringArray& getDeveloperAccounts() const noexcept { return developerAccounts; }

    void setBalance (int balance);
    // Takes the reply's properties; each of its children replaces an earlier
    // one of the same type.
    void merge (const juce::ValueTree& reply);
    // Empties the record and writes the empty record.
    void clear();

    // Reads the file into the existing tree (listeners and references stay
    // attached); a missing or damaged file leaves the tree as it is.
    void load();
    // Writes the record with the current folder, when writing is allowed.
    void save();

    juce::File userFolder;

    // The web-service client's placeholder address of a user who is not logged in.
    static const juce::String& placeholderEmail;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree record { "userData" };
    const juce::File file;
    const std::atomic<bool>& writingAllowed;
    bool suppressSave = false;
    juce::StringArray developerAccounts;

    JUCE_DECLARE_NON_COPYABLE (AccountRecord)
};
