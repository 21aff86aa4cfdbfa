/*
 * Keeps the account data in one ValueTree and mirrors it to a file. The object listens to its own
 * tree, so a property changed through a setter, a merge or a shared handle to the tree ends in
 * save(). Operations that change many properties at once, and save() itself, raise suppressSave to
 * keep that listener quiet.
 */
#include "core/AccountRecord.h"

#include "core/SettingsStore.h"
#include "online/EndpointCatalogue.h"

namespace
{
const juce::Identifier idId ("id");
const juce::Identifier emailId ("email");
const juce::Identifier nameId ("name");
const juce::Identifier userNameId ("user_name");
const juce::Identifier balanceId ("balance");
const juce::Identifier directoryId ("directory");
} // namespace

const juce::String& AccountRecord::placeholderEmail = EndpointCatalogue::placeholderEmail;

AccountRecord::AccountRecord (juce::File fileToUse, const std::atomic<bool>& allowed)
    : file (std::move (fileToUse)), writingAllowed (allowed)
{
    record.addListener (this);
}

AccountRecord::~AccountRecord()
{
    // The last save is explicit because userFolder is a plain member: assigning it notifies no
    // listener, so a new folder may not have been written yet.
    record.removeListener (this);
    save();
}

int AccountRecord::getUserId() const
{
    return record.hasProperty (idId) ? (int) record[idId] : -1;
}

juce::String AccountRecord::getUserName() const
{
    // "name" wins over "user_name" when the record has both.
    if (record.hasProperty (nameId))
        return record[nameId].toString();

    if (record.hasProperty (userNameId))
        return record[userNameId].toString();

    return {};
}

juce::String AccountRecord::getUserEmail() const
{
    if (record.hasProperty (emailId))
        return record[emailId].toString();

    return placeholderEmail;
}

bool AccountRecord::isDeveloperAccount() const
{
    const auto email = getUserEmail();
    const auto name = getUserName();

    // The placeholder is excluded, so a user without an e-mail does not match even if the
    // placeholder stands in the list.
    return (email != placeholderEmail && developerAccounts.contains (email, true))
        || (name.isNotEmpty() && developerAccounts.contains (name, true));
}

void AccountRecord::setDeveloperAccounts (const juce::StringArray& identities)
{
    developerAccounts.clear();

    // Blank entries are dropped and the rest trimmed and compared without case, so " Ann " and
    // "ann" give the single entry "Ann".
    for (const auto& identity : identities)
        if (identity.trim().isNotEmpty())
            developerAccounts.addIfNotAlreadyThere (identity.trim(), true);
}

void AccountRecord::setBalance (int balance)
{
    record.setProperty (balanceId, balance, nullptr);
}

void AccountRecord::merge (const juce::ValueTree& reply)
{
    for (int i = 0; i < reply.getNumProperties(); ++i)
    {
        const auto name = reply.getPropertyName (i);
        record.setProperty (name, reply[name], nullptr);
    }

    // A child replaces an earlier one of the same type, so repeated merges
    // keep the record the same size.
    for (auto child : reply)
    {
        auto existing = record.getChildWithName (child.getType());

        if (existing.isValid())
            record.removeChild (existing, nullptr);

        // A ValueTree can have only one parent, so the reply keeps its child and the record gets a
        // copy.
        record.appendChild (child.createCopy(), nullptr);
    }
}

void AccountRecord::clear()
{
    {
        // Without this the listener would write the file for each property removed. The scope ends
        // before the single save below.
        const juce::ScopedValueSetter<bool> svs (suppressSave, true);
        record.removeAllProperties (nullptr);
        record.removeAllChildren (nullptr);
    }

    save();
}

void AccountRecord::load()
{
    if (! file.existsAsFile())
        file.getParentDirectory().createDirectory();

    {
        // Keeps a half-filled record from being written over the file it is being read from.
        const juce::ScopedValueSetter<bool> svs (suppressSave, true);
        auto stored = SettingsStore::readTreeFile (file);

        if (stored.isValid())
        {
            // Copied into the existing tree so that listeners and references stay attached.
            record.removeAllProperties (nullptr);
            record.removeAllChildren (nullptr);
            record.copyPropertiesAndChildrenFrom (stored, nullptr);
        }
    }

    const auto directory = record[directoryId].toString();

    // The path is checked to be absolute before a File is made from it, as juce::File expects. If
    // a check fails, userFolder keeps its present value.
    if (directory.isNotEmpty() && juce::File::isAbsolutePath (directory) && juce::File (directory).exists())
        userFolder = juce::File (directory);
}

void AccountRecord::save()
{
    if (! writingAllowed.load())
        return;

    {
        // Setting the folder property would otherwise call the listener, which would call save()
        // again from inside itself.
        const juce::ScopedValueSetter<bool> svs (suppressSave, true);
        record.setProperty (directoryId, userFolder.getFullPathName(), nullptr);
    }

    SettingsStore::writeTreeFile (record, file, true); // holds the e-mail: the owner alone reads it
}

void AccountRecord::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (suppressSave)
        return;

    // The listener also hears changes in subtrees, hence the test for descendants. The == compares
    // identity, not contents.
    if (tree == record || tree.isAChildOf (record))
        save();
}
